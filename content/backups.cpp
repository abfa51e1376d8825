/*
 * Makes, lists and deletes a server's zip backups in the host's backups/<id> folder. Backup checks
 * the request, claims the server's busy label and hands the copy to a detached thread. That thread
 * pauses world saving while the server runs, writes the zip through writeBackup or
 * writeServerBackup into writeZip, prunes automatic backups, resumes saving and reports through
 * finishBackupThread. A backup's kind is kept in its file name, as a server-full_ prefix or an
 * _auto.zip suffix, which listBackups reads back. writeZip writes to a .part file and renames it
 * only when complete.
 */
#include "content/backups.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "content/auto_backup.h"
#include "content/worlds.h"
#include "content/zip_writer.h"
#include "core/paths.h"
#include "core/archive.h"
#include "core/hub.h"
#include "core/text.h"
#include "platform/platform.h"

namespace bv {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// Name parts that mark a whole-server backup and an automatic world backup, and the archive entry
// holding the server config in whole-server backups.
constexpr std::string_view kFullPrefix = "server-full_";
constexpr std::string_view kAutoSuffix = "_auto.zip";
constexpr std::string_view kConfigEntry = ".rovo-server.json";

// Keeps ASCII letters, digits, '_' and '-', turns each run of other bytes into one '_', then trims
// '_' from both ends: 'My World!' becomes 'My_World_' and then 'My_World'. A name with no kept
// characters gives an empty string.
std::string sanitise(std::string_view name) {
    std::string out;
    bool run = false;
    for (const char c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-';
        if (keep) {
            out.push_back(c);
            run = false;
        } else if (!run) {
            out.push_back('_');
            run = true;
        }
    }
    const auto first = out.find_first_not_of('_');
    if (first == std::string::npos) return "";
    return out.substr(first, out.find_last_not_of('_') - first + 1);
}

bool isFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Left out of every archive: the world lock file, any .part file, and the config record, which
// writeServerBackup adds itself.
bool excluded(const std::string& fileName) {
    return fileName == "session.lock" || fileName.ends_with(".part") || fileName == kConfigEntry;
}

// generic_string gives '/' separators, the form used for entry names.
std::string relativeName(const fs::path& base, const fs::path& file) {
    return file.lexically_relative(base).generic_string();
}

// A folder's files in lexical order, depth first; unreadable entries are skipped.
void walkFiles(const fs::path& dir, std::vector<fs::path>& out) {
    std::error_code ec;
    std::vector<fs::directory_entry> children;
    for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec))
        children.push_back(*it);
    // Sorting by name makes the entry order independent of the directory's listing order.
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& child : children) {
        std::error_code typeError;
        // symlink_status keeps symbolic links from being followed; links, like other special
        // files, are not archived.
        const auto type = child.symlink_status(typeError).type();
        if (typeError) continue;
        if (type == fs::file_type::directory) walkFiles(child.path(), out);
        else if (type == fs::file_type::regular) out.push_back(child.path());
    }
}

// The busy label and progress are cleared first, and the backups topic is published whether the
// backup failed or not, so open lists refresh.
void finishBackupThread(Server& server, const Result<std::string>& result, bool full) {
    server.setBusy("");
    server.setProgress("", -1);
    if (!result) {
        server.errf("백업 실패: {}", result.error().message());
        server.host().hub().publish("toast", ojson{{"type", "error"}, {"text", "백업 실패: " + result.error().message()}});
        server.tell(ServerNews::BackupFailed, result.error().message());
    } else {
        const std::string name = server.config().name;
        server.host().hub().publish(
            "toast", ojson{{"type", "ok"}, {"text", name + (full ? " 서버 전체 백업 완료" : " 월드 백업 완료")}});
        server.tell(ServerNews::BackupDone, fmt::format("{} {}", full ? "서버 전체 백업" : "월드 백업", *result));
    }
    server.host().hub().publish("backups", ojson{{"id", server.id()}});
}

// Two backups within one second would share a name, and the second would
// replace the first (a restore's safety copy replacing the backup restored).
std::string unusedName(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    if (!fs::exists(folder / name, ec)) return name;
    // With stamp S, a taken 'world_S.zip' gives 'world_S-2.zip', then '-3' and so on;
    // 'world_S_auto.zip' gives 'world_S-2_auto.zip', keeping the suffix that marks it automatic.
    // The name must end in .zip.
    std::string stem = name.substr(0, name.size() - 4);
    std::string tail = ".zip";
    if (name.ends_with(kAutoSuffix)) {
        stem = name.substr(0, name.size() - kAutoSuffix.size());
        tail = kAutoSuffix;
    }
    for (int n = 2;; ++n) {
        std::string next = fmt::format("{}-{}{}", stem, n, tail);
        if (!fs::exists(folder / next, ec)) return next;
    }
}

}  // namespace

