#include "api/http_server.h"

#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <vector>

#include "api/guard.h"
#include "api/writers.h"
#include "platform/platform.h"

namespace bv {

namespace {

// cpp-httplib's own pool has a fixed number of threads, and each open event
// stream keeps one busy: with eight streams the ninth connection would wait.
// So every connection gets a thread of its own. Finished threads are joined
// when the next connection arrives; shutdown() waits for all of them.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override {
        auto task = std::make_shared<std::function<void()>>(std::move(fn));
        {
            std::lock_guard lock(mu_);
            joinFinished();
            auto slot = threads_.emplace(threads_.end());
            try {
                // The new thread cannot report itself finished before this
                // assignment completes: that needs mu_, held here.
                *slot = std::thread([this, slot, task] {
                    (*task)();
                    *task = nullptr;
                    finished(slot);
                });
                return;
            } catch (const std::system_error&) {
                threads_.erase(slot);
            }
        }
        // Out of threads: serve this connection on the accepting thread
        // rather than drop it (the task owns the socket).
        (*task)();
    }

    void shutdown() override {
        std::unique_lock lock(mu_);
        allDone_.wait(lock, [this] { return finished_.size() == threads_.size(); });
        joinFinished();
    }

private:
    using Slot = std::list<std::thread>::iterator;

    void finished(Slot slot) {
        {
            std::lock_guard lock(mu_);
            finished_.push_back(slot);
        }
        allDone_.notify_all();
    }

    // Holding mu_. A finished thread has nothing left to do but return.
    void joinFinished() {
        for (Slot slot : finished_) {
            slot->join();
            threads_.erase(slot);
        }
        finished_.clear();
    }

    std::mutex mu_;
    std::condition_variable allDone_;
    std::list<std::thread> threads_;
    std::vector<Slot> finished_;
};

}  // namespace

ApiServer::ApiServer(std::string token, const Router& router, ApiServerOptions options)
    : token_(std::move(token)),
      router_(router),
      options_(std::move(options)),
      files_(options_.webDir),
      codes_(options_.codeLifetime),
      http_(std::make_unique<LimitedHttpServer>(options_)) {
    http_->new_task_queue = [] { return new ThreadPerConnection(); };
    http_->set_tcp_nodelay(true);
    // On Windows the library wakes its accept loop every 10 ms by default; a
    // connection wakes it at once anyway, so once a second keeps it idle.
    http_->set_idle_interval(1, 0);
    // The library closes a connection after 5 requests by default: a client
    // reusing it can then meet it closed mid-use, and every new connection
    // costs a thread start (milliseconds under Wine).
    http_->set_keep_alive_max_count(1000);
    http_->set_read_timeout(options_.readTimeout);
    http_->set_write_timeout(options_.writeTimeout);
    // Replaces the library's address-reuse options, which a listener on a
    // port of the system's choosing does not need; we only note the socket.
    http_->set_socket_options([this](socket_t sock) { listenSocket_ = sock; });

    auto whole = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); };
    auto streamed = [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& body) { handle(req, res, &body); };
    // Methods with a body get it unread, so a refused request never has its
    // body buffered and an upload route can stream it.
    http_->Get(".*", whole);
    http_->Options(".*", whole);
    http_->Post(".*", streamed);
    http_->Put(".*", streamed);
    http_->Patch(".*", streamed);
    http_->Delete(".*", streamed);
}

ApiServer::~ApiServer() { stop(); }

Result<int> ApiServer::bind() {
    int port = http_->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::error_code ec(errno, std::generic_category());
        return fail(fmt::format("화면용 서버를 열 수 없습니다 ({}). 프로그램을 다시 실행해 주세요", ec.message()));
    }
    // cpp-httplib listens with a backlog of 5: a burst of connections (a page
    // load opening its streams) would overflow it and wait a second for the
    // client to retry. Listening again only enlarges the queue.
    ::listen(listenSocket_, SOMAXCONN);
    port_ = port;
    return port;
}

Status ApiServer::start(ErrorHook onError) {
    if (port_ <= 0 || thread_.joinable())
        return fail("화면용 서버를 시작할 수 없습니다. 프로그램을 다시 실행해 주세요");
    platform::ignoreBrokenPipe();
    auto exited = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, exited, onError = std::move(onError)] {
        bool closedByUs = http_->listen_after_bind();
        // errno still holds the reason the accepting loop gave up.
        std::error_code ec(errno, std::generic_category());
        exited->store(true);
        if (!closedByUs && !stopping_ && onError)
            onError(Error(fmt::format("접속을 더 받을 수 없습니다 ({})", ec.message())));
    });
    // stop() only works once the server runs, so start() returns after that.
    while (!http_->is_running() && !exited->load())
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return {};
}

void ApiServer::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        http_->stop();
        http_->closeWaiting();
        thread_.join();
    } else if (listenSocket_ != INVALID_SOCKET && !http_->is_running()) {
        // Bound but never served: cpp-httplib only closes a running listener.
        httplib::detail::close_socket(listenSocket_);
    }
    listenSocket_ = INVALID_SOCKET;
}

void ApiServer::handle(const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader* body) {
    if (!req.path.starts_with("/api/")) {
        if (body) closeAfterAnswer(res);
        if (req.method == "GET" || req.method == "HEAD") {
            files_.serve(req, res);
        } else {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
            res.set_content("Method Not Allowed\n", "text/plain; charset=utf-8");
        }
        return;
    }
    if (handleSession(req, res, body)) return;
    const RouteKind kind = router_.kindOf(req);
    const TokenPlace place = kind == RouteKind::eventStream || kind == RouteKind::picture ? TokenPlace::headerOrQuery
                                                                                          : TokenPlace::header;
    if (!admitRequest(req, res, token_, place)) {
        if (body) closeAfterAnswer(res);
        return;
    }
    router_.dispatch(req, res, body);
}

bool ApiServer::handleSession(const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader* body) {
    const bool trade = req.path == "/api/session";
    if ((!trade && req.path != "/api/session/code") || req.method != "POST") return false;
    const bool admitted = trade ? admitHost(req, res) : admitRequest(req, res, token_, TokenPlace::header);
    if (!admitted) {
        if (body) closeAfterAnswer(res);
        return true;
    }
    auto& mutableReq = const_cast<httplib::Request&>(req);
    mutableReq.body.clear();
    if (body) receiveBody(req, *body, mutableReq.body, kMaxBodyBytes + 1);
    if (!trade) {
        writeJSON(res, nlohmann::json{{"code", issueCode()}});
        return true;
    }
    auto parsed = readBody(req);
    if (!parsed) {
        writeErr(res, parsed.error());
        return true;
    }
    const auto code = parsed->is_object() ? parsed->value("code", nlohmann::json()) : nlohmann::json();
    if (!code.is_string() || !codes_.redeem(code.get<std::string>())) {
        writeErr(res, Error("이 주소는 이미 쓰였거나 만료되었습니다. 프로그램을 다시 실행해 주세요").tag(Unauthorized{}));
        return true;
    }
    writeJSON(res, nlohmann::json{{"token", token_}});
    return true;
}

}  // namespace bv
