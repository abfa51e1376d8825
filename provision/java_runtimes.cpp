/*
 * Finds, lists and downloads the managed Java runtimes below <base>/runtime. Lookup and listing
 * walk folders in name order through sortedEntries and searchJava, so their answers do not depend
 * on the file system's order. ensureRuntime rounds the major, holds the lock runtimeLock gives for
 * that kind and major, and returns an already usable launcher found by readyRuntime. Otherwise it
 * picks an Adoptium asset, downloads it checksum-checked into the cache, unpacks it into a ".tmp"
 * sibling and swaps that in. Progress and console lines go through Reporter, which skips empty
 * callbacks.
 */
#include "provision/java_runtimes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "core/download.h"
#include "core/http_client.h"
#include "core/paths.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/platform.h"
#include "core/archive.h"

namespace bv {

// ---------------------------------------------------------------- folders

fs::path javaDir(const fs::path& base, int major) { return base / "runtime" / fmt::format("java-{}", major); }

fs::path jdkDir(const fs::path& base, int major) { return base / "runtime" / fmt::format("jdk-{}", major); }

namespace {

// The entries of a folder in name order, so that "first found" means the
// same on every file system; unreadable folders read as empty.
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // An error when opening or advancing the iterator ends the loop, and the entries already read
    // are kept, so an unreadable folder yields an empty or partial list instead of an error.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

bool isFolder(const fs::directory_entry& entry) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder is not walked into; an entry
    // whose status cannot be read counts as not a folder.
    return fs::is_directory(entry.symlink_status(ec));
}

// `level` counts the separators in the folder's path relative to the start
// (a direct subfolder is 0); deeper than 2 is not searched.
fs::path searchJava(const fs::path& folder, int level) {
    // Only files directly inside a folder named "bin" are candidates, so a launcher lying anywhere
    // else is ignored.
    const bool inBin = folder.filename() == "bin";
    for (const auto& entry : sortedEntries(folder)) {
        if (isFolder(entry)) {
            // Example from findJavaExe(folder): folder/jdk-21 is level 0, folder/jdk-21/bin is
            // level 1 and its java is found; folder/a/b/c is level 2, so folder/a/b/c/bin would be
            // level 3 and is skipped.
            if (level + 1 > 2) continue;
            if (fs::path found = searchJava(entry.path(), level + 1); !found.empty()) return found;
        } else if (inBin && entry.path().filename() == platform::javaExeName()) {
            return entry.path();
        }
    }
    return {};
}

}  // namespace

// Starting at -1 makes the direct subfolders of `folder` level 0.
fs::path findJavaExe(const fs::path& folder) { return searchJava(folder, -1); }

bool hasJavac(const fs::path& javaExe) {
    std::error_code ec;
    // Only the presence of the compiler file beside the launcher is checked; it is never run.
    return fs::is_regular_file(javaExe.parent_path() / platform::javacExeName(), ec);
}

// ------------------------------------------------------------------- list

nlohmann::ordered_json toJSON(const JavaRuntime& runtime) {
    return {{"major", runtime.major}, {"path", pathText(runtime.path)}, {"size", runtime.size}};
}

nlohmann::ordered_json toJSON(const std::vector<JavaRuntime>& runtimes) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& runtime : runtimes) list.push_back(toJSON(runtime));
    return list;
}

namespace {

// The major of a "java-<digits>" folder name.
std::optional<int> runtimeMajor(const std::string& name) {
    constexpr std::string_view prefix = "java-";
    // Examples: "java-21" gives 21; "java-", "java--5" (the isdigit check), "java-21a" (end !=
    // last) and a number too large for int (from_chars reports out of range) all give nothing.
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
    int major = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    if (!std::isdigit(static_cast<unsigned char>(*first))) return std::nullopt;
    const auto [end, error] = std::from_chars(first, last, major);
    if (error != std::errc() || end != last) return std::nullopt;
    return major;
}

}  // namespace

