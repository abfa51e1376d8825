// What a server needs back from the registry that owns it. The registry
// implements this, so server/ never includes app/app.h.
#pragma once

#include <filesystem>

#include "app/error.h"

namespace bv {

class Hub;

class ServerHost {
public:
    virtual ~ServerHost() = default;
    virtual const std::filesystem::path& base() const = 0;  // the data folder
    virtual Hub& hub() = 0;
    virtual Status Save() = 0;
    virtual void broadcastList() = 0;
};

}  // namespace bv
