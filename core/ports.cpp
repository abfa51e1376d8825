/*
 * Rejects numbers outside 1-65535 before narrowing to uint16_t, so 65536 cannot wrap to 0 and be
 * probed.
 */
#include "core/ports.h"

#include "platform/platform.h"

namespace bv {

namespace {
bool inRange(int port) { return port > 0 && port <= 65535; }
}  // namespace

bool freePort(int port) { return inRange(port) && platform::canBindTcp(static_cast<std::uint16_t>(port)); }

bool freeUDPPort(int port) { return inRange(port) && platform::canBindUdp4(static_cast<std::uint16_t>(port)); }

}  // namespace bv
