// HTTPS is always verified: against the system's trust store, or against
// the CA bundle the setting names instead.
#include <gtest/gtest.h>

#include "core/download.h"
#include "core/http_client.h"
#include "tests/fakes/fake_https_server.h"
#include "tests/fakes/install_fixture.h"
#include "tests/fakes/net_timings_guard.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

TEST(CaBundle, HttpsTrustsTheSystemStoreOrExactlyTheBundleGiven) {
    test::NetTimingsGuard net;
    net->retryUnit = std::chrono::milliseconds(1);
    test::FakeHttpsServer cdn;
    cdn.serve("/a.bin", "hello");
    test::TempDir dir;
    struct Case {
        std::string bundle;
        bool trusted;
    } cases[] = {
        {"", false},  // the system does not know our test certificate
        {cdn.caFile(), true},
        {(dir / "missing.pem").string(), false},
    };
    for (const auto& c : cases) {
        test::EnvGuard bundle("BV_CA_BUNDLE", c.bundle);
        const auto dest = dir / "a.bin";
        const Status got = downloadFileH(cdn.url("/a.bin"), dest);
        EXPECT_EQ(got.has_value(), c.trusted) << c.bundle;
        EXPECT_EQ(test::readFile(dest), c.trusted ? "hello" : "") << c.bundle;
        EXPECT_EQ(getBytes(cdn.url("/a.bin")).has_value(), c.trusted) << c.bundle;
        std::filesystem::remove(dest);
    }
    EXPECT_EQ(cdn.hits("/a.bin"), 2);  // only the trusted rounds got as far as a request
}

}  // namespace
}  // namespace bv
