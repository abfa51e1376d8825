// The playit.gg agent: downloaded (verified against the release's published
// SHA-256), started without a window, its output kept for the page, stopped,
// replaced by the latest release, and started together with a server.
#include <thread>

#include "core/download.h"
#include "core/http_client.h"
#include "core/paths.h"
#include "core/settings.h"
#include "net/agent_output.h"
#include "net/tunnels.h"
#include "server/server.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

// The file name at the end of a download address.
std::string assetName(std::string_view url) {
    // The query and fragment are cut first, then everything after the last slash is kept:
    // "a/b/c.bin?x=1" gives "c.bin".
    url = url.substr(0, url.find_first_of("?#"));
    const auto slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// The "sha256:<hex>" the release record gives the asset, or nothing.
Result<std::string> publishedDigest(const std::string& asset) {
    // The release record is fetched on each call. The asset must match by exact name and carry a
    // "sha256:" digest; otherwise the download is refused.
    auto release = getJSON(setting(Setting::PlayitReleaseApiUrl));
    if (!release) return std::unexpected(release.error());
    const auto& assets = release->value("assets", nlohmann::json::array());
    if (assets.is_array()) {
        for (const auto& a : assets) {
            if (!a.is_object() || a.value("name", "") != asset) continue;
            const auto digest = a.value("digest", nlohmann::json());
            if (digest.is_string() && digest.get<std::string>().starts_with("sha256:")) return digest.get<std::string>();
        }
    }
    return fail(fmt::format("배포처가 {}의 확인값(SHA-256)을 알려 주지 않아 내려받지 않았습니다. 잠시 후 다시 시도해 주세요",
                            asset));
}

}  // namespace

fs::path Tunnels::playitPath() const { return base_ / "tools" / toPath(platform::playitExeName()); }

bool Tunnels::playitRunning() const {
    std::lock_guard lock(mu_);
    // A download in progress counts as running, so autoPlayit does not start a second one.
    return playit_ != nullptr || playitSt_ == "downloading";
}

void Tunnels::setPlayitError(const std::string& state, const std::string& message) {
    {
        std::lock_guard lock(mu_);
        playitSt_ = state;
        playitErr_ = message;
    }
    publish();
}

Status Tunnels::downloadPlayit() {
    const std::string url = setting(Setting::PlayitDownloadUrl);
    auto digest = publishedDigest(assetName(url));
    if (!digest) return std::unexpected(digest.error());
    std::error_code ec;
    fs::create_directories(playitPath().parent_path(), ec);
    // The published digest goes to the download, and quitting cancels it. The 0755 mode is set
    // afterwards, and errors are ignored.
    if (auto got = downloadFileH(url, playitPath(), *digest, {}, {}, quitting_.get_token()); !got) return got;
    fs::permissions(playitPath(), fs::perms(0755), fs::perm_options::replace, ec);
    return {};
}

Status Tunnels::startPlayit() {
    bool download = false;
    {
        std::lock_guard lock(mu_);
        if (playit_) return {};
        if (playitSt_ == "downloading") return fail("내려받는 중입니다");
        // Another start is between its checks and recording its agent: only
        // one agent may run, so this one has nothing to do.
        if (starting_) return {};
        // starting_ is set under the same lock as the checks, so only one caller gets past them.
        starting_ = true;
        std::error_code ec;
        download = !fs::is_regular_file(playitPath(), ec);
        if (download) {
            playitSt_ = "downloading";
            playitErr_.clear();
        }
    }
    // Clears starting_ on every return below, including failures.
    struct EndStart {
        Tunnels& t;
        ~EndStart() {
            std::lock_guard lock(t.mu_);
            t.starting_ = false;
        }
    } endStart{*this};

    if (download) {
        publish();
        if (auto got = downloadPlayit(); !got) {
            setPlayitError("error", "playit 다운로드 실패: " + got.error().message());
            return got;
        }
    }
    // Quitting is checked after the possibly long download and before spawning.
    if (quitting_.stop_requested()) return fail("프로그램을 끄는 중이라 playit을 켜지 않았습니다");
    platform::SpawnOptions spawn;
    spawn.program = playitPath();
    spawn.workingFolder = playitPath().parent_path();
    auto child = platform::spawnProcess(spawn);
    if (!child) {
        setPlayitError("error", "playit 실행 실패: " + child.error().what);
        return fail("playit 실행 실패: " + child.error().what);
    }
    auto process = std::make_shared<platform::ChildProcess>(std::move(*child));
    {
        std::lock_guard lock(mu_);
        playit_ = process;
        playitSt_ = "running";
        log_.clear();  // the console shows this run of the agent
    }
    publish();
    watchAgent(process);
    return {};
}

