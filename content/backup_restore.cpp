// Restoring a backup: what is about to be replaced is backed up and moved
// aside first, and moved back when the extraction fails.
#include <memory>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <zip.h>

#include "content/backups.h"
#include "content/worlds.h"
#include "core/archive.h"
#include "core/manager_config.h"
#include "core/one_shot.h"
#include "core/paths.h"
#include "platform/platform.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

// zip_discard closes the handle without writing anything back, which fits a read-only archive.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// Turns libzip's open error code into its text for the message.
Result<ZipHandle> openZip(const fs::path& path) {
    int code = 0;
    ZipHandle zip(zip_open(pathText(path).c_str(), ZIP_RDONLY, &code));
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        Error e(fmt::format("백업 파일을 열지 못했습니다. 파일이 온전한지 확인해 주세요: {}", text));
        // A file that is no archive is the backup's fault, not a failure of ours.
        if (code != ZIP_ER_NOZIP && code != ZIP_ER_INCONS) e.tag(LocalFailure{});
        return fail(std::move(e));
    }
    return zip;
}

// Clears the busy label and the progress on every way out.
struct BusyGuard {
    Server& server;
    ~BusyGuard() {
        server.setBusy("");
        server.setProgress("", -1);
    }
};

struct MovedAside {
    fs::path from;
    fs::path to;
};

// Errors are ignored, so one folder that cannot be moved back does not keep the rest where they
// are.
void moveBack(const std::vector<MovedAside>& moved) {
    for (const auto& m : moved) {
        std::error_code ec;
        fs::rename(m.to, m.from, ec);
    }
}

Status restoreWorldBackup(Server& server, const fs::path& zipPath, const std::string& file) {
    const fs::path root = worldsRoot(server);
    std::error_code ec;
    fs::create_directories(root, ec);
    // The current worlds are copied first, and a failed copy stops the restore before anything is
    // moved.
    if (const auto current = worldDirs(server); !current.empty()) {
        server.sys("복원 전에 지금 월드를 자동으로 백업합니다");
        if (auto saved = writeBackup(server, current, nullptr); !saved) return fail(wrap("복원 전 자동 백업 실패: {}", saved.error()));
    }
    std::set<std::string> tops;
    {
        auto zip = openZip(zipPath);
        if (!zip) return fail(zip.error());
        const zip_int64_t count = zip_get_num_entries(zip->get(), 0);
        // Collects the archive's top-level names: 'world/level.dat' gives 'world', and an entry
        // with no slash gives its whole name. The archive is closed at the end of this block,
        // before unzip opens it again.
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(zip->get(), static_cast<zip_uint64_t>(i), 0);
            if (!name) continue;
            std::string_view n(name);
            const std::string top(n.substr(0, n.find('/')));
            if (!top.empty()) tops.insert(top);
        }
    }
    const std::string stamp = backupStamp();
    std::vector<MovedAside> moved;
    for (const auto& top : tops) {
        const fs::path from = root / top;
        // symlink_status lets a symbolic link be moved itself rather than followed; names absent
        // on disk need nothing moved.
        if (!fs::exists(fs::symlink_status(from, ec))) continue;
        const fs::path to = root / (top + ".before-restore-" + stamp);
        fs::rename(from, to, ec);
        // Moves already made are undone, so the worlds folder is left as it was.
        if (ec) {
            moveBack(moved);
            return fail(wrap("기존 월드를 옮기지 못했습니다: {}", Error(ec.message()).tag(LocalFailure{})));
        }
        moved.push_back({from, to});
    }
    if (auto extracted = unzip(zipPath, root); !extracted) {
        // Partly extracted folders are removed first, since the originals are renamed back into
        // those same names.
        for (const auto& top : tops) platform::removeAll(root / top, ec);
        moveBack(moved);
        return fail(wrap("복원 실패: {}", extracted.error()));
    }
    // Only after a whole extraction are the moved-aside originals deleted.
    for (const auto& m : moved) platform::removeAll(m.to, ec);
    server.sys("백업에서 월드를 복원했습니다: {}", file);
    return {};
}

}  // namespace

// Checks run before the busy label is claimed, and the guard is made only after setBusy succeeds,
// so a refused restore never clears another task's label. The file name is reduced to a bare name,
// and the server-full_ prefix picks the whole-server restore.
Status restoreBackup(Server& server, const std::string& file) {
    if (server.isActive()) return fail(Error("서버를 끈 뒤에 복원할 수 있습니다").tag(ServerRunning{}));
    auto name = backupFileName(file);
    if (!name) return fail(name.error());
    const fs::path zipPath = backupFolder(server) / *name;
    std::error_code ec;
    if (!fs::is_regular_file(zipPath, ec)) return fail("백업 파일이 없습니다");
    if (server.status() == status::kInstalling) return fail("설치가 끝난 뒤에 복원할 수 있습니다");
    if (!server.setBusy("복원 중")) return fail("다른 작업이 진행 중입니다");
    server.publish();
    BusyGuard guard{server};
    if (name->starts_with("server-full_")) return restoreServerBackup(server, zipPath, *name);
    return restoreWorldBackup(server, zipPath, *name);
}

