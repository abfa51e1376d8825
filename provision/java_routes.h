// The Java dialog's actions on managed runtimes.
#pragma once

#include <filesystem>
#include <functional>

#include <httplib.h>

namespace bv {

// Whether an active server runs on this managed Java major (its configured
// major, without a Java path of its own).
using JavaInUse = std::function<bool(int major)>;

// POST /api/java/delete — body {major: int}. Deletes runtime/java-<major>
// under the data folder `base` (development kits stay); answers
// {ok: true, java: [JavaRuntime...]}, 400 for a bad body or a runtime an
// active server uses, 500 when the folder cannot be deleted.
void postJavaDelete(const std::filesystem::path& base, const JavaInUse& inUseByActiveServer,
                    const httplib::Request& req, httplib::Response& res);

}  // namespace bv
