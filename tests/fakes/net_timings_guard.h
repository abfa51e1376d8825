// Shrinks the network time constants for one test and restores them after.
#pragma once

#include "core/http_transport.h"

namespace bv::test {

class NetTimingsGuard {
public:
    NetTimingsGuard() : saved_(netTimings()) {}
    ~NetTimingsGuard() { netTimings() = saved_; }
    NetTimings* operator->() { return &netTimings(); }

private:
    NetTimings saved_;
};

}  // namespace bv::test
