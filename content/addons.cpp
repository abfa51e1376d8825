#include "content/addons.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <zip.h>

#include "content/addon_index.h"
#include "content/addon_kinds.h"
#include "content/jar_metadata.h"
#include "core/paths.h"
#include "core/safe_file_name.h"
#include "core/text.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDisabled = ".disabled";

std::string withoutSuffix(std::string_view name, std::string_view suffix) {
    return std::string(name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name);
}

bool isAddonFile(std::string_view name) {
    const std::string lower = lowerAscii(name);
    return lower.ends_with(".jar") || lower.ends_with(".jar.disabled");
}

std::int64_t epochSeconds(fs::file_time_type t) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t).time_since_epoch())
        .count();
}

// The kind's folder and the checked file name in it.
Result<std::pair<fs::path, std::string>> addonTarget(const Server& server, std::string_view kind,
                                                     std::string_view file) {
    auto dir = addonDir(server, kind);
    if (!dir) return fail(dir.error());
    auto name = safeFileName(file);
    if (!name) return fail(name.error());
    return std::pair{*dir, *name};
}

Error writeFailed(const fs::path& path, std::string_view why) {
    return Error(fmt::format("{} 파일을 저장하지 못했습니다 ({}). 디스크에 빈 공간이 있는지, 폴더에 쓸 수 있는지 확인해 주세요",
                             pathText(path.filename()), why))
        .tag(LocalFailure{});
}

}  // namespace

nlohmann::ordered_json toJson(const AddonFile& a) {
    nlohmann::ordered_json o = {{"file", a.file},       {"name", a.name}, {"version", a.version},
                                {"enabled", a.enabled}, {"size", a.size}, {"modified", a.modified}};
    if (!a.projectId.empty()) o["projectId"] = a.projectId;
    if (!a.icon.empty()) o["icon"] = a.icon;
    return o;
}

Result<std::vector<AddonFile>> listAddons(const Server& server, std::string_view kind) {
    auto dir = addonDir(server, kind);
    if (!dir) return fail(dir.error());
    AddonIndex index;
    {
        std::lock_guard lock(addonIndexMutex());
        index = loadIndex(server);
    }
    std::vector<AddonFile> list;
    std::error_code ec;
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = pathText(it->path().filename());
        std::error_code statEc;
        if (!isAddonFile(file) || !it->is_regular_file(statEc)) continue;
        AddonFile a;
        a.file = file;
        a.enabled = !lowerAscii(file).ends_with(kDisabled);
        a.size = static_cast<std::int64_t>(it->file_size(statEc));
        a.modified = epochSeconds(it->last_write_time(statEc));
        auto [name, version] = jarMeta(it->path());
        a.name = std::move(name);
        a.version = std::move(version);
        const std::string enabledName = withoutSuffix(file, kDisabled);
        if (auto entry = index.find(enabledName); entry != index.end()) {
            a.projectId = entry->second.projectId;
            a.icon = entry->second.icon;
            if (a.name.empty()) a.name = entry->second.title;
        }
        if (a.name.empty()) a.name = withoutSuffix(enabledName, ".jar");
        list.push_back(std::move(a));
    }
    std::ranges::stable_sort(list, {}, [](const AddonFile& a) { return lowerAscii(a.name); });
    return list;
}

Status toggleAddon(const Server& server, std::string_view kind, std::string_view file, bool enabled) {
    auto target = addonTarget(server, kind, file);
    if (!target) return fail(target.error());
    const auto& [dir, name] = *target;
    const std::string base = withoutSuffix(name, kDisabled);
    const std::string to = enabled ? base : base + std::string(kDisabled);
    if (to == name) return {};
    std::error_code ec;
    fs::rename(dir / toPath(name), dir / toPath(to), ec);
    if (ec)
        return fail(Error(fmt::format("{}의 이름을 {}(으)로 바꾸지 못했습니다 ({}). 목록을 새로 고친 뒤 다시 시도하세요",
                                      name, to, ec.message()))
                        .tag(AddonFileBusy{}));
    return {};
}

