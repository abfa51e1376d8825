/*
 * Downloads a Bedrock server zip by trying each fetcher in turn: the built-in HTTP client first,
 * then curl when the platform finds one. curl runs as a child process writing to a ".part" file,
 * which is renamed onto the destination only after a zero exit. A fetched file must be a zip
 * containing the platform's server executable, or it is deleted and the next fetcher tries. A 404
 * ends the search at once; other failures are collected into one message.
 */
#include "bedrock/bedrock_download.h"

#include <memory>
#include <thread>

#include <fmt/format.h>

#include "bedrock/bedrock_versions.h"
#include "bedrock/unzip_keep.h"
#include "core/paths.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/url.h"
#include "server/server.h"

namespace bv {

namespace {

constexpr size_t kCommandOutputCap = 64 * 1024;
constexpr size_t kErrorTextCap = 200;

// "b.zip" becomes "b.zip.part", so a half-written download never sits at the destination.
fs::path partOf(const fs::path& dest) {
    fs::path part = dest;
    part += ".part";
    return part;
}

void makeParent(const fs::path& dest) {
    std::error_code ec;
    // Errors are ignored here; a folder that cannot be made shows up as a failed write later.
    fs::create_directories(dest.parent_path(), ec);
}

// At most `cap` bytes, never splitting a UTF-8 character.
std::string_view cutText(std::string_view text, size_t cap) {
    if (text.size() <= cap) return text;
    size_t cut = cap;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string commandError(std::string_view output, int exitCode) {
    std::string_view text = trimSpace(output);
    // Strips curl's own "curl: " prefix and keeps at most 200 bytes. An empty message falls back
    // to the exit code.
    if (text.starts_with("curl: ")) text.remove_prefix(6);
    text = trimSpace(cutText(text, kErrorTextCap));
    if (!text.empty()) return std::string(text);
    return fmt::format("종료 코드 {}", exitCode);
}

Status fetchWithCurl(const fs::path& curl, const std::string& url, const fs::path& dest, const progressFn& progress) {
    platform::SpawnOptions command;
    command.program = curl;
    command.args = curlFetchArgs(url, partOf(dest));
    return runFetchCmd(command, partOf(dest), dest, progress);
}

}  // namespace

FetchCmdTimings& fetchCmdTimings() {
    // One shared instance, so every call to runFetchCmd reads the same poll interval and watchdog.
    static FetchCmdTimings timings;
    return timings;
}

std::vector<BedrockFetcher> bedrockFetchers() {
    // The order here is the order downloadBedrock tries the methods in.
    std::vector<BedrockFetcher> out{{"기본 방식", bedrockFetchDirect}};
    if (fs::path curl = platform::curlProgram(); !curl.empty())
        out.push_back({"curl", [curl](const std::string& url, const fs::path& dest, const progressFn& progress) {
                           return fetchWithCurl(curl, url, dest, progress);
                       }});
    return out;
}

Status bedrockFetchDirect(const std::string& url, const fs::path& dest, const progressFn& progress) {
    makeParent(dest);
    return downloadVia(downloadClient(), url, dest, {}, browserHeaders(), progress);
}

std::vector<std::string> curlFetchArgs(const std::string& url, const fs::path& part) {
    // --fail makes an HTTP error exit nonzero. curl gives up after 20 s to connect, after 30 s
    // below 1024 bytes/s, or after 3600 s in total.
    std::vector<std::string> args{"--fail",        "--location",   "--silent",     "--show-error",
                                  "--connect-timeout", "20",       "--speed-limit", "1024",
                                  "--speed-time",  "30",           "--max-time",   "3600",
                                  "-o",            pathText(part)};
    for (const auto& [name, value] : browserHeaders()) {
        // Without --compressed, curl would save a compressed body undecoded.
        if (name == "Accept-Encoding") continue;
        args.push_back("-H");
        args.push_back(name + ": " + value);
    }
    args.push_back(url);
    return args;
}

Status runFetchCmd(const platform::SpawnOptions& command, const fs::path& part, const fs::path& dest,
                   const progressFn& progress) {
    makeParent(dest);
    std::error_code ec;
    // A stale part file is removed so progress starts from zero.
    fs::remove(part, ec);
    auto child = platform::spawnProcess(command);
    if (!child) return fail(Error(child.error().what));
    // Closing stdin means the child never waits for input.
    child->input().close();

    auto output = std::make_shared<std::string>();
    // Draining the pipe keeps the child from blocking on full output. Only about the first 64 KiB
    // is kept, since appending stops once that size is reached.
    std::jthread reader([&reader = child->output(), output] {
        char buffer[4096];
        while (true) {
            auto got = reader.read(std::span<char>(buffer, sizeof buffer));
            if (!got || *got == 0) return;
            if (output->size() < kCommandOutputCap) output->append(buffer, *got);
        }
    });

    const auto started = std::chrono::steady_clock::now();
    bool killed = false;
    int exitCode = -1;
    while (true) {
        // An error from tryWait leaves the loop with exitCode -1, and wait() below then collects
        // the result.
        auto ended = child->tryWait();
        if (!ended) break;
        if (*ended) {
            exitCode = **ended;
            break;
        }
        if (progress) {
            const auto size = fs::file_size(part, ec);
            // A total of 0 tells the callback the size is unknown.
            if (!ec && size > 0) progress(static_cast<int64_t>(size), 0);
        }
        // Terminates only once, when the watchdog expires; the loop then keeps polling until the
        // child exits.
        if (!killed && std::chrono::steady_clock::now() - started >= fetchCmdTimings().watchdog) {
            (void)child->terminate();
            killed = true;
        }
        std::this_thread::sleep_for(fetchCmdTimings().poll);
    }
    if (exitCode < 0)
        if (auto waited = child->wait()) exitCode = *waited;
    // Joined before output is read, so the error text is complete.
    reader.join();
    if (exitCode != 0) {
        fs::remove(part, ec);
        return fail(commandError(*output, exitCode));
    }
    // The destination is removed first so the rename replaces it. If the rename fails, the part
    // file is deleted too.
    fs::remove(dest, ec);
    fs::rename(part, dest, ec);
    if (ec) {
        fs::remove(part, ec);
        return fail(fmt::format("받은 파일을 옮기지 못했습니다: {}. 폴더 권한을 확인해 주세요", pathText(dest)));
    }
    return {};
}

Status checkBedrockZip(const fs::path& path) {
    const std::string exe(platform::bedrockExeName());
    // An error here means the file is not a zip; false means the zip lacks the executable.
    auto found = zipHasEntry(path, exe);
    if (!found) return fail("받은 파일이 zip 파일이 아닙니다");
    if (!*found) return fail(fmt::format("받은 zip 안에 {} 파일이 없습니다", exe));
    return {};
}

Status downloadBedrock(Server& server, const std::string& version, const std::string& url, const fs::path& dest) {
    server.sys("다운로드: 베드락 서버 {}", version);
    const progressFn progress = [&server](int64_t done, int64_t total) {
        if (total > 0)
            server.setProgress(fmt::format("베드락 서버 다운로드 중 {} / {}", humanSize(done), humanSize(total)),
                               0.95 * static_cast<double>(done) / static_cast<double>(total));
        else
            server.setProgress(fmt::format("베드락 서버 다운로드 중 {}", humanSize(done)), 0.5);
    };
    const std::string host = urlHost(setting(Setting::BedrockDownloadUrl));
    std::vector<std::string> failures;
    bool first = true;
    for (const auto& fetcher : bedrockFetchers()) {
        if (!first) server.sys("{}이 응답하지 않아 다른 방법({})으로 다시 받아 봅니다", host, fetcher.name);
        first = false;
        Status got = fetcher.fn(url, dest, progress);
        if (got) {
            // A file that downloads but fails the check is deleted and counts as that fetcher's
            // failure.
            got = checkBedrockZip(dest);
            if (!got) {
                std::error_code ec;
                fs::remove(dest, ec);
            }
        }
        if (got) return {};
        // Another method would not find a version the site lacks, so a 404 stops the search.
        if (const auto* status = find<HttpStatus>(got.error()); status && status->code == 404)
            return fail(fmt::format("베드락 서버 {} 버전 파일이 공식 사이트에 없습니다. 실행 설정 탭에서 다른 버전을 "
                                    "골라 주세요",
                                    version));
        failures.push_back(fetcher.name + ": " + got.error().message());
    }
    std::string joined;
    // Gives "기본 방식: msg / curl: msg".
    for (const auto& f : failures) joined += (joined.empty() ? "" : " / ") + f;
    return fail(fmt::format("베드락 서버 파일을 받지 못했습니다. 공식 사이트 {} 에서 이 컴퓨터용 zip 파일을 직접 받아 이 "
                            "서버의 폴더에 넣고 '다시 설치'를 누르면 그 파일로 설치합니다 ({})",
                            bedrockDownloadPage(), joined));
}

}  // namespace bv
