/*
 * Runs the real program as a child process on a given data folder, with an environment stripped of
 * desktop and bus access and with every outside service aimed at a closed loopback port. A reader
 * thread appends the child's output to output_ under mu_, and output() and waitOutput read it from
 * there. The constructor then polls the data folder's .rovo-url for the port and token that
 * client(), get, post, put and del send with each request. The destructor ends the child, joins
 * the reader, and kills any game servers left behind unless leaveGameServersRunning was called.
 */
#include "tests/fakes/app_process.h"

#include <stdexcept>
#include <thread>

#include "server/server.h"
#include "tests/fakes/temp_dir.h"

namespace bv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// Service address variables that the constructor sets to a closed port whenever the environment
// does not already give them.
constexpr const char* kServiceVariables[] = {
    "BV_MOJANG_META_URL",   "BV_MOJANG_ASSETS_URL",    "BV_PAPER_API_URL",       "BV_PURPUR_API_URL",
    "BV_FABRIC_META_URL",   "BV_FORGE_MAVEN_URL",      "BV_FORGE_FILES_URL",     "BV_NEOFORGE_MAVEN_URL",
    "BV_GITHUB_API_URL",    "BV_SPIGOT_HUB_URL",       "BV_ADOPTIUM_API_URL",    "BV_MODRINTH_API_URL",
    "BV_MYMEMORY_URL",      "BV_BEDROCK_LINKS_URL",    "BV_BEDROCK_DOWNLOAD_URL", "BV_BEDROCK_VERSIONS_URL",
    "BV_GEYSER_API_URL",    "BV_PLAYIT_DOWNLOAD_URL",  "BV_STATUS_PRIMARY_URL",  "BV_STATUS_FALLBACK_URL",
    "BV_IP_ECHO_URL",       "BV_UPDATE_FILE_URL",      "BV_PRODUCT_PAGE_URL",    "BV_PLAYIT_RELEASE_API_URL",
    "BV_UPNP_DESCRIPTION_URL",
};
}  // namespace

AppProcess::AppProcess(fs::path dataDir, std::vector<std::string> extraArgs, bool waitForAddress,
                       std::map<std::string, std::string> extraEnv)
    : data_(std::move(dataDir)) {
    platform::SpawnOptions options;
    options.program = BV_PROGRAM_PATH;
    options.args = {"-data", data_.string()};
    options.args.insert(options.args.end(), extraArgs.begin(), extraArgs.end());
    options.workingFolder = fs::temp_directory_path();
    auto env = platform::currentEnvironment();
    // No desktop: the program must not try to open a window or a browser, nor
    // reach the machine's own buses (a test that wants a bus makes its own
    // and passes its address in `extraEnv`).
    std::erase_if(env, [](const std::string& v) {
        return v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=") ||
               v.starts_with("DBUS_SESSION_BUS_ADDRESS=");
    });
    // Points the system bus at a socket path inside the data folder that nothing here creates.
    platform::setVariable(env, "DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (data_ / "no-system-bus").string());
    // Every outside service points at a closed loopback port unless the test
    // set up its own fake (in its environment or `extraEnv`): a test never
    // reaches past this machine.
    for (const char* name : kServiceVariables)
        if (!platform::findVariable(env, name)) platform::setVariable(env, name, "http://127.0.0.1:9");
    // The stand-in for /var/tmp lies in the test's own folder.
    if (!platform::findVariable(env, "BV_SHARED_TEMP_DIR"))
        platform::setVariable(env, "BV_SHARED_TEMP_DIR", (data_ / "shared-tmp").string());
    // Applied last, so extraEnv overrides both the inherited variables and the defaults set above.
    for (const auto& [name, value] : extraEnv) platform::setVariable(env, name, value);
    options.environment = env;
    auto child = platform::spawnProcess(options);
    if (!child) throw std::runtime_error("cannot start brightvane: " + child.error().what);
    child_.emplace(std::move(*child));
    // Closing stdin lets the child see end of input at once instead of waiting on the test.
    child_->input().close();
    // Reads until the pipe reports an error or end of stream. The thread therefore ends only once
    // every writer has closed the pipe, which is why the destructor joins it after the child has
    // exited.
    reader_ = std::thread([this] {
        char buf[4096];
        while (true) {
            auto n = child_->output().read(buf);
            if (!n || *n == 0) return;
            std::lock_guard lock(mu_);
            output_.append(buf, *n);
        }
    });
    if (!waitForAddress) return;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string url = readFile(data_ / ".rovo-url");
        const auto t = url.find("/?t=");
        if (t != std::string::npos && url.size() == t + 4 + 32) {
            port_ = std::stoi(url.substr(url.rfind(':', t) + 1));
            token_ = url.substr(t + 4);
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error("brightvane wrote no .rovo-url within 10 s");
}

AppProcess::~AppProcess() {
    // A zero time-out checks once; only a child still running is terminated and then reaped.
    if (child_ && !waitExit(0ms)) {
        (void)platform::terminateProcess(child_->pid());
        (void)child_->wait();
    }
    if (reader_.joinable()) reader_.join();
    if (!leaveGameServers_) killLeftoverGameServers();
}

// Game servers run in sessions of their own and outlive a killed manager;
// a test must not leave them behind.
void AppProcess::killLeftoverGameServers() {
    std::error_code ec;
    // The error_code overload ends the walk on an unreadable or missing folder instead of
    // throwing.
    for (const auto& entry : fs::recursive_directory_iterator(data_, ec)) {
        if (entry.path().filename() != ".rovo.pid") continue;
        // Only a process the file still describes: its id may be someone else's by now.
        const auto stamp = parseStamp(readFile(entry.path()));
        if (stamp && stampOf(stamp->pid) == stamp) (void)platform::terminateProcess(stamp->pid);
    }
}

int64_t AppProcess::pid() const { return child_->pid(); }

httplib::Client AppProcess::client() const {
    // A fresh client is built on every call, so no connection is shared between requests; a read
    // may take up to 30 s.
    httplib::Client c("127.0.0.1", port_);
    c.set_default_headers({{"X-Token", token_}});
    c.set_read_timeout(30, 0);
    return c;
}

httplib::Result AppProcess::get(const std::string& path) const { return client().Get(path); }
httplib::Result AppProcess::post(const std::string& path, const std::string& json) const {
    return client().Post(path, json, "application/json");
}
httplib::Result AppProcess::put(const std::string& path, const std::string& json) const {
    return client().Put(path, json, "application/json");
}
httplib::Result AppProcess::del(const std::string& path) const { return client().Delete(path); }

std::optional<int> AppProcess::waitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto done = child_->tryWait();
        // tryWait wraps an optional: an empty inner value means the child is still running.
        if (done && *done) return **done;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

bool AppProcess::waitStatus(const std::string& id, const std::string& status,
                            std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A failed request, a non-200 answer or an unmatched status is retried every 50 ms until
        // the deadline.
        if (auto answer = get("/api/servers/" + id); answer && answer->status == 200) {
            // With exceptions off, bad JSON parses to a discarded value, which is_object rejects.
            const auto detail = nlohmann::json::parse(answer->body, nullptr, false);
            if (detail.is_object() && detail.contains("summary") && detail["summary"].value("status", "") == status)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool AppProcess::waitOutput(const std::string& needle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each poll copies the whole output under the lock.
    while (output().find(needle) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string AppProcess::output() {
    std::lock_guard lock(mu_);
    return output_;
}

}  // namespace bv::test
