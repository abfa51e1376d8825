// GET /api/versions and GET /api/loaders: the version lists of the
// create-server dialog.
#pragma once

#include <cstddef>

#include <httplib.h>

namespace bv {

// Loader lists are cut to this many entries.
inline constexpr std::size_t kMaxLoaderOptions = 60;

// ?type=<server type>: the game versions as a JSON array.
void getVersions(const httplib::Request& req, httplib::Response& res);
// ?type=<server type>&mc=<game version>: the loader or build versions.
void getLoaders(const httplib::Request& req, httplib::Response& res);

}  // namespace bv
