// The front-end files (index.html, app.js, style.css, icon.png). They are
// compiled into the program from web/ (see cmake/embed_web.cmake); for quick
// front-end work BV_WEB_DIR can name a folder to serve them from instead.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include <httplib.h>

namespace bv {

struct EmbeddedFile {
    std::string_view name;  // file name inside web/, e.g. "app.js"
    std::string_view data;
};

// Generated at build time: every file of web/.
std::span<const EmbeddedFile> embeddedWebFiles();

// The folder named by BV_WEB_DIR when that is an existing folder, else empty.
std::filesystem::path webDirFromEnvironment();

// The Content-Type for a file name by its extension.
std::string_view contentTypeFor(std::string_view name);

// Serves one front-end file with `Cache-Control: no-store`: "/" is
// index.html, "/<name>" the file of that name; anything else is 404. With a
// non-empty webDir the files come from that folder, read per request.
class StaticFiles {
public:
    explicit StaticFiles(std::filesystem::path webDir = {}) : webDir_(std::move(webDir)) {}

    void serve(const httplib::Request& req, httplib::Response& res) const;

private:
    bool serveEmbedded(std::string_view name, httplib::Response& res) const;
    bool serveFromDisk(std::string_view name, httplib::Response& res) const;

    std::filesystem::path webDir_;
};

}  // namespace bv
