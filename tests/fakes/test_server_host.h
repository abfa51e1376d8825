// What a Server needs from its registry, for tests that drive one Server
// directly: a data folder, a hub of its own, and no other servers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/hub.h"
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

    std::vector<std::string> warnings;

private:
    std::filesystem::path base_;
    Hub hub_;
};

}  // namespace bv::test
