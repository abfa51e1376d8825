// The 64x64 server-icon.png a Java server shows in the players' server lists:
// any PNG, JPEG or GIF cropped to a centred square and scaled to 64x64.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

#include "core/error.h"
#include "server/server.h"

namespace bv {

inline constexpr int kIconSide = 64;
// At most this much of an uploaded picture is read.
inline constexpr std::int64_t kMaxIconInput = std::int64_t{20} << 20;
// Pictures with more pixels than this are refused before they are decoded:
// a small, highly compressed file could otherwise ask for gigabytes.
inline constexpr std::int64_t kMaxIconPixels = std::int64_t{1} << 25;

std::filesystem::path iconPath(const Server& server);
// Decodes a picture (the first frame of a GIF) and returns the PNG bytes of
// its icon. Reads at most kMaxIconInput bytes of the stream.
Result<std::string> makeServerIcon(std::istream& picture);
Result<std::string> makeServerIcon(std::string_view picture);
// Replaces the server's icon; a failure leaves the previous one in place.
Status setServerIcon(Server& server, std::istream& picture);
Status deleteServerIcon(Server& server);

}  // namespace bv
