#include "api/sse.h"

#include <algorithm>

#include "core/hub.h"

namespace bv {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Messages that piled up while the client was slow go out in one write.
constexpr int kMaxBatch = 64;

class HubSource : public SseSource {
public:
    explicit HubSource(Hub& hub) : hub_(hub), queue_(hub.subscribe()) {}
    ~HubSource() override { hub_.unsubscribe(queue_); }

    bool pump(SseWriter& out, milliseconds timeout) override {
        hubMsg msg;
        if (!queue_->pop(msg, timeout)) return true;
        std::string text;
        int count = 0;
        do appendSseEvent(text, msg.event, *msg.data);
        while (++count < kMaxBatch && queue_->tryPop(msg));
        return out.write(text);
    }

private:
    Hub& hub_;
    std::shared_ptr<HubQueue> queue_;
};

struct StreamState {
    std::shared_ptr<SseSource> source;
    SseTimings timings;
    bool opened = false;
    Clock::time_point nextPing;
};

// One turn of a stream: the source's opening on the first turn, then a ping when
// one is due, then at most one wait on the source.
bool streamTurn(StreamState& state, httplib::DataSink& sink) {
    SseWriter out(sink);
    Clock::time_point now = Clock::now();
    if (!state.opened) {
        state.opened = true;
        state.nextPing = now + state.timings.ping;
        return out.write(state.source->opening());
    }
    if (now >= state.nextPing) {
        // The ticker keeps its beat; a late turn does not shift later pings.
        while (state.nextPing <= now) state.nextPing += state.timings.ping;
        if (!out.write(": ping\n\n")) return false;
    }
    auto untilPing = std::chrono::ceil<milliseconds>(state.nextPing - now);
    return state.source->pump(out, std::clamp(untilPing, milliseconds(1), state.timings.wake));
}

}  // namespace

bool SseWriter::write(std::string_view text) { return sink_.write(text.data(), text.size()); }

void appendSseEvent(std::string& out, std::string_view event, std::string_view data) {
    out.append("event: ").append(event).append("\ndata: ").append(data).append("\n\n");
}

void startEventStream(httplib::Response& res, std::shared_ptr<SseSource> source, SseTimings timings) {
    auto state = std::make_shared<StreamState>();
    state->source = std::move(source);
    state->timings = timings;
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    // cpp-httplib keeps calling the provider until it returns false or the
    // server stops; each turn returns within `wake` so a stop is noticed.
    // "text/event-stream" exactly: the library never compresses that type,
    // and compression would hold events back.
    res.set_chunked_content_provider(
        "text/event-stream",
        [state](size_t, httplib::DataSink& sink) { return streamTurn(*state, sink); });
}

void serveEvents(Hub& hub, httplib::Response& res, SseTimings timings) {
    startEventStream(res, std::make_shared<HubSource>(hub), timings);
}

}  // namespace bv
