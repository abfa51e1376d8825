// A registry on a temporary data folder with the version services faked on
// loopback, for driving installations in-process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "core/cache.h"
#include "tests/fakes/fake_version_services.h"
#include "tests/fakes/net_timings_guard.h"
#include "tests/fakes/temp_dir.h"

namespace bv::test {

// Sets an environment variable for one test and restores it afterwards.
class EnvGuard {
public:
    EnvGuard(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~EnvGuard() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The launcher of the machine's JDK (javac beside it), or empty without one.
inline std::filesystem::path jdkJava() {
#ifdef BV_JAVAC_PATH
    std::error_code ec;
    const auto javac = std::filesystem::canonical(BV_JAVAC_PATH, ec);
    if (!ec) return javac.parent_path() / "java";
#endif
    return {};
}

class InstallFixture : public ::testing::Test {
protected:
    InstallFixture() {
        clearCacheForTests();
        net->retryUnit = std::chrono::milliseconds(10);
        net->progressEvery = std::chrono::milliseconds(0);
        std::filesystem::create_directories(tmp / "data");
        app = std::make_unique<App>(tmp / "data", "");
        events = app->hub().subscribe();
    }
    ~InstallFixture() override {
        app->hub().unsubscribe(events);
        clearCacheForTests();
    }

    std::shared_ptr<Server> addServer(const std::string& id, const std::string& type, const std::string& mc,
                                      const std::string& loader = "") {
        ServerConfig c;
        c.id = id;
        c.name = "서버 " + id;
        c.type = type;
        c.mcVersion = mc;
        c.loaderVersion = loader;
        c.dir = "servers/" + id;
        c.javaPath = java.empty() ? "java" : java.string();
        c.port = 25565;
        return app->addServer(c);
    }

    // Every line of a server's console so far, as "kind|text".
    static std::vector<std::string> consoleLines(Server& s) {
        std::vector<std::string> out;
        for (const auto& l : s.console().lines()) out.push_back(l.k + "|" + l.s);
        return out;
    }
    static bool hasLine(Server& s, const std::string& line) {
        const auto lines = consoleLines(s);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The "server" events published so far for one server.
    std::vector<nlohmann::json> summaries(const std::string& id) {
        hubMsg m;
        while (events->tryPop(m))
            if (m.event == "server") seen.push_back(nlohmann::json::parse(*m.data));
        std::vector<nlohmann::json> out;
        for (const auto& s : seen)
            if (s["id"] == id) out.push_back(s);
        return out;
    }

    TempDir tmp;
    // Stands in for /var/tmp, which a test never touches.
    EnvGuard sharedTemp{"BV_SHARED_TEMP_DIR", (tmp / "shared-tmp").string()};
    FakeVersionServices fakes;
    NetTimingsGuard net;
    std::filesystem::path java = jdkJava();
    std::unique_ptr<App> app;
    std::shared_ptr<HubQueue> events;
    std::vector<nlohmann::json> seen;
};

}  // namespace bv::test
