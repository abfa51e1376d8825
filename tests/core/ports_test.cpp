/*
 * Checks that freePort reports a port held by a live FakeHttpServer as taken and the same port as
 * free once it closes, and that 0, 70000 and a negative UDP port are never free.
 */
#include "core/ports.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_http_server.h"

namespace bv {
namespace {

TEST(Ports, ListeningPortIsTakenAndFreedPortIsFree) {
    int port;
    {
        test::FakeHttpServer fake;  // listens on 127.0.0.1
        port = fake.port();
        EXPECT_FALSE(freePort(port));
    }
    EXPECT_TRUE(freePort(port));
    EXPECT_FALSE(freePort(0));
    EXPECT_FALSE(freePort(70000));
    EXPECT_FALSE(freeUDPPort(-1));
}

}  // namespace
}  // namespace bv
