// Putting a pending modpack into its server folder at the end of an
// installation: the server-side files downloaded four at a time, then the
// override folders copied over them.
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/archive_io.h"
#include "core/download.h"
#include "core/paths.h"
#include "core/safe_file_name.h"
#include "core/text.h"
#include "provision/modpack.h"

namespace bv {

namespace {

constexpr int kWorkers = 4;
constexpr int64_t kMaxOverrideBytes = int64_t{4} << 30;

struct Job {
    std::string url;
    fs::path dest;
    std::string expect;  // "sha1:<hex>" or empty
    std::string name;    // the path as the pack lists it
    int64_t size = 0;
};

Error badPath(std::string_view path) { return Error(fmt::format("모드팩에 잘못된 파일 경로가 있습니다: {}", path)); }

// The path as the pack wrote it, made safe to join below the server folder.
// cleanRelPath alone would quietly read "/x" as "x" and drop a leading
// "..": a pack that names such a path is broken or hostile, so it gets
// nothing.
std::optional<std::string> packRelPath(std::string_view listed) {
    std::string slashed(listed);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (slashed.starts_with('/') || ("/" + slashed + "/").find("/../") != std::string::npos) return std::nullopt;
    return cleanRelPath(slashed);
}

// Every server-side file of the pack as a download job. A pack with one
// unsafe path or one URL outside the allowed hosts is refused as a whole,
// before anything is fetched.
Result<std::vector<Job>> buildJobs(const MrpackIndex& index, const fs::path& dir) {
    std::vector<Job> jobs;
    std::set<std::string> targets;
    for (const auto& file : index.files) {
        if (file.envServer == "unsupported") continue;
        const auto clean = packRelPath(file.path);
        if (!clean) return fail(badPath(file.path));
        auto url = mrpackDownloadURL(file);
        if (!url) return fail(url.error());
        // Two workers must never write one file; a name listed twice (in
        // any letter case, for case-blind file systems) is fetched once.
        if (!targets.insert(lowerAscii(*clean)).second) continue;
        const auto sha1 = file.hashes.find("sha1");
        jobs.push_back({std::move(*url), dir / toPath(*clean),
                        sha1 != file.hashes.end() && !sha1->second.empty() ? "sha1:" + sha1->second : std::string(),
                        file.path, file.fileSize});
    }
    return jobs;
}

// Runs the jobs on kWorkers threads. After the first failure the jobs still
// queued are skipped; that failure is the answer.
Status downloadAll(Server& server, const std::vector<Job>& jobs, int64_t totalBytes) {
    std::atomic<size_t> next{0};
    std::atomic<int64_t> doneBytes{0};
    std::atomic<size_t> doneCount{0};
    std::mutex errorMu;
    std::optional<Error> firstError;
    const auto failed = [&] {
        std::lock_guard lock(errorMu);
        return firstError.has_value();
    };
    const auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            if (failed()) continue;
            const Job& job = jobs[i];
            if (auto got = downloadFileH(job.url, job.dest, job.expect); !got) {
                std::lock_guard lock(errorMu);
                if (!firstError)
                    firstError = Error(fmt::format("{}: {}", job.name, got.error().message())).causedBy(got.error());
                continue;
            }
            const int64_t bytes = doneBytes += job.size;
            const size_t count = ++doneCount;
            const double fraction = totalBytes > 0 ? 0.95 * static_cast<double>(bytes) / static_cast<double>(totalBytes)
                                                   : 0.95 * 0.5;
            server.setProgress(fmt::format("모드팩 파일 내려받는 중 {} / {}", count, jobs.size()), fraction);
        }
    };
    {
        std::vector<std::jthread> workers;
        for (int w = 0; w < kWorkers; ++w) workers.emplace_back(work);
    }
    if (firstError) return fail(wrap("모드팩 파일을 받지 못했습니다 ({})", *firstError));
    return {};
}

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool isFolderEntry(zip_t* archive, zip_uint64_t index, std::string_view name) {
    if (name.ends_with('/')) return true;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    return zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
           system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0170000) == 0040000;
}

