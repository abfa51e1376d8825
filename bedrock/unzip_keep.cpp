/*
 * Unpacks a server ZIP over an installed server folder while leaving kept settings files that
 * already exist untouched. It first opens the archive read-only to confirm that the required entry
 * is there. It then hands unzipVetted a callback that judges each entry by its target path
 * relative to the normalized absolute dest. Finally it adds execute bits to the required file.
 */
#include "bedrock/unzip_keep.h"

#include <fmt/format.h>
#include <zip.h>

#include "core/archive.h"
#include "core/paths.h"

namespace bv {

const std::set<std::string>& bedrockKeepFiles() {
    static const std::set<std::string> keep{"server.properties", "allowlist.json", "permissions.json"};
    return keep;
}

Result<bool> zipHasEntry(const fs::path& archive, const std::string& name) {
    int code = 0;
    zip_t* zip = zip_open(pathText(archive).c_str(), ZIP_RDONLY, &code);
    if (!zip) return fail("zip 파일을 열 수 없습니다");
    // ZIP_FL_ENC_RAW matches the stored name bytes as they are, and a negative index means no
    // entry has that name.
    const bool found = zip_name_locate(zip, name.c_str(), ZIP_FL_ENC_RAW) >= 0;
    zip_discard(zip);
    return found;
}

Status unzipKeep(const fs::path& archive, const fs::path& dest, const std::set<std::string>& keep,
                 const std::string& required) {
    if (!required.empty()) {
        auto found = zipHasEntry(archive, required);
        if (!found) return std::unexpected(found.error());
        if (!*found)
            return fail(fmt::format("zip 안에 {} 파일이 없습니다. 이 컴퓨터용 베드락 서버 파일이 맞는지 확인해 주세요",
                                    required));
    }
    std::error_code ec;
    const fs::path root = fs::absolute(dest, ec).lexically_normal();
    // Gives false for an entry that is written normally, true for one whose kept file already
    // exists (so it is skipped), and an error for a folder or link that would replace such a file.
    const auto vet = [&](const ZipEntryFacts& e) -> Result<bool> {
        const std::string relative = e.target.lexically_relative(root).generic_string();
        if (!keep.contains(relative)) return false;
        std::error_code existsError;
        // symlink_status is used so that a link sitting at a kept name counts as existing even
        // when its target is gone.
        if (!fs::exists(fs::symlink_status(e.target, existsError))) return false;
        if (e.folder || e.link)
            return fail(fmt::format("압축 안의 {} 항목이 지켜야 할 설정 파일({})을 덮어쓰게 되어 풀지 않았습니다. "
                                    "공식 사이트에서 받은 파일인지 확인해 주세요",
                                    e.name, relative));
        return true;
    };
    if (auto done = unzipVetted(archive, dest, vet); !done) return done;
    // Any failure here is left in ec and not reported.
    if (!required.empty())
        fs::permissions(root / toPath(required),
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add,
                        ec);
    return {};
}

}  // namespace bv
