// Name and version of the product, shown in the log, the state snapshot and
// the User-Agent, and compared by the update check.
#pragma once

namespace bv {

inline constexpr const char* kProductName = "누리솔 서버 매니저";
inline constexpr const char* kProductVersion = "1.2.0";
// The product word of the User-Agent: "NorvaleBrightvane/1.2.0 (<contact>)".
inline constexpr const char* kUserAgentProduct = "NorvaleBrightvane";

}  // namespace bv