ojson toJSON(const BackupInfo& info) {
    return ojson{{"file", info.file},
                 {"size", info.size},
                 {"created", info.created},
                 {"kind", info.kind},
                 {"automatic", info.automatic}};
}

namespace {
std::function<BedrockHoldResult(Server&)>& saveHoldHook() {
    static std::function<BedrockHoldResult(Server&)> hold;
    return hold;
}
}  // namespace

// With no hold set, a running Bedrock server is copied without pausing its saves.
void setBedrockSaveHold(std::function<BedrockHoldResult(Server&)> hold) { saveHoldHook() = std::move(hold); }

BackupTimings& backupTimings() {
    static BackupTimings timings;
    return timings;
}

fs::path backupFolder(const Server& server) { return server.host().base() / "backups" / server.id(); }

// Local time as yyyymmdd-hhmmss; with one-second resolution, unusedName keeps names apart.
std::string backupStamp(std::chrono::system_clock::time_point t) {
    const platform::LocalTime lt = platform::localTime(t);
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", lt.year, lt.month, lt.day, lt.hour, lt.minute, lt.second);
}

std::string worldBackupName(const std::string& firstFolder, const std::string& stamp) {
    std::string name = sanitise(firstFolder) + "_" + stamp + ".zip";
    // A sanitised name that is empty, leaving '_' first, or that starts with server-full_ gets
    // 'world' in front, so a world backup is never read as a whole-server one: an all non-ASCII
    // folder name gives 'world_<stamp>.zip'.
    if (name.starts_with('_') || name.starts_with(kFullPrefix)) name = "world" + name;
    return name;
}

bool validBackupName(const std::string& file) {
    // Only bare file names pass: any '/', '\', ':' or NUL and any control byte fail, as do names
    // over 255 bytes and a name that is just '.zip'. The view has length 4 so NUL is part of the
    // set.
    if (file.empty() || file == "." || file == ".." || file.size() > 255) return false;
    if (file.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) return false;
    if (std::any_of(file.begin(), file.end(), [](unsigned char c) { return c < 0x20; })) return false;
    return file.ends_with(".zip") && file.size() > 4;
}

