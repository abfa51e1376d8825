// What a Java server is started with: its heap, its arguments and its Java.
#pragma once

#include "core/manager_config.h"

namespace bv {

// The heap a start uses, in MiB.
struct Heap {
    int min = 0;
    int max = 0;
};
// Under 512 MiB the maximum is taken as the 2 GiB default; a minimum that is
// unset or above the maximum is the maximum.
Heap heapOf(const ServerConfig& config);

}  // namespace bv