namespace {

std::mutex& afterRestoreMutex() {
    static std::mutex mu;
    return mu;
}

std::function<void(Server&)>& afterRestoreSlot() {
    static std::function<void(Server&)> work;
    return work;
}

// Copies the hook under the lock and calls the copy outside it, so setAfterServerRestore may
// replace the hook meanwhile.
std::function<void(Server&)> afterRestore() {
    std::lock_guard lock(afterRestoreMutex());
    return afterRestoreSlot();
}

}  // namespace

void setAfterServerRestore(std::function<void(Server&)> work) {
    std::lock_guard lock(afterRestoreMutex());
    afterRestoreSlot() = std::move(work);
}

Status restoreServerBackup(Server& server, const fs::path& zipPath, const std::string& file) {
    std::optional<ServerConfig> record;
    {
        auto zip = openZip(zipPath);
        if (!zip) return fail(zip.error());
        // The stored config is read from at most the first 1 MiB (1 << 20 bytes) of the entry;
        // text that does not parse to an object leaves record empty, and the restore then keeps
        // the current settings.
        zip_stat_t st;
        if (zip_stat(zip->get(), ".rovo-server.json", 0, &st) == 0) {
            if (zip_file_t* entry = zip_fopen(zip->get(), ".rovo-server.json", 0)) {
                std::string text(1 << 20, '\0');
                const zip_int64_t got = zip_fread(entry, text.data(), text.size());
                zip_fclose(entry);
                if (got > 0) {
                    text.resize(static_cast<std::size_t>(got));
                    auto doc = nlohmann::json::parse(text, nullptr, false);
                    if (doc.is_object()) record = serverConfigFromJSON(doc);
                }
            }
        }
    }
    server.sys("복원 전에 지금 서버를 자동으로 백업합니다");
    if (auto saved = writeServerBackup(server, nullptr); !saved) return fail(wrap("복원 전 자동 백업 실패: {}", saved.error()));

    // The whole server folder is renamed aside as its path plus .before-restore-<stamp> and kept
    // until extraction succeeds.
    const fs::path dir = server.dir();
    const fs::path aside = fs::path(pathText(dir) + ".before-restore-" + backupStamp());
    std::error_code ec;
    fs::rename(dir, aside, ec);
    if (ec) {
        return fail(wrap("서버 폴더를 옮기지 못했습니다. 탐색기나 다른 프로그램에서 이 서버 폴더의 파일을 열어 두었다면 닫고 "
                         "다시 시도해 주세요: {}",
                         Error(ec.message()).tag(LocalFailure{})));
    }
    Status extracted;
    if (fs::create_directory(dir, ec); ec) {
        extracted = fail(Error(ec.message()).tag(LocalFailure{}));
    } else {
        // Gives the recreated folder rwxr-xr-x; a failure here is ignored and does not stop
        // extraction.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec, ec);
        extracted = unzip(zipPath, dir);
    }
    if (!extracted) {
        // The partial folder is removed before the saved one is renamed back into its place.
        platform::removeAll(dir, ec);
        fs::rename(aside, dir, ec);
        return fail(wrap("복원 실패: {}", extracted.error()));
    }
    // The config record is dropped from the restored files, since its values go into the config
    // below.
    fs::remove(dir / ".rovo-server.json", ec);
    platform::removeAll(aside, ec);

    if (record) {
        // Only version and launch fields come from the record; name, id, port and schedule stay as
        // configured.
        server.updateConfig([&](ServerConfig& c) {
            c.mcVersion = record->mcVersion;
            c.loaderVersion = record->loaderVersion;
            c.launch = record->launch;
            c.javaMajor = record->javaMajor;
            c.fabricApi = record->fabricApi;
            c.installed = true;
        });
    }
    if (auto props = server.loadProps(); props) {
        const std::string port = props->Get("server-port");
        // Digits only, at most 9 of them so stoi stays within int, and above zero: '25565' sets
        // the port, while '0' or '25a' leaves it.
        if (!port.empty() && port.size() < 10 && port.find_first_not_of("0123456789") == std::string::npos &&
            std::stoi(port) > 0) {
            const int value = std::stoi(port);
            server.updateConfig([&](ServerConfig& c) { c.port = value; });
        }
    }
    // The hook runs before the host config is saved and the server is published.
    if (const auto after = afterRestore(); after) after(server);
    server.host().saveOrWarn();
    server.publish();
    server.sys("백업에서 서버 전체를 복원했습니다: {}", file);
    return {};
}

}  // namespace bv
