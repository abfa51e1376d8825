// The outside services of the reachability check on 127.0.0.1: the public
// IP echo, the primary status service (/v2/status/...) and the fallback one
// (/3/..., /bedrock/3/...), each told how to answer, wrong answers included.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace bv::test {

enum class StatusAnswer {
    online,    // online, "Paper 1.21.4", 3 of 20 players
    offline,
    garbage,   // 200 with a body that is not the service's JSON
    hang,      // never answers (until the fake stops)
    wrongPort, // online, but about port 1 instead of the one asked
    error,     // status 500
};

class FakeStatus {
public:
    FakeStatus();
    ~FakeStatus();
    FakeStatus(const FakeStatus&) = delete;
    FakeStatus& operator=(const FakeStatus&) = delete;

    std::string base() const;                       // primary and fallback base address
    std::string ipUrl() const { return base() + "/ip"; }
    // The variables that point the program at this fake.
    std::map<std::string, std::string> env() const;

    void setIp(std::string body);  // what the echo answers ("127.0.0.1" at first)
    void setPrimary(StatusAnswer answer, int cacheLeft = 0);  // cacheLeft > 0: a cached answer
    void setFallback(StatusAnswer answer, int cacheLeft = 0);

    int primaryHits() const;
    int fallbackHits() const;
    int ipHits() const;
    std::string lastAddress() const;  // the address in the latest status path

private:
    void answer(bool primary, const std::string& address, httplib::Response& res);
    void hang();

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mu_;
    std::condition_variable stopCv_;
    bool stopping_ = false;
    std::string ip_ = "127.0.0.1";
    StatusAnswer primary_ = StatusAnswer::online, fallback_ = StatusAnswer::online;
    int primaryCache_ = 0, fallbackCache_ = 0;
    int primaryHits_ = 0, fallbackHits_ = 0, ipHits_ = 0;
    std::string lastAddress_;
};

}  // namespace bv::test
