// An HTTPS server on 127.0.0.1 standing in for a download host (a CDN): each
// path serves fixed bytes, and hits are counted. Its certificate is
// self-signed for the address 127.0.0.1, made once per test process; the
// program trusts it through the CA-bundle setting (env()).
#pragma once

#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace bv::test {

// The PEM files of the test certificate (also its own CA) and its key.
struct TestCertificate {
    std::filesystem::path cert;
    std::filesystem::path key;
};
const TestCertificate& testCertificate();

class FakeHttpsServer {
public:
    FakeHttpsServer();
    ~FakeHttpsServer();
    FakeHttpsServer(const FakeHttpsServer&) = delete;
    FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

    int port() const { return port_; }
    std::string base() const;                        // "https://127.0.0.1:<port>"
    std::string url(const std::string& path) const;  // base() + path
    std::string caFile() const;                      // the certificate to trust

    void serve(const std::string& path, std::string body);
    int hits(const std::string& path) const;
    // Requests for every path together, unknown ones included.
    int totalHits() const;

    // What points a program at this server: BV_CA_BUNDLE = caFile() and
    // BV_MODPACK_HOSTS = 127.0.0.1.
    std::map<std::string, std::string> env() const;

private:
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mu_;
    std::map<std::string, std::string> bodies_;
    std::map<std::string, int> hits_;
    int totalHits_ = 0;
};

}  // namespace bv::test
