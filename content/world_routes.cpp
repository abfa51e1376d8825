/*
 * HTTP handlers for the server's worlds: listing them, named operations on them, their icons,
 * uploading an archive or a whole folder, and browsing the computer's single-player saves. Uploads
 * hold the busy label, stream the request body into the data folder's cache under random names,
 * and then hand the result to importWorldZip or importWorldDir. The Scratch guard removes those
 * cache entries when the handler returns.
 */
#include "content/world_routes.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "api/object_body.h"
#include "api/writers.h"
#include "content/bedrock_level.h"
#include "content/world_import.h"
#include "content/worlds.h"
#include "core/paths.h"
#include "core/random.h"
#include "core/text.h"
#include "platform/platform.h"

namespace bv {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// The cap on a stored world archive (16 GiB). Bytes past it are read from the request but not
// written, so the stored file ends at the cap.
constexpr std::int64_t kMaxWorldArchive = std::int64_t{16} << 30;
// The same kind of cap for each file of an uploaded folder, 32 GiB.
constexpr std::int64_t kMaxFolderFile = std::int64_t{32} << 30;
// The most bytes of one relative path that are kept from a "path" form part.
constexpr size_t kMaxRelPath = 4096;

// The same plain-text 404 answers both a missing folder and a missing or unreadable icon.
void pageNotFound(httplib::Response& res) {
    res.status = 404;
    res.set_content("404 page not found\n", "text/plain; charset=utf-8");
}

// The file is sent whole. Its type is image/png only for a .png extension and image/jpeg for
// anything else, and no-cache makes clients check again after an icon changes.
void sendIcon(httplib::Response& res, const std::optional<fs::path>& icon) {
    if (!icon) return pageNotFound(res);
    std::ifstream in(*icon, std::ios::binary);
    if (!in) return pageNotFound(res);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(bytes), icon->extension() == ".png" ? "image/png" : "image/jpeg");
}

// A missing key or a non-string value both read as an empty string.
std::string field(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A file or folder in the data folder's cache, removed when the request ends.
struct Scratch {
    // An empty path means nothing was made, so nothing is removed.
    fs::path path;
    ~Scratch() {
        std::error_code ignored;
        if (!path.empty()) platform::removeAll(path, ignored);
    }
};

// Makes sure the cache folder exists and returns a fresh path in it; nothing is created at that
// path. The pattern must contain '*', which is replaced by randomHex(8).
Result<fs::path> scratchPath(const Server& server, std::string_view pattern) {
    const fs::path cache = server.host().base() / "cache";
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec)
        return fail(Error(fmt::format("임시 폴더를 만들지 못했습니다 ({}: {}). 데이터 폴더에 쓸 수 있는지 확인해 주세요",
                                      pathText(cache), ec.message()))
                        .tag(LocalFailure{}));
    std::string name(pattern);
    name.replace(name.find('*'), 1, randomHex(8));
    return cache / name;
}


Error brokenTransfer(std::string_view cause) {
    return wrap("파일을 받는 중 끊겼습니다: {}", Error(std::string(cause)));
}

Error writeFailed(const fs::path& path) {
    return Error(fmt::format("받은 파일을 저장하지 못했습니다 ({}). 디스크에 빈 공간이 있는지 확인해 주세요",
                             pathText(path)))
        .tag(LocalFailure{});
}

// Keeps only the last path element, with backslashes treated as separators: "C:\maps\Castle.zip"
// becomes "Castle.zip".
std::string lastElement(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    return name;
}

}  // namespace

// Answers with every world, the active one, whether the server is running, its game version, the
// saves folder and its edition.
void getWorlds(const httplib::Request&, httplib::Response& res, Server& server) {
    auto [worlds, active] = listWorlds(server);
    ojson list = ojson::array();
    for (const auto& w : worlds) list.push_back(toJson(w));
    writeJSON(res, ojson{{"worlds", std::move(list)},
                         {"active", active},
                         {"running", server.isActive()},
                         {"mcVersion", server.config().mcVersion},
                         {"savesDir", pathText(savesDir())},
                         {"edition", server.isBedrock() ? "bedrock" : "java"}});
}

