/*
 * Serves front-end requests by turning the path into a file name, refusing anything but a plain
 * name, then looking the name up in the embedded table or, when webDir_ is set, in that folder.
 * Each source returns false on a miss so serve writes a single 404. Embedded bytes are streamed
 * straight from memory, and disk files are read whole on each request.
 */
#include "api/static_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/paths.h"

namespace bv {

namespace {

void notFound(httplib::Response& res) {
    res.status = 404;
    res.set_content("404 page not found\n", "text/plain; charset=utf-8");
}

// Only plain file names: the front-end is one flat folder, and this keeps
// "..", hidden files and sub-folders out of reach of the disk mode.
bool plainName(std::string_view name) {
    // Refuses "", "..", ".hidden" by the leading dot, and "a/b", "a\b" and "C:x" by their
    // separators.
    return !name.empty() && name.front() != '.' &&
           name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace

std::filesystem::path webDirFromEnvironment() {
    const char* dir = std::getenv("BV_WEB_DIR");
    // An unset or empty variable, like a path that is not an existing folder, gives an empty path,
    // which selects the embedded files.
    if (!dir || !*dir) return {};
    std::filesystem::path path = toPath(dir);
    return dirExists(path) ? path : std::filesystem::path();
}

std::string_view contentTypeFor(std::string_view name) {
    struct Type {
        std::string_view ext, type;
    };
    static constexpr Type types[] = {
        {".html", "text/html; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},     {".png", "image/png"},
        {".svg", "image/svg+xml"},               {".ico", "image/x-icon"},
        {".json", "application/json; charset=utf-8"},
    };
    // The first matching suffix wins and the match is case-sensitive, so "ICON.PNG" falls back to
    // application/octet-stream.
    for (const auto& t : types)
        if (name.ends_with(t.ext)) return t.type;
    return "application/octet-stream";
}

void StaticFiles::serve(const httplib::Request& req, httplib::Response& res) const {
    res.set_header("Cache-Control", "no-store");
    std::string_view path = req.path;
    // "/" becomes "index.html"; "/app.js" becomes "app.js" by dropping the slash.
    std::string_view name = path == "/" ? std::string_view("index.html") : path.substr(1);
    bool served = plainName(name) &&
                  (webDir_.empty() ? serveEmbedded(name, res) : serveFromDisk(name, res));
    if (!served) notFound(res);
}

bool StaticFiles::serveEmbedded(std::string_view name, httplib::Response& res) const {
    for (const EmbeddedFile& file : embeddedWebFiles()) {
        if (file.name != name) continue;
        // A provider with a known length sends the bytes straight from the
        // program image, without a copy and without compressing them again.
        std::string_view data = file.data;
        // An empty file is answered with empty content directly instead of a provider of length
        // zero.
        if (data.empty()) {
            res.set_content(std::string(), std::string(contentTypeFor(name)));
            return true;
        }
        res.set_content_provider(
            data.size(), std::string(contentTypeFor(name)),
            [data](size_t offset, size_t length, httplib::DataSink& sink) {
                // The lambda copies only the view; offset and length are chosen by cpp-httplib
                // inside the declared size.
                return sink.write(data.data() + offset, length);
            });
        return true;
    }
    return false;
}

bool StaticFiles::serveFromDisk(std::string_view name, httplib::Response& res) const {
    const std::filesystem::path path = webDir_ / toPath(name);
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path a plain false, and so a 404,
    // instead of an exception.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Checked after reading so a read error gives 404 rather than a cut-off file.
    if (in.bad()) return false;
    res.set_content(std::move(body), std::string(contentTypeFor(name)));
    return true;
}

}  // namespace bv