// Copies one entry to `target`, at most kMaxOverrideBytes of it.
Status copyEntry(zip_t* archive, const fs::path& packPath, zip_uint64_t index, const fs::path& target) {
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) return fail(unreadableArchive(packPath, zip_strerror(archive)));
    int64_t copied = 0;
    return writeEntryFile(target, 0644, [&](char* buffer, size_t size) -> Result<size_t> {
        const auto want = static_cast<zip_uint64_t>(std::min<int64_t>(static_cast<int64_t>(size), kMaxOverrideBytes - copied));
        if (want == 0) return size_t{0};
        const zip_int64_t n = zip_fread(file.get(), buffer, want);
        if (n < 0) return fail(unreadableArchive(packPath, zip_file_strerror(file.get())));
        copied += n;
        return static_cast<size_t>(n);
    });
}

// The entries below `prefix` ("overrides/"), each to its place in `dir`.
// Entries with an unsafe path or that the server must not take are skipped.
Status copyOverrides(zip_t* archive, const fs::path& packPath, std::string_view prefix, const fs::path& dir) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* stored = zip_get_name(archive, index, 0);
        if (!stored) continue;
        std::string name = stored;
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!name.starts_with(prefix) || isFolderEntry(archive, index, name)) continue;
        const auto clean = packRelPath(std::string_view(name).substr(prefix.size()));
        if (!clean || skipOverride(*clean)) continue;
        const fs::path target = dir / toPath(*clean);
        if (!isInside(dir, target)) continue;
        if (auto copied = copyEntry(archive, packPath, index, target); !copied) return copied;
    }
    return {};
}

// Steps 2 to 8 of applying, with the archive open.
Status fillFromPack(Server& server, const ModpackRef& ref, const fs::path& dir, const fs::path& packPath) {
    auto pack = Mrpack::open(packPath);
    if (!pack) return fail(pack.error());
    auto index = readMrpackIndex(*pack);
    if (!index) return fail(index.error());
    auto jobs = buildJobs(*index, dir);
    if (!jobs) return fail(jobs.error());
    int64_t total = 0;
    for (const auto& job : *jobs) total += job.size;
    server.sys("모드팩 '{}' 파일 {}개를 내려받습니다 ({})", index->name.empty() ? ref.title : index->name,
               jobs->size(), humanSize(total));
    if (auto fetched = downloadAll(server, *jobs, total); !fetched) return fetched;

    server.setProgress("모드팩 설정 복사 중…", 0.96);
    // server-overrides second, so that its files win over the shared ones.
    for (const char* prefix : {"overrides/", "server-overrides/"})
        if (auto copied = copyOverrides(pack->archive(), packPath, prefix, dir); !copied) return copied;
    return {};
}

}  // namespace

Status applyModpack(Server& server) {
    const ServerConfig cfg = server.config();
    const fs::path dir = server.dir();
    const fs::path packPath = dir / kPendingModpack;
    std::error_code ec;
    if (!cfg.modpack || cfg.modpack->applied || !fs::is_regular_file(packPath, ec)) return {};
    if (auto filled = fillFromPack(server, *cfg.modpack, dir, packPath); !filled) return filled;
    fs::remove(packPath, ec);
    server.updateConfig([](ServerConfig& c) {
        if (c.modpack) c.modpack->applied = true;
    });
    server.sys("모드팩 적용 완료. 서버가 켜지지 않으면 클라이언트 전용 모드가 섞여 있을 수 있습니다. 콘솔에 나온 모드를 "
               "모드 탭에서 끄고 다시 시작해 보세요.");
    server.sys("친구들도 같은 모드팩을 설치해야 접속할 수 있습니다.");
    return {};
}

}  // namespace bv
