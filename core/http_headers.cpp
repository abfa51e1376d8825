/*
 * Finds answer headers without regard to case, and sends a request while capturing the final
 * answer's header lines.
 */
#include "core/http_headers.h"

#include <algorithm>
#include <cctype>

namespace bv {

const std::string* HttpAnswer::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (std::ranges::equal(k, name, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return &v;
    return nullptr;
}

Result<HttpAnswer> sendKeepingHeaders(const HttpClient& client, const HttpRequest& request, size_t cap) {
    HttpAnswer out;
    // Capture is per thread and is turned off right after send on success and failure alike, so
    // later requests on this thread never write into out after it is gone.
    http_detail::captureHeaders(&out.headers);
    auto resp = send(client, request, cap);
    http_detail::captureHeaders(nullptr);
    if (!resp) return std::unexpected(resp.error());
    out.status = resp->status;
    out.body = std::move(resp->body);
    return out;
}

}  // namespace bv
