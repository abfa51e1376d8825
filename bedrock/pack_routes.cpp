/*
 * HTTP handlers for a Bedrock server's add-on packs. Each handler refuses servers that are not
 * Bedrock, passes the work to the packs functions and answers with JSON. An upload streams each
 * multipart file through a PackUpload, which writes it into a randomly named part file in the
 * host's cache, up to 2 GiB, and imports it when the file ends. Changes report restartNeeded as
 * whether the server is running. syncPacksBeforeStart logs a sync failure rather than returning
 * it.
 */
#include "bedrock/pack_routes.h"

#include <fmt/format.h>

#include "api/object_body.h"
#include "api/part_upload.h"
#include "api/writers.h"
#include "bedrock/active_world.h"
#include "bedrock/packs.h"
#include "core/paths.h"
#include "core/random.h"

namespace bv {

using ojson = nlohmann::ordered_json;

namespace {

// 2 << 30 bytes is 2 GiB, the limit named in the size error text.
constexpr int64_t kMaxUpload = int64_t{2} << 30;
constexpr const char* kOnlyBedrock = "애드온은 베드락 서버에서만 쓸 수 있습니다";

std::string field(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void answerDone(httplib::Response& res, const Server& server, const Status& done) {
    // An error goes out through writeErr. Success reports restartNeeded as whether the server is
    // active.
    if (!done) return writeErr(res, done.error());
    writeJSON(res, ojson{{"ok", true}, {"restartNeeded", server.isActive()}});
}

// Any client-side folder path is dropped, splitting on both / and \, so C:\packs\a.mcpack becomes
// a.mcpack.
std::string lastElement(std::string name) {
    const size_t sep = name.find_last_of("/\\");
    return sep == std::string::npos ? name : name.substr(sep + 1);
}

// One uploaded archive on its way into a temporary file of the cache.
// One uploaded archive: stored in the cache as it arrives, imported at its end.
class PackUpload {
public:
    static Result<PackUpload> begin(Server& server, std::string fileName) {
        // Files are rejected by extension before any file is created.
        if (!isBEArchive(fileName)) return fail(fmt::format("{}: .mcaddon, .mcpack, .zip 파일만 넣을 수 있습니다", fileName));
        // The random hex name keeps concurrent uploads, even ones with the same file name, in
        // separate cache files.
        auto part = PartFile::open(server.host().base() / "cache", "bepack-" + randomHex(8) + ".zip", kMaxUpload,
                                   fmt::format("{}: 파일이 너무 큽니다 (2GB까지 넣을 수 있습니다)", fileName));
        if (!part) return fail(part.error());
        return PackUpload(server, std::move(fileName), std::move(*part));
    }
    Status write(const char* data, size_t size) { return part_.write(data, size); }
    // The names of the packs installed, joined with ", ".
    Result<std::string> finish() {
        // The part file is closed before importBedrockPack reads it by its path.
        if (auto closed = part_.close(); !closed) return fail(closed.error());
        auto packs = importBedrockPack(server_, part_.path(), name_);
        if (!packs) return fail(packs.error());
        std::string names;
        // For example, packs named A and B give "A, B".
        for (const auto& p : *packs) names += (names.empty() ? "" : ", ") + p.name;
        return names;
    }

private:
    PackUpload(Server& server, std::string name, PartFile part)
        : server_(server), name_(std::move(name)), part_(std::move(part)) {}

    // This is a reference, so the Server must outlive the upload.
    Server& server_;
    std::string name_;
    PartFile part_;
};

}  // namespace

void getBePacks(const httplib::Request&, httplib::Response& res, Server& server) {
    if (!server.isBedrock()) return writeErr(res, Error(kOnlyBedrock));
    ojson packs = ojson::array();
    for (const auto& p : listBedrockPacks(server)) packs.push_back(toJson(p));
    bool required = false;
    // Missing properties read as not required, and only the exact text true counts as required.
    if (auto props = server.loadProps()) required = props->Get("texturepack-required") == "true";
    writeJSON(res, ojson{{"packs", std::move(packs)},
                         {"world", bedrockLevelName(server)},
                         {"running", server.isActive()},
                         {"required", required}});
}

void uploadBePacks(const httplib::Request& req, httplib::Response& res, Server& server,
                   const httplib::ContentReader& body) {
    if (!server.isBedrock()) {
        // The unread body is consumed before the refusal is written.
        skipBody(req, body);
        return writeErr(res, Error(kOnlyBedrock));
    }
    auto outcome = eachUpload(req, body, [&server](const std::string& fileName) {
        return PackUpload::begin(server, lastElement(fileName));
    });
    // An empty outcome is answered as no file. Failures of single files arrive in errors, beside
    // saved.
    if (!outcome) return writeErr(res, badRequest("파일이 없습니다"));
    writeJSON(res, ojson{{"saved", outcome->saved}, {"errors", outcome->errors}, {"restartNeeded", server.isActive()}});
}

void postBePackToggle(const httplib::Request& req, httplib::Response& res, Server& server) {
    if (!server.isBedrock()) return writeErr(res, Error(kOnlyBedrock));
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    // A boolean required only changes texturepack-required and ends the request; enabled and uuid
    // are then ignored.
    if (auto required = body->find("required"); required != body->end() && required->is_boolean()) {
        // The lock is held across load, change and save, the same lock applyBedrockInit uses for
        // server.properties.
        std::lock_guard lock(server.filesMutex());
        auto props = server.loadProps();
        // Without a properties file, the installation has not finished.
        if (!props) return writeErr(res, Error("서버 설치가 끝난 뒤에 바꿀 수 있습니다"));
        props->Set("texturepack-required", required->get<bool>() ? "true" : "false");
        if (auto saved = props->Save(server.propsPath()); !saved)
            return writeErr(res, wrap("server.properties를 저장하지 못했습니다: {}", saved.error()).tag(LocalFailure{}));
        return answerDone(res, server, {});
    }
    auto enabled = body->find("enabled");
    if (enabled == body->end() || !enabled->is_boolean()) return writeErr(res, badRequest("enabled 값이 필요합니다"));
    // A missing uuid is passed to toggleBedrockPack as empty text.
    answerDone(res, server, toggleBedrockPack(server, field(*body, "uuid"), enabled->get<bool>()));
}

void postBePackDelete(const httplib::Request& req, httplib::Response& res, Server& server) {
    if (!server.isBedrock()) return writeErr(res, Error(kOnlyBedrock));
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    answerDone(res, server, deleteBedrockPack(server, field(*body, "uuid")));
}

void postBePackOrder(const httplib::Request& req, httplib::Response& res, Server& server) {
    if (!server.isBedrock()) return writeErr(res, Error(kOnlyBedrock));
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    std::vector<std::string> uuids;
    if (auto list = body->find("uuids"); list != body->end() && list->is_array()) {
        // A single non-string entry rejects the whole request. A missing or non-array uuids gives
        // an empty list.
        for (const auto& u : *list) {
            if (!u.is_string()) return writeErr(res, badRequest("uuids는 글자 목록이어야 합니다"));
            uuids.push_back(u.get<std::string>());
        }
    }
    answerDone(res, server, orderBedrockPacks(server, field(*body, "type"), uuids));
}

void syncPacksBeforeStart(Server& server) {
    if (!server.isBedrock()) return;
    // A failure is only logged, in the server's error output.
    if (auto synced = syncBedrockPacks(server); !synced) server.errf("{}", synced.error().message());
}

}  // namespace bv
