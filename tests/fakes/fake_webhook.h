// A chat webhook on loopback for notification tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/fake_http_server.h"

namespace bv::test {

// The path holds a token so tests can look for it where it must not be.
inline constexpr const char* kWebhookPath = "/api/webhooks/42/SECRETtokenSECRETtoken";

// A chat webhook on loopback. Each request gets the next scripted answer
// (the last repeats); an answer may hang until release() or the end of the
// test. Every request is recorded with its message text, hung ones too.
class FakeWebhook {
public:
    using Clock = std::chrono::steady_clock;

    struct Answer {
        int status = 204;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        bool hang = false;
    };
    struct Hit {
        Clock::time_point at;
        std::string content;
        nlohmann::json payload;
        std::string contentType;
    };

    FakeWebhook() {
        server_.handle(kWebhookPath, [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    }
    ~FakeWebhook() { release(); }

    std::string url() const { return server_.url(kWebhookPath); }
    void script(std::vector<Answer> answers) {
        std::lock_guard lock(mu_);
        script_ = std::move(answers);
    }
    void release() {
        {
            std::lock_guard lock(mu_);
            released_ = true;
        }
        cv_.notify_all();
    }
    // The requests so far once there are at least n, or what came within `limit`.
    std::vector<Hit> waitForHits(size_t n, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, limit, [&] { return hits_.size() >= n; });
        return hits_;
    }
    std::vector<std::string> contents() {
        std::lock_guard lock(mu_);
        std::vector<std::string> out;
        for (const auto& h : hits_) out.push_back(h.content);
        return out;
    }

private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        Answer a;
        {
            std::unique_lock lock(mu_);
            Hit hit{Clock::now(), "", nlohmann::json::parse(req.body, nullptr, false), req.get_header_value("Content-Type")};
            if (hit.payload.is_object() && hit.payload.contains("content"))
                hit.content = hit.payload["content"].get<std::string>();
            hits_.push_back(std::move(hit));
            if (!script_.empty()) a = script_[std::min(hits_.size(), script_.size()) - 1];
            cv_.notify_all();
            if (a.hang) cv_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
        }
        res.status = a.status;
        for (const auto& [k, v] : a.headers) res.set_header(k, v);
        if (!a.body.empty()) res.set_content(a.body, "application/json");
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Answer> script_;
    std::vector<Hit> hits_;
    bool released_ = false;
    FakeHttpServer server_;  // last: stopped first, while the rest still exists
};

}  // namespace bv::test
