// Whether a game port can be bound right now.
#pragma once

namespace bv {

// TCP on all local addresses, both IP versions.
bool freePort(int port);
// UDP on all local IPv4 addresses.
bool freeUDPPort(int port);

}  // namespace bv
