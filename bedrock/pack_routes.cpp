#include "bedrock/pack_routes.h"

#include <fstream>
#include <optional>

#include <fmt/format.h>

#include "api/object_body.h"
#include "api/writers.h"
#include "bedrock/active_world.h"
#include "bedrock/packs.h"
#include "core/paths.h"
#include "core/random.h"

namespace bv {

using ojson = nlohmann::ordered_json;

namespace {

constexpr int64_t kMaxUpload = int64_t{2} << 30;
constexpr const char* kOnlyBedrock = "애드온은 베드락 서버에서만 쓸 수 있습니다";

std::string field(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void answerDone(httplib::Response& res, const Server& server, const Status& done) {
    if (!done) return writeErr(res, done.error());
    writeJSON(res, ojson{{"ok", true}, {"restartNeeded", server.isActive()}});
}

std::string lastElement(std::string name) {
    const size_t sep = name.find_last_of("/\\");
    return sep == std::string::npos ? name : name.substr(sep + 1);
}

// One uploaded archive on its way into a temporary file of the cache.
class PackUpload {
public:
    PackUpload(Server& server, std::string fileName) : server_(server), name_(std::move(fileName)) {}
    ~PackUpload() {
        out_.close();
        std::error_code ignored;
        if (!path_.empty()) fs::remove(path_, ignored);
    }

    Status begin() {
        if (!isBEArchive(name_)) return fail(fmt::format("{}: .mcaddon, .mcpack, .zip 파일만 넣을 수 있습니다", name_));
        const fs::path cache = server_.host().base() / "cache";
        std::error_code ec;
        fs::create_directories(cache, ec);
        path_ = cache / ("bepack-" + randomHex(8) + ".zip");
        out_.open(path_, std::ios::binary | std::ios::trunc);
        if (!out_) return fail(writeFailed());
        return {};
    }
    Status write(const char* data, size_t size) {
        stored_ += static_cast<int64_t>(size);
        if (stored_ > kMaxUpload) return fail(fmt::format("{}: 파일이 너무 큽니다 (2GB까지 넣을 수 있습니다)", name_));
        if (!out_.write(data, static_cast<std::streamsize>(size))) return fail(writeFailed());
        return {};
    }
    // The names of the packs installed, joined with ", ".
    Result<std::string> finish() {
        out_.close();
        if (out_.fail()) return fail(writeFailed());
        auto packs = importBedrockPack(server_, path_, name_);
        if (!packs) return fail(packs.error());
        std::string names;
        for (const auto& p : *packs) names += (names.empty() ? "" : ", ") + p.name;
        return names;
    }

private:
    Error writeFailed() const {
        return Error(fmt::format("{}: 받은 파일을 저장하지 못했습니다. 디스크에 빈 공간이 있는지 확인해 주세요", name_))
            .tag(LocalFailure{});
    }

    Server& server_;
    std::string name_;
    fs::path path_;
    std::ofstream out_;
    int64_t stored_ = 0;
};

}  // namespace

void getBePacks(const httplib::Request&, httplib::Response& res, Server& server) {
    if (!server.isBedrock()) return writeErr(res, Error(kOnlyBedrock));
    ojson packs = ojson::array();
    for (const auto& p : listBedrockPacks(server)) packs.push_back(toJson(p));
    bool required = false;
    if (auto props = server.loadProps()) required = props->Get("texturepack-required") == "true";
    writeJSON(res, ojson{{"packs", std::move(packs)},
                         {"world", bedrockLevelName(server)},
                         {"running", server.isActive()},
                         {"required", required}});
}

void uploadBePacks(const httplib::Request& req, httplib::Response& res, Server& server,
                   const httplib::ContentReader& body) {
    if (!server.isBedrock()) {
        skipBody(req, body);
        return writeErr(res, Error(kOnlyBedrock));
    }
    ojson saved = ojson::array();
    ojson errors = ojson::array();
    std::optional<PackUpload> current;
    const auto finishCurrent = [&] {
        if (!current) return;
        auto names = current->finish();
        current.reset();
        if (!names) return void(errors.push_back(names.error().message()));
        saved.push_back(*names);
    };
    if (!req.is_multipart_form_data()) {
        skipBody(req, body);
        return writeErr(res, badRequest("파일이 없습니다"));
    }
    const bool complete = body(
        [&](const httplib::MultipartFormData& part) {
            finishCurrent();
            if (part.filename.empty()) return true;
            current.emplace(server, lastElement(part.filename));
            if (auto begun = current->begin(); !begun) {
                errors.push_back(begun.error().message());
                current.reset();
            }
            return true;
        },
        [&](const char* data, size_t size) {
            if (!current) return true;
            if (auto wrote = current->write(data, size); !wrote) {
                errors.push_back(wrote.error().message());
                current.reset();
            }
            return true;
        });
    // A form cut short leaves its last file unimported.
    if (complete) finishCurrent();
    current.reset();
    writeJSON(res, ojson{{"saved", std::move(saved)}, {"errors", std::move(errors)}, {"restartNeeded", server.isActive()}});
}

void postBePackToggle(const httplib::Request& req, httplib::Response& res, Server& server) {
    if (!server.isBedrock()) return writeErr(res, Error(kOnlyBedrock));
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    if (auto required = body->find("required"); required != body->end() && required->is_boolean()) {
        std::lock_guard lock(server.filesMutex());
        auto props = server.loadProps();
        if (!props) return writeErr(res, Error("서버 설치가 끝난 뒤에 바꿀 수 있습니다"));
        props->Set("texturepack-required", required->get<bool>() ? "true" : "false");
        if (auto saved = props->Save(server.propsPath()); !saved)
            return writeErr(res, wrap("server.properties를 저장하지 못했습니다: {}", saved.error()).tag(LocalFailure{}));
        return answerDone(res, server, {});
    }
    auto enabled = body->find("enabled");
    if (enabled == body->end() || !enabled->is_boolean()) return writeErr(res, badRequest("enabled 값이 필요합니다"));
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
        for (const auto& u : *list) {
            if (!u.is_string()) return writeErr(res, badRequest("uuids는 글자 목록이어야 합니다"));
            uuids.push_back(u.get<std::string>());
        }
    }
    answerDone(res, server, orderBedrockPacks(server, field(*body, "type"), uuids));
}

void syncPacksBeforeStart(Server& server) {
    if (!server.isBedrock()) return;
    if (auto synced = syncBedrockPacks(server); !synced) server.errf("{}", synced.error().message());
}

}  // namespace bv
