// What a Server needs from its registry, for tests that drive one Server
// directly: a data folder, a hub of its own, and no other servers.
#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/hub.h"
#include "server/server.h"
#include "server/server_host.h"

namespace bv::test {

class TestServerHost : public ServerHost {
public:
    explicit TestServerHost(std::filesystem::path base = "/data") : base_(std::move(base)) {}
    const std::filesystem::path& base() const override { return base_; }
    Hub& hub() override { return hub_; }
    Status Save() override { return {}; }
    void broadcastList() override {}
    void warn(const Error& error) override { warnings.push_back(error.message()); }
    std::vector<std::shared_ptr<Server>> list() const override { return {}; }
    int recommendedJava(const std::string&) override { return 21; }
    // These servers run the Java they are configured with, never a managed one.
    Result<std::filesystem::path> javaRuntime(Server&, int major, std::stop_token) override {
        return fail(fmt::format("테스트에서는 Java {} 런타임을 받지 않습니다. 서버에 Java 경로를 지정해 주세요", major));
    }

    std::vector<std::string> warnings;

private:
    std::filesystem::path base_;
    Hub hub_;
};

// A server of `type` named and identified by `id`, whose folder is `dir`.
inline std::shared_ptr<Server> makeServer(ServerHost& host, const std::string& id, const std::string& type,
                                          const std::filesystem::path& dir) {
    ServerConfig config;
    config.id = id;
    config.name = id;
    config.type = type;
    config.dir = dir.string();
    return std::make_shared<Server>(host, config);
}

}  // namespace bv::test
