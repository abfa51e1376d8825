/*
 * Streams one uploaded file into "<name>.part", counting its bytes against a limit and keeping the
 * first error it meets. The calls go open, write for each chunk, close, then moveTo. live_ means
 * the ".part" file still belongs to this object; remove, moveTo and a move clear it, so the
 * destructor deletes only a file that was never moved into place.
 */
#include "api/part_upload.h"

#include <fmt/format.h>

#include "core/paths.h"

namespace bv {

namespace fs = std::filesystem;

Error uploadWriteFailed(const fs::path& path, std::string_view why) {
    return Error(fmt::format("{} 파일을 저장하지 못했습니다 ({}). 디스크에 빈 공간이 있는지, 폴더에 쓸 수 있는지 확인해 주세요",
                             pathText(path.filename()), why))
        .tag(LocalFailure{});
}

Result<PartFile> PartFile::open(fs::path dir, std::string name, std::int64_t limit, std::string tooLarge) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(uploadWriteFailed(dir / toPath(name), ec.message()));
    PartFile part;
    part.dir_ = std::move(dir);
    part.name_ = std::move(name);
    part.limit_ = limit;
    part.tooLarge_ = std::move(tooLarge);
    part.out_.open(part.path(), std::ios::binary | std::ios::trunc);
    if (!part.out_) return fail(uploadWriteFailed(part.dir_ / toPath(part.name_), "열 수 없음"));
    part.live_ = true;
    return part;
}

PartFile::PartFile(PartFile&& other) noexcept
    : dir_(std::move(other.dir_)),
      name_(std::move(other.name_)),
      out_(std::move(other.out_)),
      written_(other.written_),
      limit_(other.limit_),
      tooLarge_(std::move(other.tooLarge_)),
      failed_(std::move(other.failed_)),
      live_(other.live_) {
    // The moved-from object no longer owns the file, so its destructor leaves it alone.
    other.live_ = false;
}

PartFile::~PartFile() { remove(); }

fs::path PartFile::path() const { return dir_ / toPath(name_ + ".part"); }

void PartFile::remove() {
    if (!live_) return;
    live_ = false;
    if (out_.is_open()) out_.close();
    std::error_code ignored;
    fs::remove(path(), ignored);
}

Status PartFile::write(const char* data, std::size_t size) {
    if (failed_) return fail(*failed_);
    // The check comes before writing: with a limit of 100 and 90 written, a 20-byte chunk gives
    // 110 > 100, so none of it is written.
    if (written_ + static_cast<std::int64_t>(size) > limit_) {
        failed_ = Error(tooLarge_);
    } else if (!out_.write(data, static_cast<std::streamsize>(size))) {
        failed_ = uploadWriteFailed(dir_ / toPath(name_), "쓰기 실패");
    }
    written_ += static_cast<std::int64_t>(size);
    if (failed_) {
        // The partial file goes at once, and later calls return the stored error at their first
        // line.
        remove();
        return fail(*failed_);
    }
    return {};
}

Status PartFile::close() {
    if (failed_) return fail(*failed_);
    out_.close();
    // A flush that fails on close shows up only in the stream's fail state.
    if (out_.fail()) {
        failed_ = uploadWriteFailed(dir_ / toPath(name_), "쓰기 실패");
        remove();
        return fail(*failed_);
    }
    return {};
}

Status PartFile::moveTo(const fs::path& target) {
    std::error_code ec;
    fs::rename(path(), target, ec);
    if (ec) return fail(uploadWriteFailed(target, ec.message()));
    // The file now sits at the target, so the destructor must not remove it.
    live_ = false;
    return {};
}

}  // namespace bv