// Two threads per agent. The reader turns output into lines and keeps the last kLogLines of them.
// The waiter clears the record once the process exits, then joins the reader so that no output is
// still being added when it finishes.
void Tunnels::watchAgent(const Process& process) {
    auto reader = std::make_shared<std::jthread>([this, process] {
        AgentOutput lines;
        std::array<char, 4096> buffer;
        const auto keep = [this](std::vector<std::string> got) {
            if (got.empty()) return;
            {
                std::lock_guard lock(mu_);
                for (auto& line : got) {
                    log_.push_back(std::move(line));
                    if (log_.size() > kLogLines) log_.pop_front();
                }
            }
            requestPublish();
        };
        for (;;) {
            auto n = process->output().read(buffer);
            // A read error or zero bytes ends the reading.
            if (!n || *n == 0) break;
            keep(lines.feed(std::string_view(buffer.data(), *n)));
        }
        // Whatever finish still holds is kept as the last lines.
        keep(lines.finish());
    });
    runInBackground([this, process, reader] {
        (void)process->wait();
        {
            std::lock_guard lock(mu_);
            // A newer agent's record stays.
            if (playit_ == process) {
                playit_.reset();
                playitSt_ = "installed";
            }
        }
        publish();
        reader->join();
    });
}

// The process is taken under the lock and terminated outside it.
void Tunnels::stopPlayit() {
    Process process;
    {
        std::lock_guard lock(mu_);
        process = playit_;
    }
    if (process) (void)process->terminate();
}

Status Tunnels::updatePlayit() {
    Process process;
    {
        std::lock_guard lock(mu_);
        if (playitSt_ == "downloading") return fail("내려받는 중입니다");
        process = playit_;
    }
    if (process) {
        (void)process->terminate();
        // Polls up to waitSteps times, waitStep apart, until the waiter has dropped this process.
        for (int i = 0; i < timings_.waitSteps; ++i) {
            {
                std::lock_guard lock(mu_);
                if (playit_ != process) break;
            }
            std::this_thread::sleep_for(timings_.waitStep);
        }
    }
    std::error_code ec;
    // Removal is retried, since the exiting process may still hold the file.
    for (int i = 0; i < timings_.deleteAttempts && fs::exists(playitPath(), ec); ++i) {
        if (i > 0) std::this_thread::sleep_for(timings_.deleteStep);
        fs::remove(playitPath(), ec);
    }
    if (fs::exists(playitPath(), ec)) {
        const std::string message = "playit 프로그램을 바꾸지 못했습니다. playit 창을 닫고 다시 눌러 주세요";
        setPlayitError("error", message);
        return fail(message);
    }
    // The file is now gone, so startPlayit downloads the latest release.
    return startPlayit();
}

void Tunnels::autoPlayit(Server& server) {
    const ServerConfig c = server.config();
    // Only starts the agent when one of the server's tunnel addresses wants it and no agent is
    // running or downloading.
    if (!(wantsPlayit(c.tunnelAddress) || wantsPlayit(c.tunnelBedrock)) || playitRunning()) return;
    server.sys("playit.gg도 함께 켭니다.");
    // Holds the server alive for the background message.
    auto keep = server.shared_from_this();
    runInBackground([this, keep] {
        if (auto started = startPlayit(); !started) keep->sys("playit.gg를 켜지 못했습니다: {}", started.error().message());
    });
}

void Tunnels::runInBackground(std::function<void()> work) {
    // Each thread is tracked with a done flag, so finished threads can be dropped later.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([work = std::move(work), done] {
        work();
        done->store(true);
    });
    std::lock_guard lock(mu_);
    // A finished entry's thread has already returned, so removing it does not block.
    std::erase_if(agentThreads_, [](const Worker& w) { return w.done->load(); });  // joins the finished
    agentThreads_.push_back({done, std::move(thread)});
}

}  // namespace bv
