// Showing things on the user's desktop: a folder in the file manager, a file
// in the program that goes with it, a web address in the default browser,
// and a text file in the user's editor. None of them waits for the program
// it starts.
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"
#include "platform/platform.h"

namespace bv {

// Opens a folder, file or web address with the desktop's default program, or
// with the program of the Opener setting when one is set.
Status shellOpen(const std::string& target);

// Opens a text file in $VISUAL; else in $EDITOR when we run in a terminal it
// can use; else as shellOpen does.
Status openInEditor(const std::filesystem::path& path);
// The same with the environment and terminal given (for tests).
Status openInEditor(const std::filesystem::path& path, const platform::Environment& env, bool terminal);

}  // namespace bv