std::vector<JavaRuntime> installedJava(const fs::path& base) {
    std::vector<JavaRuntime> runtimes;
    for (const auto& entry : sortedEntries(base / "runtime")) {
        if (!isFolder(entry)) continue;
        const auto major = runtimeMajor(pathText(entry.path().filename()));
        if (!major) continue;
        fs::path exe = findJavaExe(entry.path());
        // A java-<n> folder without a findable launcher is left out of the list.
        if (exe.empty()) continue;
        runtimes.push_back({*major, std::move(exe), dirSize(entry.path())});
    }
    // stable_sort keeps name order among equal majors: "java-08" and "java-8" both parse to 8 and
    // stay in the order sortedEntries gave them.
    std::stable_sort(runtimes.begin(), runtimes.end(), [](const auto& a, const auto& b) { return a.major > b.major; });
    return runtimes;
}

std::vector<fs::path> jdkDirs(const fs::path& base) {
    std::vector<fs::path> folders;
    for (const auto& entry : sortedEntries(base / "runtime"))
        if (isFolder(entry) && pathText(entry.path().filename()).starts_with("jdk-")) folders.push_back(entry.path());
    return folders;
}

// ------------------------------------------------------------------ locks

int supportedJavaMajor(int major) {
    // Examples: 0 or -3 gives 21, 11 gives 17, 22 gives 25, 26 stays 26.
    if (major <= 0) return 21;
    if (major <= 8) return 8;
    if (major <= 17) return 17;
    if (major <= 21) return 21;
    if (major <= 25) return 25;
    return major;
}

// std::map nodes never move and no entry is ever erased, so the returned mutex stays valid after
// `guard` is released; `guard` protects only the lookup or insertion. The key is the kind followed
// by the major, for example "jre21".
std::mutex& runtimeLock(std::string_view kind, int major) {
    static std::mutex guard;
    static std::map<std::string, std::mutex> locks;
    std::lock_guard lock(guard);
    return locks[fmt::format("{}{}", kind, major)];
}

// -------------------------------------------------------------- download

