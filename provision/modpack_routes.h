// HTTP handlers of modpacks: Modrinth's modpacks searched and listed by
// version, and servers created from a chosen version or an uploaded .mrpack.
#pragma once

#include <filesystem>

#include <httplib.h>

#include "provision/modpack_create.h"
#include "provision/registrar.h"

namespace bv {

// GET /api/modpacks/search?q=&sort=&offset= — {hits, total, offset,
// original, translated, via}; any failure is a 502.
void getModpackSearch(const httplib::Request& req, httplib::Response& res, const SearchTranslator& translate);

// GET /api/modpacks/versions?project= — [{id, name, versionNumber,
// gameVersions, loaders, type, size}]; any failure is a 502.
void getModpackVersions(const httplib::Request& req, httplib::Response& res);

// POST /api/modpacks/create {name, versionId, maxRam, eula} — the new
// server's summary; any failure is a 400.
void postModpackCreate(ServerRegistrar& registry, const std::filesystem::path& dataDir, const httplib::Request& req,
                       httplib::Response& res);

// POST /api/modpacks/upload, a multipart form with the fields name, maxRam,
// eula and one .mrpack file, streamed into the data folder's cache (at most
// 4 GiB) — the new server's summary. The received file never outlives the
// request unless the new server took it.
void uploadModpack(ServerRegistrar& registry, const std::filesystem::path& dataDir, const httplib::Request& req,
                   httplib::Response& res, const httplib::ContentReader& body);

}  // namespace bv
