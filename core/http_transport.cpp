// What every transport shares: the request's headers, the time limits and
// the capture of answer headers.
#include "core/http_transport.h"

#include <algorithm>
#include <cctype>

#include "core/http_headers.h"

namespace bv {

namespace {
bool sameHeaderName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}
}  // namespace

void HttpRequest::setHeader(std::string_view name, std::string_view value) {
    for (auto& [k, v] : headers) {
        if (sameHeaderName(k, name)) {
            v = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

const std::string* HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (sameHeaderName(k, name)) return &v;
    return nullptr;
}

NetTimings& netTimings() {
    static NetTimings timings;
    return timings;
}

namespace {

thread_local HeaderList* headerCapture = nullptr;

}  // namespace

void http_detail::captureHeaders(HeaderList* into) { headerCapture = into; }

// A header line of the answer for a caller that asked for them: "Name: value",
// trimmed. A status line starts the list of a new answer.
void http_detail::captureHeaderLine(std::string_view line) {
    if (!headerCapture) return;
    if (line.starts_with("HTTP/")) {
        headerCapture->clear();
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
    headerCapture->emplace_back(std::string(line.substr(0, colon)), std::string(value));
}

}  // namespace bv
