#include "shell/instance.h"
#include "core/text.h"
#include "core/text_file.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/digest.h"
#include "core/paths.h"
#include "core/product.h"
#include "platform/desktop.h"
#include "shell/shell_open.h"

namespace bv {

namespace {

// How long a second start waits for an instance that is on its way out
// (stopping its servers may take up to 90 s) to let go of the folder.
constexpr auto kLockWait = std::chrono::seconds(120);

// The instance that wrote .rovo-url ("http://127.0.0.1:<port>/?t=<token>").
struct RunningInstance {
    int port = 0;
    std::string token;
};

std::optional<RunningInstance> parseSavedAddress(std::string_view saved) {
    constexpr std::string_view kStart = "http://127.0.0.1:";
    const size_t query = saved.find("/?t=");
    if (!saved.starts_with(kStart) || query == std::string_view::npos) return std::nullopt;
    int port = 0;
    const auto digits = saved.substr(kStart.size(), query - kStart.size());
    if (std::from_chars(digits.data(), digits.data() + digits.size(), port).ptr != digits.data() + digits.size())
        return std::nullopt;
    return RunningInstance{port, std::string(saved.substr(query + 4))};
}

httplib::Result postTo(const RunningInstance& first, const std::string& path) {
    httplib::Client client("127.0.0.1", first.port);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(5));
    return client.Post(path, {{"X-Token", first.token}}, "{}", "application/json");
}

std::optional<nlohmann::json> answeredObject(const httplib::Result& answer) {
    if (!answer || answer->status != 200) return std::nullopt;
    auto body = nlohmann::json::parse(answer->body, nullptr, false);
    if (!body.is_object()) return std::nullopt;
    return body;
}

// Brings the running instance's window to the front, or opens its page in
// the browser with a fresh one-time code. False when it does not answer
// (it may be quitting).
bool handOver(const RunningInstance& first) {
    platform::allowOthersToRaiseWindows();
    const auto show = postTo(first, "/api/window/show");
    if (!show || show->status == 503) return false;
    if (auto shown = answeredObject(show); shown && shown->value("shown", false)) return true;
    const auto code = answeredObject(postTo(first, "/api/session/code"));
    if (!code || !code->contains("code") || !(*code)["code"].is_string()) return false;
    const std::string address = pageAddress(first.port, (*code)["code"].get<std::string>());
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    (void)shellOpen(address);
    return true;
}

std::optional<platform::InstanceLock> waitForLock(const std::filesystem::path& dataFolder) {
    std::printf("이미 실행 중인 프로그램이 끝나기를 기다리는 중입니다…\n");
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (auto lock = platform::acquireInstanceLock(dataFolder, instanceLockName(dataFolder))) return std::move(*lock);
    }
    messageBox("이미 실행 중인 프로그램의 화면을 열지 못했습니다. 잠시 뒤 다시 실행해 주세요");
    return std::nullopt;
}

}  // namespace

std::string pageAddress(int port, const std::string& code) {
    return "http://127.0.0.1:" + std::to_string(port) + "/?c=" + code;
}

std::string instanceLockName(const std::filesystem::path& dataFolder) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(dataFolder, ec);
    if (ec) canonical = dataFolder.lexically_normal();
    const std::string text = lowerAscii(pathText(canonical));
    Digest sha1(DigestAlgo::Sha1);
    sha1.update(text.data(), text.size());
    return "NorvaleROVO-" + sha1.hexFinal().substr(0, 16);
}

std::optional<platform::InstanceLock> singleInstance(const std::filesystem::path& dataFolder) {
    auto lock = platform::acquireInstanceLock(dataFolder, instanceLockName(dataFolder));
    if (lock) return std::move(*lock);
    // A lock that cannot be made at all must not keep the program from
    // running; only a lock held by another instance hands over.
    if (lock.error().kind != platform::OsErrorKind::heldElsewhere) return platform::InstanceLock();
    const auto text = readWholeFile(dataFolder / ".rovo-url");
    const auto first = text ? parseSavedAddress(trimSpace(*text)) : std::nullopt;
    if (first && handOver(*first)) return std::nullopt;
    // Nobody answers for the folder: its instance is quitting. Start once it is gone.
    return waitForLock(dataFolder);
}

void messageBox(const std::string& text) { platform::showMessage(kProductName, text); }

}  // namespace bv
