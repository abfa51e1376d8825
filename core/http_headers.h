// A short request whose answer's headers matter too (a service that tells
// through headers whether it answered from its cache). Same transport, pool
// and limits as send() in http_client.h.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http_client.h"

namespace bv {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpAnswer {
    int status = 0;
    std::string body;
    HeaderList headers;  // of the final answer, values trimmed

    // The first header of that name (compared without case), or null.
    const std::string* header(std::string_view name) const;
};

Result<HttpAnswer> sendKeepingHeaders(const HttpClient& client, const HttpRequest& request, size_t cap);

namespace http_detail {
// While set, the shared transport puts the header lines of the answers it
// receives on this thread into the list (each new answer's replace the last's).
void captureHeaders(HeaderList* into);
// For transports: one header line of an answer as received ("Name: value",
// a status line "HTTP/..." starting a new answer), kept if capture is on.
void captureHeaderLine(std::string_view line);
}  // namespace http_detail

}  // namespace bv
