// A server's console as a server-sent event stream: the whole buffer once
// ("backlog"), then the new lines in batches ("lines").
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <httplib.h>

#include "api/sse.h"

namespace bv {

class Console;
class Server;
struct ConsoleLine;

struct ConsoleStreamTimings {
    // Pending lines go out on this ticker, or at once when `batchMax` are pending.
    std::chrono::milliseconds batchEvery{80};
    std::size_t batchMax = 200;
    SseTimings sse;
};

// Subscribes now; the first event is "backlog" with the buffer as a JSON
// array of lines (null when the buffer is empty), then "lines" events with
// the lines added since. Unsubscribes when the stream ends.
void serveConsole(Console& console, httplib::Response& res, ConsoleStreamTimings timings = {});

// The lines as a JSON array of {"seq", "t", "k", "s"} objects, written the
// way the API writes all JSON (core/json_text.h).
std::string consoleLinesJSON(const std::vector<ConsoleLine>& lines);

// GET /api/servers/{id}/console
void getServerConsole(const httplib::Request& req, httplib::Response& res, Server& server);

}  // namespace bv
