/*
 * Turns HTTP statuses and transport failures into Korean sentences naming the host, tagging each
 * error with the kind callers look for.
 */
#include "core/http_errors.h"

#include <fmt/format.h>

#include "core/url.h"

namespace bv {

Error httpError(int status, std::string_view url) {
    std::string host = urlHost(url);
    // When urlHost finds no host, the whole URL is named instead.
    const std::string name = host.empty() ? std::string(url) : host;
    std::string text;
    // 404, 403 or 429, anything else below 500, and 500 or more each get their own sentence; all
    // are tagged with the status and full URL.
    if (status == 404)
        text = fmt::format("{}에서 파일을 찾을 수 없습니다 (404)", name);
    else if (status == 403 || status == 429)
        text = fmt::format("{}가 요청을 거부했습니다 ({}). 잠시 뒤 다시 시도해 주세요", name, status);
    else if (status < 500)
        text = fmt::format("{} 응답 오류 ({})", name, status);
    else
        text = fmt::format("{} 서버에 문제가 있습니다 ({}). 잠시 뒤 다시 시도해 주세요", name, status);
    return Error(std::move(text)).tag(HttpStatus{status, std::string(url)});
}

Error netErr(const NetFailure& failure) {
    const std::string host = urlHost(failure.url);
    // Aborted counts as a time-out too, so a cancelled transfer gets the time-out sentence and the
    // Timeout tag.
    const bool timeout = failure.kind != NetFailure::Kind::Other;
    if (timeout) {
        std::string text = host.empty() ? std::string("인터넷 연결 시간이 초과되었습니다")
                                        : fmt::format("{} 연결 시간이 초과되었습니다. 인터넷 연결을 확인해 주세요", host);
        return Error(std::move(text)).tag(Timeout{});
    }
    // Other failures are tagged Upstream; without a host the library's own text is shown.
    if (!host.empty())
        return Error(fmt::format("{}에 연결할 수 없습니다. 인터넷 연결이나 방화벽을 확인해 주세요", host)).tag(Upstream{});
    return Error(fmt::format("인터넷 연결 오류: {}", failure.text)).tag(Upstream{});
}

}  // namespace bv
