/*
 * Checks how StaticFiles answers GET requests for the front end. By default it serves four files
 * built into the binary, sent through a content provider. Given a folder, it serves from disk
 * instead, with no fallback to the embedded copies. Tests cover the embedded list, the content
 * types, the no-store header, 404 for unknown, nested, dotted or traversing names, and how
 * webDirFromEnvironment reads BV_WEB_DIR.
 */
#include "api/static_files.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

// Calls serve directly with only the method and path set; no server or router is involved.
httplib::Response get(const StaticFiles& files, std::string path) {
    httplib::Request req;
    req.method = "GET";
    req.path = std::move(path);
    httplib::Response res;
    files.serve(req, res);
    return res;
}

// The embedded copy is sent through a content provider; collect its bytes.
std::string providedBody(httplib::Response& res) {
    // Disk-served files come back in body with no provider. Embedded files are pulled through
    // content_provider_ until content_length_ bytes have arrived. Each call asks for the remaining
    // range from the current offset. A provider that returns false stops the loop, so a short body
    // shows up in the assertion instead of looping forever.
    if (!res.content_provider_) return res.body;
    std::string out;
    httplib::DataSink sink;
    sink.write = [&](const char* d, size_t n) {
        out.append(d, n);
        return true;
    };
    while (out.size() < res.content_length_)
        if (!res.content_provider_(out.size(), res.content_length_ - out.size(), sink)) break;
    return out;
}

TEST(StaticFiles, TheFourFrontEndFilesAreEmbedded) {
    std::set<std::string_view> names;
    for (const auto& f : embeddedWebFiles()) {
        names.insert(f.name);
        EXPECT_FALSE(f.data.empty()) << f.name;
    }
    // embeddedWebFiles may list more names; this only requires these four to be present, each with
    // data.
    for (const char* name : {"index.html", "app.js", "style.css", "icon.png"})
        EXPECT_TRUE(names.count(name)) << name;
}

TEST(StaticFiles, ServesEmbeddedFilesWithTypesAndNoStore) {
    StaticFiles files;
    struct Case { const char* path; const char* type; };
    const Case cases[] = {
        {"/", "text/html; charset=utf-8"},
        {"/index.html", "text/html; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/style.css", "text/css; charset=utf-8"},
        {"/icon.png", "image/png"},
    };
    for (const auto& c : cases) {
        auto res = get(files, c.path);
        EXPECT_NE(res.status, 404) << c.path;
        EXPECT_EQ(res.get_header_value("Content-Type"), c.type) << c.path;
        EXPECT_EQ(res.get_header_value("Cache-Control"), "no-store") << c.path;
    }
    auto index = get(files, "/");
    // The page must contain its known heading text, and the icon must start with the standard
    // 8-byte PNG signature.
    EXPECT_NE(providedBody(index).find("누리솔 서버 매니저"), std::string::npos);
    auto icon = get(files, "/icon.png");
    EXPECT_TRUE(providedBody(icon).starts_with("\x89PNG\r\n\x1a\n"));
}

TEST(StaticFiles, UnknownOrNestedNamesAre404) {
    StaticFiles files;
    // Paths with a further slash, a leading dot, a trailing slash, or nothing after the root slash
    // must all be refused. Even a 404 must still carry no-store.
    for (const char* path : {"/nothing.js", "/web/app.js", "/../app.js", "/.hidden", "/app.js/", "//"}) {
        auto res = get(files, path);
        EXPECT_EQ(res.status, 404) << path;
        EXPECT_EQ(res.get_header_value("Cache-Control"), "no-store") << path;
    }
}

TEST(StaticFiles, FolderOverrideServesFromDiskAndNothingOutsideIt) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "web");
    test::writeFile(dir / "web" / "index.html", "<p>개발 중</p>");
    test::writeFile(dir / "web" / "extra.svg", "<svg/>");
    // A directory named like a CSS file, and a secret file beside the served folder: both must
    // 404, showing that only regular files inside the folder are served.
    std::filesystem::create_directory(dir / "web" / "folder.css");
    test::writeFile(dir / "secret.txt", "secret");
    StaticFiles files(dir / "web");

    auto index = get(files, "/");
    EXPECT_EQ(index.body, "<p>개발 중</p>");
    EXPECT_EQ(index.get_header_value("Content-Type"), "text/html; charset=utf-8");
    // Types come from the extension, and disk mode knows svg even though no embedded file uses it.
    EXPECT_EQ(get(files, "/extra.svg").get_header_value("Content-Type"), "image/svg+xml");
    EXPECT_EQ(get(files, "/app.js").status, 404) << "no fallback to the embedded copy";
    EXPECT_EQ(get(files, "/../secret.txt").status, 404);
    EXPECT_EQ(get(files, "/folder.css").status, 404);
}

TEST(StaticFiles, WebDirComesFromTheEnvironmentOnlyWhenItIsAFolder) {
    test::TempDir dir;
    ::setenv("BV_WEB_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(webDirFromEnvironment(), dir.path());
    ::setenv("BV_WEB_DIR", (dir / "missing").c_str(), 1);
    EXPECT_TRUE(webDirFromEnvironment().empty());
    ::unsetenv("BV_WEB_DIR");
    EXPECT_TRUE(webDirFromEnvironment().empty());
}

}  // namespace
}  // namespace bv
