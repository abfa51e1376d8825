#include "server/console_stream.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json_text.h"
#include "server/console.h"
#include "server/server.h"

namespace bv {

namespace {

using Clock = std::chrono::steady_clock;

// A JSON string as encodeJSON writes it. Plain ASCII, nearly every console
// line, is escaped here directly; anything else takes the library's path,
// which also repairs broken UTF-8.
void appendJSONString(std::string& out, std::string_view s) {
    const size_t start = out.size();
    out += '"';
    for (const char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            out.resize(start);
            out += encodeJSON(nlohmann::json(std::string(s)));
            return;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) fmt::format_to(std::back_inserter(out), "\\u{:04x}", byte);
                else out += c;
        }
    }
    out += '"';
}

const ConsoleLine& deref(const ConsoleLine& line) { return line; }
const ConsoleLine& deref(const ConsoleLinePtr& line) { return *line; }

// Every viewer encodes every line it sends, so this is written out by hand:
// the same text as encodeJSON of an array of toJSON(line), without building
// a JSON tree per line.
template <class Lines>
std::string linesJSON(const Lines& lines) {
    std::string out;
    size_t size = 2;
    for (const auto& line : lines) size += deref(line).s.size() + 64;
    out.reserve(size);
    out += '[';
    for (const auto& item : lines) {
        const ConsoleLine& line = deref(item);
        if (out.size() > 1) out += ',';
        fmt::format_to(std::back_inserter(out), "{{\"seq\":{},\"t\":{},\"k\":", line.seq, line.t);
        appendJSONString(out, line.k);
        out += ",\"s\":";
        appendJSONString(out, line.s);
        out += '}';
    }
    out += ']';
    return out;
}

class ConsoleSource : public SseSource {
public:
    ConsoleSource(Console& console, ConsoleStreamTimings timings)
        : follower_(console.follow()), timings_(timings) {}

    bool pump(SseWriter& out, std::chrono::milliseconds timeout) override {
        const size_t room = timings_.batchMax - std::min(pending_.size(), timings_.batchMax);
        follower_->queue->take(pending_, room, room, std::min(Clock::now() + timeout, nextBatch_));
        if (pending_.size() >= timings_.batchMax) return flush(out);
        const auto now = Clock::now();
        if (now < nextBatch_) return true;
        while (nextBatch_ <= now) nextBatch_ += timings_.batchEvery;
        return pending_.empty() || flush(out);
    }

    // "retry: 2000\nevent: backlog\ndata: [...]\n\n": the whole buffer at
    // subscription time (JSON null when empty), in the same piece as the retry line.
    std::string opening() override {
        nextBatch_ = Clock::now() + timings_.batchEvery;
        std::vector<ConsoleLinePtr> backlog = std::move(follower_->backlog);
        std::string text = "retry: 2000\n";
        appendSseEvent(text, "backlog", backlog.empty() ? "null" : linesJSON(backlog));
        return text;
    }

private:
    bool flush(SseWriter& out) {
        std::string text;
        appendSseEvent(text, "lines", linesJSON(pending_));
        pending_.clear();
        return out.write(text);
    }

    std::unique_ptr<Console::Follower> follower_;  // unsubscribes when the stream ends
    ConsoleStreamTimings timings_;
    std::vector<ConsoleLinePtr> pending_;
    Clock::time_point nextBatch_;
};

}  // namespace

std::string consoleLinesJSON(const std::vector<ConsoleLine>& lines) { return linesJSON(lines); }

void serveConsole(Console& console, httplib::Response& res, ConsoleStreamTimings timings) {
    startEventStream(res, std::make_shared<ConsoleSource>(console, timings), timings.sse);
}

void getServerConsole(const httplib::Request&, httplib::Response& res, Server& server) {
    serveConsole(server.console(), res);
}

}  // namespace bv