void postWorldOp(const httplib::Request& req, httplib::Response& res, const PathParams& params, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    const std::string op = params.get("op");
    const std::string folder = field(*body, "folder");
    const std::string newName = field(*body, "newName");
    // Starts as a successful empty string, so delete, rename and activate, which don't set it,
    // reach the ok answer.
    Result<std::string> made = std::string();
    if (op == "copy") {
        made = copyWorld(server, folder, newName);
    } else if (op == "create") {
        made = createWorld(server, newName, field(*body, "seed"), field(*body, "type"));
        if (made) server.sys("새 월드 '{}'를 사용하도록 설정했습니다. 서버를 시작하면 만들어집니다", *made);
    } else if (op == "delete" || op == "rename" || op == "activate") {
        Status done = op == "delete"   ? deleteWorld(server, folder)
                      : op == "rename" ? renameWorld(server, folder, newName)
                                       : activateWorld(server, folder);
        if (!done) return writeErr(res, done.error());
        if (op == "activate") server.sys("사용할 월드를 바꿨습니다: {}", folder);
    } else if (op == "import-save") {
        made = importSave(server, folder);
    } else {
        return writeErr(res, Error("알 수 없는 동작"));
    }
    if (!made) return writeErr(res, made.error());
    // restartNeeded is true whenever the server is running. Only the operations that make a world
    // report its folder.
    ojson answer = {{"ok", true}, {"restartNeeded", server.isActive()}};
    if (op == "copy" || op == "create" || op == "import-save") answer["folder"] = *made;
    writeJSON(res, answer);
}

// A folder that worldPath rejects gets the same 404 as a world without an icon.
void getWorldIcon(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto path = worldPath(server, req.get_param_value("folder"));
    if (!path) return pageNotFound(res);
    sendIcon(res, worldIcon(*path));
}

void uploadWorld(const httplib::Request& req, httplib::Response& res, Server& server,
                 const httplib::ContentReader& body) {
    // Every refusal before the body is read calls skipBody, so the body is consumed before the
    // error is written.
    WorldBusy busy(server, "월드 가져오는 중");
    if (!busy.held()) {
        skipBody(req, body);
        return writeErr(res, Error(kBusyElsewhere));
    }
    if (!req.is_multipart_form_data()) {
        skipBody(req, body);
        return writeErr(res, Error("파일이 없습니다"));
    }
    auto tempPath = scratchPath(server, "world-*.zip");
    if (!tempPath) {
        skipBody(req, body);
        return writeErr(res, tempPath.error());
    }
    Scratch temp{*tempPath};
    std::string fileName;
    std::optional<Error> refused;
    std::ofstream out;
    bool inFile = false, done = false;
    std::int64_t stored = 0;
    const bool complete = body(
        [&](const httplib::MultipartFormData& part) {
            inFile = false;
            if (done || refused || part.filename.empty()) return true;
            done = true;
            fileName = lastElement(part.filename);
            const std::string lower = lowerAscii(fileName);
            // The extension check is case-insensitive, so ".MCWORLD" is accepted.
            if (!lower.ends_with(".zip") && !lower.ends_with(".mcworld")) {
                refused = Error("월드는 폴더나 .zip, .mcworld 파일로 넣어 주세요");
                return true;
            }
            out.open(temp.path, std::ios::binary | std::ios::trunc);
            if (!out) refused = writeFailed(temp.path);
            inFile = !refused;
            return true;
        },
        [&](const char* data, size_t size) {
            // Each callback returns true even after a refusal, so the whole body is read and the
            // refusal is answered afterwards.
            if (!inFile) return true;
            // keep drops to 0 once stored reaches kMaxWorldArchive, and later chunks are then
            // discarded.
            const auto keep = static_cast<size_t>(std::min<std::int64_t>(size, kMaxWorldArchive - stored));
            if (keep > 0 && !out.write(data, static_cast<std::streamsize>(keep))) {
                refused = writeFailed(temp.path);
                inFile = false;
            }
            stored += static_cast<std::int64_t>(keep);
            return true;
        });
    out.close();
    // A refusal is reported before a broken connection, and that before a missing file. A failed
    // stream after close is reported last.
    if (refused) return writeErr(res, *refused);
    if (!complete) return writeErr(res, brokenTransfer("연결이 중간에 끊겼습니다"));
    if (!done) return writeErr(res, Error("파일이 없습니다"));
    if (out.fail()) return writeErr(res, writeFailed(temp.path));
    auto scratch = scratchPath(server, "import-*");
    if (!scratch) return writeErr(res, scratch.error());
    // The fallback name is the upload's stem: "Castle.mcworld" gives "Castle". The uploaded zip
    // and the unpacked folder are both removed when the handler returns.
    const std::string fallback = pathText(fs::path(toPath(fileName)).stem());
    auto folder = importWorldZip(server, temp.path, fallback, *scratch);
    if (!folder) return writeErr(res, folder.error());
    server.sys("월드 파일을 가져왔습니다: {} → {}", fileName, *folder);
    writeJSON(res, ojson{{"ok", true}, {"folder", *folder}});
}