Result<std::string> backupFileName(std::string_view file) {
    // Any folder part is dropped before the check: '../x.zip' and 'a\x.zip' both become 'x.zip'.
    if (const size_t slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    std::string name(file);
    if (!validBackupName(name)) return fail("잘못된 파일");
    return name;
}

std::vector<BackupInfo> listBackups(const Server& server) {
    std::vector<BackupInfo> out;
    std::error_code ec;
    // A missing backups folder lists as empty.
    for (fs::directory_iterator it(backupFolder(server), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (it->is_directory(entryError)) continue;
        const std::string name = pathText(it->path().filename());
        if (!name.ends_with(".zip")) continue;
        BackupInfo info;
        info.file = name;
        info.size = static_cast<std::int64_t>(it->file_size(entryError));
        const auto stamp = it->last_write_time(entryError);
        // created comes from the file's modification time, not the stamp in its name; only world
        // backups count as automatic.
        info.created = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::file_clock::to_sys(stamp).time_since_epoch())
                           .count();
        info.kind = name.starts_with(kFullPrefix) ? "server" : "world";
        info.automatic = info.kind == "world" && name.ends_with(kAutoSuffix);
        out.push_back(std::move(info));
    }
    // Newest first; equal times keep the directory order. Pruning and the scheduler rely on this
    // order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.created > b.created; });
    return out;
}

Status Backup(Server& server, const BackupRequest& request) {
    const std::string active = levelName(server);
    // Saves are flushed for a whole-server backup and for the active world, named or by default,
    // but not for a copy of another world.
    const bool flush = request.world.empty() || request.world == active || request.full;
    std::vector<std::string> folders;
    if (request.full) {
        std::error_code ec;
        // An empty or unreadable server folder is refused.
        if (fs::directory_iterator(server.dir(), ec) == fs::directory_iterator() || ec)
            return fail("백업할 서버 파일이 없습니다");
    } else if (!request.world.empty()) {
        auto path = worldPath(server, request.world);
        if (!path) return fail(path.error());
        const fs::path root = worldsRoot(server);
        // Every existing folder of the chosen world's group goes into the same archive.
        for (const auto& member : worldGroup(server, pathText(path->filename())))
            if (isFolder(root / member)) folders.push_back(member);
    } else {
        folders = worldDirs(server);
    }
    if (!request.full && folders.empty())
        return fail("백업할 월드가 아직 없습니다 (서버를 한 번 실행해야 월드가 생깁니다)");
    // All checks come before the busy label is claimed, so a refused request leaves it untouched.
    if (!server.setBusy("백업 중")) return fail("다른 작업이 진행 중입니다");
    server.publish();

    // The thread holds a shared_ptr to the server and its own copies of folders and request, so
    // none of them depends on this call's lifetime.
    std::thread([self = server.shared_from_this(), folders, flush, request] {
        Server& s = *self;
        Result<std::string> result = fail("백업을 하지 못했습니다. 다시 시도해 주세요");
        bool paused = false;
        try {
            std::optional<BedrockFiles> files;
            // Saving is paused only while the server runs: Java through flushForBackup, Bedrock
            // through the hold hook, which also returns the files and lengths to copy.
            if (flush && s.status() == status::kRunning) {
                if (!s.isBedrock()) {
                    paused = flushForBackup(s);
                } else if (saveHoldHook()) {
                    auto hold = saveHoldHook()(s);
                    paused = hold.held;
                    files = std::move(hold.files);
                }
            }
            s.setBusyText("백업 중");
            const BedrockFiles* listed = files ? &*files : nullptr;
            result = request.full ? writeServerBackup(s, listed) : writeBackup(s, folders, listed, request.automatic);
            // Pruning follows only a successful automatic world backup.
            if (result && !request.full && request.automatic) pruneAutoBackups(s, s.config().autoBackupKeep);
        } catch (const std::exception& e) {
            result = fail(Error(fmt::format("예상하지 못한 오류가 났습니다. 다시 시도해 주세요: {}", e.what())));
        }
        // Owed whatever became of the copy: a server left holding never saves again.
        if (paused && s.status() == status::kRunning) (void)s.Send(s.isBedrock() ? "save resume" : "save-on");
        finishBackupThread(s, result, request.full);
    }).detach();
    return {};
}

bool flushForBackup(Server& server) {
    server.setBusyText("백업 준비 중 (월드 저장 기다리는 중)");
    // The saved and exit signals are taken before the commands are sent, so a save reported
    // straight after save-all is not missed.
    const auto saved = server.waitSaved();
    const auto exited = server.exitSignal();
    (void)server.Send("save-off");
    (void)server.Send("save-all flush");
    server.sys("월드 저장이 끝나기를 기다립니다…");
    const auto timeout = backupTimings().saveWait;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls in 100 ms steps so a server that exits meanwhile ends the wait early; false then tells
    // the caller not to resume saving.
    while (std::chrono::steady_clock::now() < deadline) {
        if (saved->waitFor(std::chrono::milliseconds(100))) {
            std::this_thread::sleep_for(backupTimings().afterSave);
            server.sys("월드 저장 완료, 백업을 시작합니다");
            return true;
        }
        if (!exited || exited->closed()) {
            server.sys("서버가 꺼져서 저장된 월드로 백업합니다");
            return false;
        }
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    // A 90-second wait reads as one minute, since minutes are truncated.
    const std::string span = seconds < 60 ? fmt::format("{}초", seconds) : fmt::format("{}분", seconds / 60);
    server.errf("{} 동안 저장 완료 메시지를 받지 못했습니다. 저장이 끝났다고 보고 백업을 계속합니다", span);
    // True even on timeout, so the caller still resumes saving afterwards.
    return true;
}

Result<std::string> writeBackup(Server& server, const std::vector<std::string>& folders, const BedrockFiles* bedrock,
                                bool automatic) {
    // folders must not be empty, which Backup ensures by refusing an empty list. An automatic name
    // swaps '.zip' for '_auto.zip'.
    std::string name = worldBackupName(folders.front(), backupStamp());
    if (automatic) name = name.substr(0, name.size() - 4) + std::string(kAutoSuffix);
    name = unusedName(backupFolder(server), name);
    std::string joined;
    for (const auto& f : folders) joined += (joined.empty() ? "" : ", ") + f;
    server.sys("월드 백업 시작: {}", joined);
    if (auto written = writeZip(server, name, worldsRoot(server), folders, bedrock, "", ""); !written)
        return fail(written.error());
    return name;
}

Result<std::string> writeServerBackup(Server& server, const BedrockFiles* bedrock) {
    const fs::path dir = server.dir();
    std::vector<std::string> top;
    std::error_code ec;
    // Every top-level entry of the server folder, sorted by name.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        top.push_back(pathText(it->path().filename()));
    std::sort(top.begin(), top.end());
    const std::string config = toJSON(server.config()).dump(2);
    // The worlds root relative to the server folder, with a trailing '/', or empty when they are
    // the same; writeZip strips it to match entries against Bedrock file lists.
    std::string prefix = worldsRoot(server).lexically_relative(dir).generic_string();
    if (prefix == "." || prefix.empty()) prefix.clear();
    else prefix += '/';
    const std::string name = unusedName(backupFolder(server), std::string(kFullPrefix) + backupStamp() + ".zip");
    server.sys("서버 전체 백업 시작 (월드, 플러그인·모드, 설정 파일 모두)");
    if (auto written = writeZip(server, name, dir, top, bedrock, prefix, config); !written)
        return fail(written.error());
    return name;
}

Status writeZip(Server& server, const std::string& name, const fs::path& base, const std::vector<std::string>& topLevel,
                const BedrockFiles* bedrock, const std::string& prefix, const std::string& configBytes) {
    const fs::path folder = backupFolder(server);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return fail(Error(fmt::format("백업 폴더를 만들지 못했습니다. 데이터 폴더에 쓸 수 있는지 확인해 주세요: {}",
                                      ec.message()))
                        .tag(LocalFailure{}));
    }
    const fs::path final = folder / name;
    const fs::path part = folder / (name + ".part");

    // The total size is summed up front so each written entry can report a fraction: 50 MiB
    // written of 200 MiB shows 0.25.
    std::int64_t total = 0;
    for (const auto& top : topLevel) {
        const fs::path p = base / top;
        if (isFolder(p)) total += dirSize(p);
        else if (fs::is_regular_file(p, ec)) total += static_cast<std::int64_t>(fs::file_size(p, ec));
    }

    Status result;
    {
        ZipWriter zip;
        zip.onEntryWritten([&](std::int64_t written) {
            if (total > 0)
                server.setProgress(fmt::format("백업 중 {} / {}", humanSize(written), humanSize(total)),
                                   static_cast<double>(written) / static_cast<double>(total));
        });
        result = zip.open(part);
        // The config entry goes first; a failure to add it is ignored.
        if (result && !configBytes.empty()) (void)zip.addBytes(std::string(kConfigEntry), configBytes,
                                                               std::chrono::system_clock::now());
        for (const auto& top : topLevel) {
            if (!result) break;
            std::vector<fs::path> files;
            const fs::path start = base / top;
            const auto type = fs::symlink_status(start, ec).type();
            if (type == fs::file_type::directory) walkFiles(start, files);
            else if (type == fs::file_type::regular) files.push_back(start);
            for (const auto& file : files) {
                if (excluded(pathText(file.filename()))) continue;
                const std::string entry = relativeName(base, file);
                std::int64_t limit = -1;
                // For Bedrock, a listed file is copied only up to its listed length, and an
                // unlisted file under a db folder is skipped; everything else is copied whole.
                if (bedrock && entry.starts_with(prefix)) {
                    const auto listed = bedrock->find(entry.substr(prefix.size()));
                    if (listed != bedrock->end()) limit = listed->second;
                    else if (entry.find("/db/") != std::string::npos) continue;
                }
                result = zip.addFile(entry, file, limit);
                if (!result) break;
            }
        }
        // The writer lives in this block, so it is closed before the .part file is removed or
        // renamed.
        if (result) result = zip.finish();
    }
    if (!result) {
        fs::remove(part, ec);
        return result;
    }
    // The final name appears only for a complete archive; on any failure the .part file is
    // removed.
    fs::rename(part, final, ec);
    if (ec) {
        fs::remove(part, ec);
        return fail(Error(fmt::format("백업 파일 이름을 바꾸지 못했습니다. 백업 폴더를 확인해 주세요: {}", ec.message()))
                        .tag(LocalFailure{}));
    }
    server.sys("백업 완료: {} ({})", name, humanSize(static_cast<std::int64_t>(fs::file_size(final, ec))));
    return {};
}

Status deleteBackup(Server& server, const std::string& file) {
    auto name = backupFileName(file);
    if (!name) return fail(name.error());
    std::error_code ec;
    const fs::path path = backupFolder(server) / *name;
    // remove returns false without an error when the file is absent, which is reported as
    // NotFound; other errors are local failures.
    if (!fs::remove(path, ec) || ec) {
        if (!ec) return fail(Error("백업 파일이 없습니다. 목록을 새로 고쳐 주세요").tag(NotFound{}));
        return fail(Error(fmt::format("백업 파일을 지우지 못했습니다: {}", ec.message())).tag(LocalFailure{}));
    }
    return {};
}

}  // namespace bv
