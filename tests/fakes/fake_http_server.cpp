#include "tests/fakes/fake_http_server.h"

#include <algorithm>
#include <stdexcept>

namespace bv::test {

// Each run of 8 bytes comes from one 64-bit value mixed from i/8, and byte i%8 of it is returned.
// For example, i from 0 to 7 gives i/8 = 0, so x stays 0 and those bytes are all zero.
unsigned char generatedByte(int64_t i) {
    uint64_t x = static_cast<uint64_t>(i / 8) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    return static_cast<unsigned char>(x >> ((i % 8) * 8));
}

namespace {

// Fills `out` with bytes [offset, offset+size) of the reply's body.
void bodySlice(const FakeReply& r, int64_t offset, size_t size, std::string& out) {
    // With no generated size the slice comes from `body`; std::string::assign stops at the body's
    // end if the range runs past it.
    if (r.generatedSize <= 0) {
        out.assign(r.body, static_cast<size_t>(offset), size);
        return;
    }
    out.resize(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(generatedByte(offset + static_cast<int64_t>(i)));
}

int64_t bodySize(const FakeReply& r) {
    // This is the length announced as Content-Length and the point where a Whole reply ends.
    return r.generatedSize > 0 ? r.generatedSize : static_cast<int64_t>(r.body.size());
}

}  // namespace

FakeHttpServer::FakeHttpServer() {
    server_.set_tcp_nodelay(true);
    // One request per connection: an idle kept-alive connection would hold
    // the destructor for the whole keep-alive time-out.
    server_.set_keep_alive_max_count(1);
    // Sixteen worker threads let a stalled or slow reply run alongside other requests.
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    auto all = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    // The pattern ".*" sends every path and method to dispatch, which does its own exact-path
    // lookup.
    server_.Get(".*", all);
    server_.Post(".*", all);
    server_.Put(".*", all);
    server_.Delete(".*", all);
    // Port 0 style binding, so the system picks a free port; a failure shows as a port of 0 or
    // less.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake server: cannot bind");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
    {
        std::lock_guard lock(mu_);
        // `stopping_` is set before the server stops so that stalled and delayed providers wake
        // and return false; otherwise stop and join could wait up to ten minutes.
        stopping_ = true;
    }
    stopCv_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeHttpServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string FakeHttpServer::url(const std::string& path) const { return base() + path; }

void FakeHttpServer::reply(const std::string& path, FakeReply reply) { replies(path, {std::move(reply)}); }

void FakeHttpServer::replyJSON(const std::string& path, const std::string& json, int status) {
    FakeReply r;
    r.status = status;
    r.body = json;
    r.contentType = "application/json";
    reply(path, std::move(r));
}

void FakeHttpServer::replies(const std::string& path, std::vector<FakeReply> sequence) {
    std::lock_guard lock(mu_);
    replies_[path] = std::move(sequence);
}

void FakeHttpServer::handle(const std::string& path, Handler handler) {
    std::lock_guard lock(mu_);
    handlers_[path] = std::move(handler);
}

int FakeHttpServer::hits(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : static_cast<int>(it->second.size());
}

std::vector<FakeHttpServer::Clock::time_point> FakeHttpServer::hitTimes(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = hits_.find(path);
    return it == hits_.end() ? std::vector<Clock::time_point>{} : it->second;
}

httplib::Headers FakeHttpServer::lastHeaders(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = lastHeaders_.find(path);
    return it == lastHeaders_.end() ? httplib::Headers{} : it->second;
}

bool FakeHttpServer::waitUntilStopping(std::chrono::milliseconds d) {
    std::unique_lock lock(mu_);
    return stopCv_.wait_for(lock, d, [this] { return stopping_; });
}

void FakeHttpServer::dispatch(const httplib::Request& req, httplib::Response& res) {
    Handler handler;
    FakeReply canned;
    bool found = false;
    {
        std::lock_guard lock(mu_);
        // The hit is recorded before the lookup, so requests that end in a 404 or go to a handler
        // are counted too.
        auto& times = hits_[req.path];
        times.push_back(Clock::now());
        lastHeaders_[req.path] = req.headers;
        // A handler takes precedence over any canned replies registered for the same path.
        if (auto h = handlers_.find(req.path); h != handlers_.end()) {
            handler = h->second;
        } else if (auto r = replies_.find(req.path); r != replies_.end() && !r->second.empty()) {
            // The n-th request gets entry n-1, and the last entry repeats: with 3 replies, the
            // first request gets index 0 and the fifth gets min(5,3)-1 = 2.
            canned = r->second[std::min(times.size(), r->second.size()) - 1];
            found = true;
        }
    }
    // The handler runs outside the lock, so it may call reply, hits or other locking members
    // itself.
    if (handler) return handler(req, res);
    if (!found) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    send(canned, res);
}

void FakeHttpServer::send(const FakeReply& reply, httplib::Response& res) {
    res.status = reply.status;
    const int64_t size = bodySize(reply);
    if (reply.mode == FakeReply::Mode::StallAfterHeaders) {
        // Headers go out, then the provider sends nothing until the server stops or ten minutes
        // pass; returning false aborts the response.
        res.set_chunked_content_provider(reply.contentType, [this](size_t, httplib::DataSink&) {
            waitUntilStopping(std::chrono::minutes(10));
            return false;
        });
        return;
    }
    if (size == 0 && reply.contentLength && reply.mode == FakeReply::Mode::Whole) {
        // With a length of 0 the provider would never be called to finish, so an empty body is set
        // directly.
        res.set_content("", reply.contentType);  // a provider of length 0 would never finish
        return;
    }
    auto provide = [this, reply, size](size_t offset, httplib::DataSink& sink) {
        // DropMidBody stops at `dropAfter` while the announced length stays the full size.
        const int64_t limit = reply.mode == FakeReply::Mode::DropMidBody ? static_cast<int64_t>(reply.dropAfter) : size;
        if (static_cast<int64_t>(offset) >= limit) {
            // Returning false here closes the connection short of the announced length.
            if (reply.mode == FakeReply::Mode::DropMidBody) return false;  // hang up with bytes still owed
            // Only chunked replies need sink.done(); with a Content-Length, httplib ends once
            // `size` bytes are written.
            if (!reply.contentLength) sink.done();
            return true;
        }
        // A stop during the pause aborts the reply instead of sending the chunk.
        if (reply.chunkDelay.count() > 0 && waitUntilStopping(reply.chunkDelay)) return false;
        std::string chunk;
        bodySlice(reply, static_cast<int64_t>(offset),
                  static_cast<size_t>(std::min<int64_t>(reply.chunkSize, limit - static_cast<int64_t>(offset))), chunk);
        return sink.write(chunk.data(), chunk.size());
    };
    if (reply.contentLength)
        res.set_content_provider(static_cast<size_t>(size), reply.contentType,
                                 [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    else
        res.set_chunked_content_provider(reply.contentType, provide);
}

int unusedPort() {
    // The port belongs to a server that is destroyed on return, so nothing listens on it
    // afterwards.
    FakeHttpServer probe;  // free again once the probe closes
    return probe.port();
}

}  // namespace bv::test
