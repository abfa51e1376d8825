// One instance per data folder, the message box, and handing the main
// thread to the user interface. Without a native window (this platform) the
// interface is the default browser, and the address is printed too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/one_shot.h"
#include "platform/platform.h"

namespace bv {

// "NorvaleROVO-" and the first 8 bytes of the SHA-1 of the lower-cased
// canonical folder path, in hex: the name of the lock where locks are named
// (Windows, whose paths ignore case). On Linux the lock is a file inside the
// folder and needs no name.
std::string instanceLockName(const std::filesystem::path& dataFolder);

// The page's address with a one-time code (api/session_codes.h): what is
// printed and opened, never the token.
std::string pageAddress(int port, const std::string& code);

// Holds the lock for this data folder, or, when another instance already
// serves it, asks that instance (at the address in its .rovo-url) for a new
// one-time code, opens the page with it and answers nullopt.
std::optional<platform::InstanceLock> singleInstance(const std::filesystem::path& dataFolder);

// A message for the user with the display name as its title (standard error here).
void messageBox(const std::string& text);

}  // namespace bv