namespace {

// The few fields of an Adoptium asset entry that matter here.
struct AdoptiumAsset {
    std::string name;  // package file name
    std::string link;
    std::string checksum;  // SHA-256, hex
    int64_t size = 0;
    std::string imageType;
    std::string releaseName;
};

void from_json(const nlohmann::json& j, AdoptiumAsset& asset) {
    // A missing "binary" or "package" object reads as empty, leaving the fields empty and the size
    // 0.
    const auto binary = j.value("binary", nlohmann::json::object());
    const auto package = binary.value("package", nlohmann::json::object());
    asset.name = package.value("name", "");
    asset.link = package.value("link", "");
    asset.checksum = package.value("checksum", "");
    asset.size = package.value("size", int64_t{0});
    asset.imageType = binary.value("image_type", "");
    asset.releaseName = j.value("release_name", "");
}

// `lead` followed by the cause's text, keeping the cause.
Error withCause(std::string lead, Error cause) {
    // The cause's message is appended to the lead, and the cause itself stays chained to the new
    // error.
    lead += cause.message();
    return Error(std::move(lead)).causedBy(std::move(cause));
}

Result<std::vector<AdoptiumAsset>> fetchAssets(int major, std::string_view imageType) {
    const std::string url =
        fmt::format("{}/v3/assets/latest/{}/hotspot?architecture=x64&image_type={}&os={}&vendor=eclipse",
                    setting(Setting::AdoptiumApiUrl), major, imageType, platform::adoptiumOs());
    std::vector<AdoptiumAsset> assets;
    if (auto fetched = getJSON(url, assets); !fetched) return std::unexpected(fetched.error());
    return assets;
}

// The first asset offered. A runtime may come as a JDK image when there is no
// JRE build for the major; a JDK never comes as a JRE.
Result<AdoptiumAsset> pickAsset(int major, bool wantJdk) {
    // One Error object stands for an answer that arrived but listed no asset.
    const Error empty("목록이 비어 있습니다");
    auto first = fetchAssets(major, wantJdk ? "jdk" : "jre");
    if (first && !first->empty()) return first->front();
    // For a JDK there is no fallback: the cause is the fetch error, or `empty` when the fetch
    // succeeded with an empty list.
    if (wantJdk)
        return fail(withCause(fmt::format("Java {} JDK 정보를 가져오지 못했습니다: ", major), first ? empty : first.error()));
    auto second = fetchAssets(major, "jdk");
    if (second && !second->empty()) return second->front();
    // The first failure is the one reported: a failed JRE fetch is named even if the JDK fetch
    // failed too; two empty lists give `empty`.
    const Error& cause = !first ? first.error() : !second ? second.error() : empty;
    return fail(withCause(fmt::format("Java {} 정보를 가져오지 못했습니다: ", major), cause));
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    // tolower gets the char as unsigned char, because a negative char value passed to it is
    // undefined behavior.
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

std::string_view packageExtension() {
    return platform::runtimePackageFormat() == platform::ArchiveFormat::zip ? ".zip" : ".tar.gz";
}

Status extractPackage(const fs::path& archive, const fs::path& dest) {
#ifdef _WIN32
    return unzip(archive, dest);  // runtimePackageFormat() is always zip there
#else
    return platform::runtimePackageFormat() == platform::ArchiveFormat::zip ? unzip(archive, dest)
                                                                            : untarGz(archive, dest);
#endif
}

// Reports and logs that tolerate absent callbacks.
struct Reporter {
    // Both are references to the caller's callbacks, so a Reporter may be used only while
    // ensureRuntime's arguments are alive.
    const ProgressSetter& progress;
    const ConsoleLog& log;
    void set(std::string text, double fraction) const {
        if (progress) progress(std::move(text), fraction);
    }
    void clear() const { set("", -1); }
    void line(std::string text) const {
        if (log) log(std::move(text));
    }
};

// The installed launcher that satisfies the request, if any.
fs::path readyRuntime(const fs::path& base, int major, bool wantJdk, const fs::path& target) {
    fs::path exe = findJavaExe(target);
    // With `wantJdk`, a launcher in the target folder that has no compiler beside it does not
    // count.
    if (!exe.empty() && (!wantJdk || hasJavac(exe))) return exe;
    if (wantJdk) {
        // A JDK image installed as the runtime (no JRE was offered) will do.
        exe = findJavaExe(javaDir(base, major));
        if (!exe.empty() && hasJavac(exe)) return exe;
    }
    return {};
}

Status downloadPackage(const AdoptiumAsset& asset, int major, const fs::path& archive, const Reporter& report,
                       std::stop_token cancel) {
    // Adoptium lists a checksum with every package: one missing means the
    // answer is not what it should be, so nothing is downloaded unchecked.
    if (asset.checksum.empty())
        return fail("Java 다운로드 실패: Adoptium이 이 Java 패키지의 체크섬을 알려 주지 않았습니다. 잠시 뒤 다시 "
                    "시도해 주세요");
    const progressFn onBytes = [&](int64_t done, int64_t total) {
        // When the server reports no total, the asset's listed size is used; with neither, no
        // progress is shown, which also avoids dividing by zero.
        if (total <= 0) total = asset.size;
        if (total <= 0) return;
        report.set(fmt::format("Java {} 다운로드 중 {} / {}", major, humanSize(done), humanSize(total)),
                   static_cast<double>(done) / static_cast<double>(total));
    };
    // The expected value is the listed hex checksum prefixed with its algorithm name.
    auto downloaded = downloadFileH(asset.link, archive, "sha256:" + asset.checksum, {}, onBytes, cancel);
    if (!downloaded) {
        report.clear();
        return fail(withCause("Java 다운로드 실패: ", downloaded.error()));
    }
    return {};
}

// Unpacks into <target>.tmp and puts that in the target's place.
Status installPackage(const fs::path& archive, int major, const fs::path& target, const Reporter& report) {
    report.set(fmt::format("Java {} 압축 푸는 중…", major), 0.99);
    // For runtime/java-21 the staging folder is runtime/java-21.tmp.
    fs::path staging = target;
    staging += ".tmp";
    std::error_code ec;
    // A staging folder left over from an earlier failed run is removed first so that the
    // extraction starts empty.
    platform::removeAll(staging, ec);
    if (auto unpacked = extractPackage(archive, staging); !unpacked) {
        platform::removeAll(staging, ec);
        report.clear();
        return fail(withCause("Java 압축 해제 실패: ", unpacked.error()));
    }
    // The old folder is removed just before the rename, so between these two steps no runtime
    // exists for this major; if the rename fails, the .tmp folder stays until the next attempt
    // removes it.
    platform::removeAll(target, ec);
    fs::rename(staging, target, ec);
    if (ec) {
        report.clear();
        return fail(fmt::format("Java {} 폴더를 제자리에 옮기지 못했습니다 ({}). "
                                "이 폴더를 쓰는 프로그램을 닫고 다시 시도해 주세요",
                                major, ec.message()));
    }
    // The archive is deleted only after a successful install; after an earlier failure it stays in
    // the cache.
    fs::remove(archive, ec);
    report.clear();
    return {};
}

}  // namespace

Result<fs::path> ensureRuntime(const fs::path& base, int requested, bool wantJdk, const ProgressSetter& progress,
                               const ConsoleLog& log, std::stop_token cancel) {
    const int major = supportedJavaMajor(requested);
    const fs::path target = wantJdk ? jdkDir(base, major) : javaDir(base, major);
    // The lock is held across the readiness check and the whole download, so a second caller for
    // the same kind and major waits and then finds the runtime ready instead of downloading it
    // again.
    std::lock_guard lock(runtimeLock(wantJdk ? "jdk" : "jre", major));
    if (fs::path ready = readyRuntime(base, major, wantJdk, target); !ready.empty()) return ready;

    const Reporter report{progress, log};
    report.line(wantJdk ? fmt::format("Spigot을 빌드하려면 JDK(Java 개발 도구)가 필요해서 Java {} JDK를 내려받습니다 "
                                      "(Eclipse Temurin, 처음 한 번만)",
                                      major)
                        : fmt::format("Java {}이(가) 없어서 자동으로 내려받습니다 (Eclipse Temurin, 처음 한 번만)", major));
    auto asset = pickAsset(major, wantJdk);
    if (!asset) return std::unexpected(asset.error());
    // The package type is checked against the platform's format before anything is downloaded.
    if (!endsWithNoCase(asset->name, packageExtension()))
        return fail(fmt::format("Java {} zip 파일을 찾을 수 없습니다", major));
    report.line(fmt::format("Java 다운로드: {} ({})", asset->releaseName, humanSize(asset->size)));

    // Only the offered name's last element is used: it names a file in our cache.
    const fs::path archive = base / "cache" / toPath(asset->name).filename();
    if (auto downloaded = downloadPackage(*asset, major, archive, report, cancel); !downloaded)
        return std::unexpected(downloaded.error());
    if (auto installed = installPackage(archive, major, target, report); !installed)
        return std::unexpected(installed.error());

    // The launcher is searched for again after the swap, because the package's top folder name is
    // not known in advance.
    fs::path exe = findJavaExe(target);
    if (exe.empty()) return fail(fmt::format("내려받은 Java에서 {}를 찾지 못했습니다", platform::javaExeName()));
    report.line(fmt::format("Java {} 준비 완료", major));
    return exe;
}

}  // namespace bv
