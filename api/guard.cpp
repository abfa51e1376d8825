#include "api/guard.h"

#include "api/writers.h"

namespace bv {

std::string hostPart(std::string_view host) {
    if (host.starts_with('[')) {
        std::size_t close = host.find(']');
        // A bracketed host needs "]:" with something after it: "[::1]:80" gives "::1", while
        // "[::1]" gives "".
        if (close == std::string_view::npos || close + 1 >= host.size() || host[close + 1] != ':')
            return {};
        return std::string(host.substr(1, close - 1));
    }
    // The last colon splits off the port, so "localhost:8080" gives "localhost"; a name still
    // holding ':' or brackets gives "".
    std::size_t colon = host.rfind(':');
    if (colon == std::string_view::npos) return {};
    std::string_view name = host.substr(0, colon);
    if (name.find_first_of(":[]") != std::string_view::npos) return {};
    return std::string(name);
}

bool sameToken(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // No early exit: the loop runs over every byte whatever it finds.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool admitHost(const httplib::Request& req, httplib::Response& res) {
    std::string host = hostPart(req.get_header_value("Host"));
    if (host == "127.0.0.1" || host == "localhost") return true;
    res.status = 403;
    res.set_content("forbidden", "text/plain; charset=utf-8");
    return false;
}

bool admitRequest(const httplib::Request& req, httplib::Response& res, std::string_view token,
                  TokenPlace place) {
    if (!admitHost(req, res)) return false;
    std::string given = req.get_header_value("X-Token");
    // The query parameter is consulted only when the header is absent or empty.
    if (given.empty() && place == TokenPlace::headerOrQuery) given = req.get_param_value("t");
    // An empty run token would admit anyone; it is a start-up fault, refuse.
    if (token.empty() || !sameToken(given, token)) {
        writeErr(res, Error("인증 토큰이 없습니다. 프로그램을 다시 열어 주세요").tag(Unauthorized{}));
        return false;
    }
    return true;
}

}  // namespace bv
