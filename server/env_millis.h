// Waits that tests shorten through the environment.
#pragma once

#include <chrono>

namespace bv {

// The variable `name` as a whole number of milliseconds, else `fallback`.
std::chrono::milliseconds envMillis(const char* name, std::chrono::milliseconds fallback);

}  // namespace bv