Status deleteAddon(const Server& server, std::string_view kind, std::string_view file) {
    auto target = addonTarget(server, kind, file);
    if (!target) return fail(target.error());
    const auto& [dir, name] = *target;
    std::error_code ec;
    if (!fs::remove(dir / toPath(name), ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec)
        return fail(Error(fmt::format("{}을(를) 지우지 못했습니다 ({}). 목록을 새로 고친 뒤 다시 시도하세요", name,
                                      ec.message()))
                        .tag(AddonFileBusy{}));
    return updateIndex(server, [key = withoutSuffix(name, kDisabled)](AddonIndex& index) { index.erase(key); });
}

Result<AddonUpload> AddonUpload::begin(const Server& server, std::string_view kind, std::string_view uploadName,
                                       std::int64_t limit) {
    auto target = addonTarget(server, kind, uploadName);
    if (!target) return fail(target.error());
    auto& [dir, name] = *target;
    if (!lowerAscii(name).ends_with(".jar")) return fail(fmt::format("{}: .jar 파일만 넣을 수 있습니다", name));
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(writeFailed(dir / toPath(name), ec.message()));
    AddonUpload up;
    up.dir_ = std::move(dir);
    up.name_ = std::move(name);
    up.limit_ = limit;
    up.out_.open(up.dir_ / toPath(up.name_ + ".part"), std::ios::binary | std::ios::trunc);
    if (!up.out_) return fail(writeFailed(up.dir_ / toPath(up.name_), "열 수 없음"));
    return up;
}

AddonUpload::AddonUpload(AddonUpload&& other) noexcept
    : dir_(std::move(other.dir_)),
      name_(std::move(other.name_)),
      out_(std::move(other.out_)),
      written_(other.written_),
      limit_(other.limit_),
      failed_(std::move(other.failed_)) {
    other.name_.clear();
}

AddonUpload::~AddonUpload() { abandon(); }

void AddonUpload::abandon() {
    if (name_.empty()) return;
    if (out_.is_open()) out_.close();
    std::error_code ignored;
    fs::remove(dir_ / toPath(name_ + ".part"), ignored);
    name_.clear();
}

Status AddonUpload::write(const char* data, std::size_t size) {
    if (failed_) return fail(*failed_);
    if (written_ + static_cast<std::int64_t>(size) > limit_) {
        failed_ = Error(fmt::format("{}: 1GiB보다 큰 파일은 넣을 수 없습니다", name_));
    } else if (!out_.write(data, static_cast<std::streamsize>(size))) {
        failed_ = writeFailed(dir_ / toPath(name_), "쓰기 실패");
    }
    written_ += static_cast<std::int64_t>(size);
    if (failed_) {
        const Error e = *failed_;
        abandon();
        return fail(e);
    }
    return {};
}

Result<std::string> AddonUpload::finish() {
    if (failed_) return fail(*failed_);
    const fs::path part = dir_ / toPath(name_ + ".part");
    out_.close();
    if (out_.fail()) {
        const Error e = writeFailed(dir_ / toPath(name_), "쓰기 실패");
        abandon();
        return fail(e);
    }
    int err = 0;
    zip_t* zip = zip_open(pathText(part).c_str(), ZIP_RDONLY, &err);
    if (!zip) {
        const std::string name = name_;
        abandon();
        return fail(fmt::format("{}: 올바른 jar 파일이 아닙니다", name));
    }
    zip_discard(zip);
    const fs::path final = dir_ / toPath(name_);
    std::error_code ec;
    fs::remove(final, ec);
    fs::remove(dir_ / toPath(name_ + std::string(kDisabled)), ec);
    fs::rename(part, final, ec);
    if (ec) {
        const Error e = writeFailed(final, ec.message());
        abandon();
        return fail(e);
    }
    std::string saved = std::move(name_);
    name_.clear();
    return saved;
}

Result<std::string> saveUpload(const Server& server, std::string_view kind, std::string_view uploadName,
                               std::istream& data) {
    auto up = AddonUpload::begin(server, kind, uploadName);
    if (!up) return fail(up.error());
    char buffer[65536];
    while (data.read(buffer, sizeof buffer) || data.gcount() > 0) {
        if (auto wrote = up->write(buffer, static_cast<std::size_t>(data.gcount())); !wrote) return fail(wrote.error());
    }
    return up->finish();
}

}  // namespace bv
