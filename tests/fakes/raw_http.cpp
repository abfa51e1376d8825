#include "tests/fakes/raw_http.h"

#include <fmt/format.h>

namespace bv::test {

namespace {

using Clock = std::chrono::steady_clock;

// Short socket time-outs keep every wait below the caller's own deadline.
constexpr time_t kPollUsec = 20'000;

}  // namespace

RawHttp::RawHttp(int port) {
    httplib::Error error = httplib::Error::Success;
    sock_ = httplib::detail::create_client_socket("127.0.0.1", "127.0.0.1", port, AF_INET, true, nullptr,
                                                  2, 0, 0, kPollUsec, 2, 0, std::string(), error);
}

RawHttp::~RawHttp() { close(); }

bool RawHttp::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // send_socket may write only part of the bytes, so the loop sends the rest. A zero or
        // negative count stops the loop with false.
        ssize_t n = httplib::detail::send_socket(sock_, bytes.data(), bytes.size(), 0);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool RawHttp::readUntil(const std::function<bool(const std::string&)>& done,
                        std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    char buffer[16 * 1024];
    // done is checked before any read, so a condition already met by earlier bytes returns true at
    // once.
    while (!done(received_)) {
        if (peerClosed_ || Clock::now() >= deadline) return false;
        ssize_t n = httplib::detail::read_socket(sock_, buffer, sizeof buffer, 0);
        // A negative count, from a time-out or an error, adds nothing, and the loop tries again
        // until the deadline.
        if (n == 0) peerClosed_ = true;
        if (n > 0) received_.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// The condition never holds, so this reads for the whole of d and drops readUntil's false.
void RawHttp::readFor(std::chrono::milliseconds d) {
    readUntil([](const std::string&) { return false; }, d);
}

void RawHttp::close() {
    if (sock_ == INVALID_SOCKET) return;
    httplib::detail::close_socket(sock_);
    sock_ = INVALID_SOCKET;
}

std::string rawRequest(std::string_view method, std::string_view target, std::string_view host,
                       std::string_view extraHeaders, std::string_view body) {
    // extraHeaders is copied in as it is, so each of its lines must end in \r\n. For example,
    // ("POST","/x","h","","ab") gives "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length:
    // 2\r\n\r\nab".
    std::string text = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n{}", method, target, host, extraHeaders);
    if (!body.empty()) text += fmt::format("Content-Length: {}\r\n", body.size());
    text += "\r\n";
    text += body;
    return text;
}

std::string_view bodyOf(std::string_view response) {
    size_t end = response.find("\r\n\r\n");
    return end == std::string_view::npos ? std::string_view() : response.substr(end + 4);
}

std::vector<std::string> completeChunks(std::string_view body) {
    std::vector<std::string> chunks;
    while (true) {
        size_t lineEnd = body.find("\r\n");
        if (lineEnd == std::string_view::npos) break;
        size_t size = std::stoul(std::string(body.substr(0, lineEnd)), nullptr, 16);
        // Example: "3\r\nabc\r\n0\r\n\r\n" needs 1+2+3+2 = 8 bytes to give "abc", then 5 more
        // bytes for the empty last chunk, which is kept and ends the loop.
        if (body.size() < lineEnd + 2 + size + 2) break;
        chunks.emplace_back(body.substr(lineEnd + 2, size));
        body.remove_prefix(lineEnd + 2 + size + 2);
        if (size == 0) break;
    }
    return chunks;
}

}  // namespace bv::test
