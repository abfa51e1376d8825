// Server-sent event streams over cpp-httplib: the response headers, the
// opening retry line, a ping comment on a fixed ticker, and a pump that
// forwards what a source produces. The source decides what an event is and
// how much to send at once; the hub's stream (/api/events) is one source, a
// server's console stream is another.
//
// A stream runs on its connection's thread. It ends when a write fails (the
// client went away), when the source says so, or when the HTTP server stops;
// it wakes at least every `wake` to notice the last.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <httplib.h>

namespace bv {

class Hub;

// One stream's connection. Every call is sent (and so flushed) at once.
class SseWriter {
public:
    explicit SseWriter(httplib::DataSink& sink) : sink_(sink) {}

    // False when the client is gone; the stream should end.
    bool write(std::string_view text);

private:
    httplib::DataSink& sink_;
};

// Appends "event: <event>\ndata: <data>\n\n". The data must be one line
// (compact JSON always is). Build several into one text and write it once.
void appendSseEvent(std::string& out, std::string_view event, std::string_view data);

// What a stream carries besides its retry line and pings. Destroyed on the
// stream's thread once the stream has ended, whatever ended it: release
// subscriptions in the destructor.
class SseSource {
public:
    virtual ~SseSource() = default;
    // The stream's first bytes: the client's reconnect delay, and whatever
    // the source sends before anything else (written in one piece).
    virtual std::string opening() { return "retry: 2000\n\n"; }
    // Waits at most `timeout` for something to send and writes it to `out`.
    // Returns false to end the stream (a failed write included).
    virtual bool pump(SseWriter& out, std::chrono::milliseconds timeout) = 0;
};

struct SseTimings {
    std::chrono::milliseconds ping{std::chrono::seconds(20)};
    std::chrono::milliseconds wake{std::chrono::seconds(1)};  // longest wait before checking for a stop
};

// Makes `res` an event stream fed by `source`: status 200,
// `Content-Type: text/event-stream`, `Cache-Control: no-store`,
// `X-Accel-Buffering: no`; first "retry: 2000\n\n", then whatever the source
// writes, and ": ping\n\n" every `timings.ping`.
void startEventStream(httplib::Response& res, std::shared_ptr<SseSource> source,
                      SseTimings timings = {});

// GET /api/events: every hub event as "event: <name>\ndata: <json>\n\n".
// Subscribes now; unsubscribes when the stream ends.
void serveEvents(Hub& hub, httplib::Response& res, SseTimings timings = {});

}  // namespace bv
