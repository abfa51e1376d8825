// Network and HTTP failures as short Korean sentences the user can act on.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/http_transport.h"

namespace bv {

// The error for an answer other than 200, tagged HttpStatus{status, url}.
Error httpError(int status, std::string_view url);

// A transport failure as a Korean sentence. The underlying failure is not
// kept as the cause; time-outs are tagged Timeout.
Error netErr(const NetFailure& failure);

}  // namespace bv