void uploadWorldFolder(const httplib::Request& req, httplib::Response& res, Server& server,
                       const httplib::ContentReader& body) {
    WorldBusy busy(server, "월드 가져오는 중");
    if (!busy.held()) {
        skipBody(req, body);
        return writeErr(res, Error(kBusyElsewhere));
    }
    // The folder is made before the form is checked, and Scratch owns it from then on, so it is
    // removed on every later return.
    auto dirPath = scratchPath(server, "import-*");
    std::error_code ec;
    if (dirPath) fs::create_directories(*dirPath, ec);
    if (!dirPath || ec) {
        skipBody(req, body);
        return writeErr(res, dirPath ? writeFailed(*dirPath) : dirPath.error());
    }
    Scratch temp{*dirPath};
    if (!req.is_multipart_form_data()) {
        skipBody(req, body);
        return writeErr(res, Error("받은 파일이 없습니다"));
    }
    // Each "file" part must follow a "path" part that names its relative location. A file without
    // a path that cleanRelPath accepts is skipped, since part stays none and its data is dropped.
    enum class Part { none, path, file };
    Part part = Part::none;
    std::optional<std::string> pendingPath;
    std::string rawPath;
    std::string folderName;
    std::ofstream out;
    fs::path outPath;
    std::int64_t written = 0;
    int files = 0;
    std::optional<Error> failed;
    const bool complete = body(
        [&](const httplib::MultipartFormData& form) {
            // Starting a new part closes the previous file. After a failure, returning false stops
            // reading the body.
            if (out.is_open()) out.close();
            if (failed) return false;
            part = Part::none;
            if (form.name == "path") {
                part = Part::path;
                rawPath.clear();
            } else if (form.name == "file") {
                std::optional<std::string> rel = pendingPath ? cleanRelPath(*pendingPath) : std::nullopt;
                pendingPath.reset();
                if (!rel) return true;
                // The first stored file names the folder: path "MyWorld/region/r.0.0.mca" gives
                // "MyWorld" and lands at <scratch>/MyWorld/region/r.0.0.mca.
                if (folderName.empty()) folderName = rel->substr(0, rel->find('/'));
                outPath = temp.path / toPath(*rel);
                std::error_code mkEc;
                fs::create_directories(outPath.parent_path(), mkEc);
                out.open(outPath, std::ios::binary | std::ios::trunc);
                if (mkEc || !out) {
                    failed = writeFailed(outPath);
                    return false;
                }
                written = 0;
                ++files;
                part = Part::file;
            }
            return true;
        },
        [&](const char* data, size_t size) {
            if (part == Part::path) {
                // Path text is kept to kMaxRelPath bytes without underflow: with 4000 bytes held,
                // a 200-byte chunk adds only 96.
                rawPath.append(data, std::min(size, kMaxRelPath - std::min(kMaxRelPath, rawPath.size())));
                pendingPath = rawPath;
            } else if (part == Part::file) {
                const auto keep = static_cast<size_t>(std::min<std::int64_t>(size, kMaxFolderFile - written));
                if (keep > 0 && !out.write(data, static_cast<std::streamsize>(keep))) {
                    failed = writeFailed(outPath);
                    return false;
                }
                written += static_cast<std::int64_t>(keep);
            }
            return true;
        });
    if (out.is_open()) out.close();
    // A write failure stops reading and so also makes complete false; it is checked first so the
    // real cause is what gets reported.
    if (failed) return writeErr(res, *failed);
    if (!complete) return writeErr(res, brokenTransfer("연결이 중간에 끊겼거나 양식이 잘못되었습니다"));
    if (files == 0) return writeErr(res, Error("받은 파일이 없습니다"));
    // Like importWorldDir's own fallback, "world" or the first path's folder names the world only
    // when level.dat sits directly in the scratch folder.
    auto folder = importWorldDir(server, temp.path, folderName.empty() ? "world" : folderName);
    if (!folder) return writeErr(res, folder.error());
    server.sys("월드 폴더를 가져왔습니다: {} (파일 {}개)", *folder, files);
    writeJSON(res, ojson{{"ok", true}, {"folder", *folder}});
}

void getSaves(const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("edition") == "bedrock") {
        const auto roots = platform::bedrockSaveRoots();
        ojson list = ojson::array();
        for (const auto& save : listBedrockSaves(roots)) list.push_back(toJson(save.info));
        // For Bedrock, the folder reported is the first save root, or empty when there is none.
        return writeJSON(res, ojson{{"saves", std::move(list)}, {"dir", roots.empty() ? "" : pathText(roots.front())}});
    }
    ojson list = ojson::array();
    for (const auto& save : listSaves()) list.push_back(toJson(save));
    writeJSON(res, ojson{{"saves", std::move(list)}, {"dir", pathText(savesDir())}});
}

// A save that can't be found, under either edition, answers 404 just as a missing icon does.
void getSaveIcon(const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("edition") == "bedrock") {
        auto found = bedrockSavePath(platform::bedrockSaveRoots(), req.get_param_value("folder"));
        if (!found) return pageNotFound(res);
        return sendIcon(res, worldIcon(found->path));
    }
    auto path = savePath(req.get_param_value("folder"));
    if (!path) return pageNotFound(res);
    sendIcon(res, worldIcon(*path));
}

}  // namespace bv
