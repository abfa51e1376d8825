#include "shell/instance.h"
#include "core/text.h"
#include "core/text_file.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/digest.h"
#include "core/paths.h"
#include "core/product.h"
#include "shell/shell_open.h"

namespace bv {

namespace {

// Without a desktop the printed address is all there is.
void openAddress(const std::string& address) { (void)shellOpen(address); }

// "http://127.0.0.1:<port>/?t=<token>" from .rovo-url: a fresh page address
// from the instance that wrote it, or "" when it does not answer.
std::string freshAddress(std::string_view saved) {
    constexpr std::string_view kStart = "http://127.0.0.1:";
    const size_t query = saved.find("/?t=");
    if (!saved.starts_with(kStart) || query == std::string_view::npos) return {};
    int port = 0;
    const auto digits = saved.substr(kStart.size(), query - kStart.size());
    if (std::from_chars(digits.data(), digits.data() + digits.size(), port).ptr != digits.data() + digits.size())
        return {};
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(5));
    auto answer = client.Post("/api/session/code", {{"X-Token", std::string(saved.substr(query + 4))}}, "{}",
                              "application/json");
    if (!answer || answer->status != 200) return {};
    const auto body = nlohmann::json::parse(answer->body, nullptr, false);
    if (!body.is_object() || !body.contains("code") || !body["code"].is_string()) return {};
    return pageAddress(port, body["code"].get<std::string>());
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
    if (const std::string address = text ? freshAddress(trimSpace(*text)) : ""; !address.empty()) {
        std::printf("%s\n", address.c_str());
        std::fflush(stdout);
        openAddress(address);
    } else {
        messageBox("이미 실행 중인 프로그램의 화면을 열지 못했습니다. 잠시 뒤 다시 실행해 주세요");
    }
    return std::nullopt;
}

void messageBox(const std::string& text) { std::fprintf(stderr, "[%s]\n%s\n", kProductName, text.c_str()); }

void runUI(OneShot& quit, const std::string& address, bool browser) {
    (void)browser;  // no native window on this platform: always the browser
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    openAddress(address);
    quit.wait();
}

}  // namespace bv
