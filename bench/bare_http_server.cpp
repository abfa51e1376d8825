// The yardstick for the program's HTTP serving: cpp-httplib with the settings
// the program uses (no Nagle delay, kept-alive connections without a request
// cap, a thread for every open connection) answering GET /api/state with a
// fixed JSON body of the given size and nothing else.
//
//   bare_http_server <body bytes> <address file>
//
// The address file gets "http://127.0.0.1:<port>/?t=<32 zeros>" once it
// serves, in the form the program writes to its .rovo-url, so one reader
// times both start-ups.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// A thread for every connection, as the program has; this server is killed,
// never stopped, so its threads need no joining.
class ThreadPerConnection : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { std::thread(std::move(fn)).detach(); }
    void shutdown() override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bare_http_server <body bytes> <address file>\n");
        return 2;
    }
    const long size = std::strtol(argv[1], nullptr, 10);
    std::string body = "{\"x\":\"";
    if (size > static_cast<long>(body.size()) + 3) body.append(static_cast<size_t>(size) - body.size() - 3, 'x');
    body += "\"}\n";

    httplib::Server http;
    http.new_task_queue = [] { return new ThreadPerConnection(); };
    http.set_tcp_nodelay(true);
    http.set_keep_alive_max_count(1 << 30);
    http.set_keep_alive_timeout(2);
    http.Get("/api/state", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(body, "application/json; charset=utf-8");
    });
    const int port = http.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    std::thread serving([&http] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const std::string file = argv[2];
    {
        std::ofstream out(file + ".tmp");
        out << "http://127.0.0.1:" << port << "/?t=" << std::string(32, '0');
    }
    std::rename((file + ".tmp").c_str(), file.c_str());
    serving.join();
}
