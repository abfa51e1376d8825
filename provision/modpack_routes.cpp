/*
 * HTTP handlers for modpack search, version listing and server creation. Each one turns a failure
 * into a fixed status through writeErrAs. Search and versions pass query parameters on to
 * provision/modpack_create and answer 502 on any error. Creation by version reads a JSON object
 * body. Creation by upload streams a multipart form through readForm into a randomly named cache
 * file owned by ReceivedPack, checks the outcome in a fixed order, and then hands the file to
 * createFromMrpack.
 */
#include "provision/modpack_routes.h"

#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>
#include <type_traits>

#include <fmt/format.h>

#include "api/object_body.h"
#include "api/writers.h"
#include "core/paths.h"
#include "core/random.h"
#include "core/text.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Bytes of pack a form may store (4 GiB); anything past that is read and dropped.
constexpr int64_t kMaxUpload = int64_t{4} << 30;
// Each form field keeps at most this many bytes, and the rest is read and discarded.
constexpr size_t kMaxField = 4096;

// Errors of these routes carry one status whatever their kind.
void writeErrAs(httplib::Response& res, const Error& error, int status) {
    writeErr(res, error);
    // Set after writeErr, so it replaces whatever status writeErr chose.
    res.status = status;
}

int intOr0(std::string_view text) {
    text = trimSpace(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text must parse as an int: "12" gives 12, while "12a", an empty string or
    // an out-of-range number give 0.
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// The received pack in the cache, gone when the request ends unless a new
// server moved it into its folder.
struct ReceivedPack {
    fs::path path;
    // Runs on every exit; when the file was never created, or placePack already moved it away, the
    // removal error is ignored.
    ~ReceivedPack() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

Error storeFailed(const fs::path& path, std::string_view why) {
    return Error(fmt::format("올린 모드팩 파일을 저장하지 못했습니다 ({}: {}). 디스크에 빈 공간이 있는지, 데이터 폴더에 "
                             "쓸 수 있는지 확인해 주세요",
                             pathText(path), why))
        .tag(LocalFailure{});
}

// What the multipart form brought: the first file, stored, and the fields.
struct UploadForm {
    std::string fileName;
    bool gotFile = false;
    bool tooBig = false;
    std::optional<Error> failure;
    std::map<std::string, std::string> fields;
};

// Reads the whole form. The file is stored only when its name says .mrpack;
// anything else is refused after reading, by the caller, in the order the
// form's checks go. False when the connection broke off.
bool readForm(const httplib::ContentReader& body, const fs::path& target, UploadForm& form) {
    std::ofstream out;
    bool inFile = false;
    std::string* field = nullptr;
    int64_t stored = 0;
    const bool complete = body(
        [&](const httplib::MultipartFormData& part) {
            // Each new part ends the previous one, so data goes only to the part that just began.
            inFile = false;
            field = nullptr;
            if (part.filename.empty()) {
                // A repeated field name starts over, so the last occurrence wins.
                field = &form.fields[part.name];
                field->clear();
                return true;
            }
            // Files after the first are read and ignored.
            if (form.gotFile) return true;  // one pack per server
            form.gotFile = true;
            form.fileName = part.filename;
            // A file without the .mrpack ending is recorded but not stored; uploadModpack refuses
            // it only after the EULA check.
            if (!lowerAscii(form.fileName).ends_with(".mrpack")) return true;
            out.open(target, std::ios::binary | std::ios::trunc);
            if (!out) form.failure = storeFailed(target, "만들 수 없음");
            inFile = !form.failure;
            return true;
        },
        [&](const char* data, size_t size) {
            // The cap keeps a field at or under kMaxField, so the subtraction never goes negative;
            // a full field appends nothing.
            if (field) field->append(data, std::min(size, kMaxField - field->size()));
            if (!inFile) return true;
            // Crossing the limit stops storing but keeps reading; the partial file stays on disk
            // until ReceivedPack removes it, and the flag makes the caller refuse the upload.
            if (stored + static_cast<int64_t>(size) > kMaxUpload) {
                form.tooBig = true;
                inFile = false;
                return true;
            }
            stored += static_cast<int64_t>(size);
            // A write failure stops storing without stopping the read.
            if (!out.write(data, static_cast<std::streamsize>(size))) {
                form.failure = storeFailed(target, "쓸 수 없음");
                inFile = false;
            }
            // Every callback returns true, so the body is read to its end whatever went wrong.
            return true;
        });
    if (out.is_open()) {
        out.close();
        // Closing flushes the stream and can fail; that counts as a write failure unless an
        // earlier one is already kept.
        if (!out && !form.failure) form.failure = storeFailed(target, "쓸 수 없음");
    }
    return complete;
}

}  // namespace

void getModpackSearch(const httplib::Request& req, httplib::Response& res, const SearchTranslator& translate) {
    // A negative or unreadable offset becomes 0.
    const int offset = std::max(0, intOr0(req.get_param_value("offset")));
    auto answer = searchModpacks(req.get_param_value("q"), req.get_param_value("sort"), offset, translate);
    if (!answer) return writeErrAs(res, answer.error(), 502);
    writeJSON(res, *answer);
}

void getModpackVersions(const httplib::Request& req, httplib::Response& res) {
    auto versions = modpackVersions(req.get_param_value("project"));
    if (!versions) return writeErrAs(res, versions.error(), 502);
    ordered_json list = ordered_json::array();
    for (const auto& v : *versions) list.push_back(toJSON(v));
    writeJSON(res, list);
}

void postModpackCreate(ServerRegistrar& registry, const fs::path& dataDir, const httplib::Request& req,
                       httplib::Response& res) {
    auto body = readObjectBody(req);
    if (!body) return writeErrAs(res, body.error(), 400);
    std::string name, versionId;
    int maxRam = 0;
    bool eula = false;
    // Absent or null keys keep their defaults.
    const auto read = [&body](const char* key, auto& out) {
        const auto it = body->find(key);
        // The target type comes from the variable itself; a JSON value of the wrong type throws,
        // and the catch below answers 400.
        if (it != body->end() && !it->is_null()) out = it->template get<std::decay_t<decltype(out)>>();
    };
    try {
        read("name", name);
        read("versionId", versionId);
        read("maxRam", maxRam);
        read("eula", eula);
    } catch (const json::exception&) {
        return writeErrAs(res, badRequest("name과 versionId는 문자열, maxRam은 정수, eula는 참/거짓이어야 합니다"), 400);
    }
    auto server = createFromModrinthPack(registry, dataDir, name, versionId, maxRam, eula);
    if (!server) return writeErrAs(res, server.error(), 400);
    writeJSON(res, (*server)->summary());
}

void uploadModpack(ServerRegistrar& registry, const fs::path& dataDir, const httplib::Request& req,
                   httplib::Response& res, const httplib::ContentReader& body) {
    if (!req.is_multipart_form_data()) {
        // Each early refusal calls skipBody before answering.
        skipBody(req, body);
        return writeErrAs(res, Error("모드팩 파일이 없습니다"), 400);
    }
    const fs::path cache = dataDir / "cache";
    std::error_code ec;
    fs::create_directories(cache, ec);
    // Owns the cache path from here on: every return below removes the file unless the new server
    // took it.
    ReceivedPack received{cache / ("modpack-" + randomHex(4) + ".mrpack")};
    if (ec) {
        skipBody(req, body);
        return writeErrAs(res, storeFailed(cache, ec.message()), 500);
    }
    UploadForm form;
    // From here, checks run in a fixed order: broken connection, storage failure, no file, no
    // EULA, wrong extension, too large. A non-.mrpack upload without EULA consent therefore
    // reports the EULA.
    if (!readForm(body, received.path, form))
        return writeErrAs(res, Error("모드팩 파일을 받는 중 연결이 끊겼습니다. 다시 올려 주세요"), 400);
    if (form.failure) return writeErrAs(res, *form.failure, 500);
    if (!form.gotFile) return writeErrAs(res, Error("모드팩 파일이 없습니다"), 400);
    if (form.fields["eula"] != "true")
        return writeErrAs(res, Error("Minecraft EULA에 동의해야 서버를 만들 수 있습니다"), 400);
    if (!lowerAscii(form.fileName).ends_with(".mrpack"))
        return writeErrAs(
            res, Error("Modrinth 모드팩(.mrpack) 파일을 넣어 주세요. CurseForge 모드팩(.zip)은 지원하지 않습니다"), 400);
    if (form.tooBig)
        return writeErrAs(res, Error("모드팩 파일이 4GB보다 큽니다. Modrinth에서 받은 .mrpack 파일인지 확인해 주세요"), 400);
    // An upload has no known origin, so the ref is empty and the index supplies the title and
    // version; an unreadable maxRam becomes 0 and so the pack default.
    auto server = createFromMrpack(registry, form.fields["name"], received.path, intOr0(form.fields["maxRam"]), true, {});
    if (!server) return writeErrAs(res, server.error(), 400);
    writeJSON(res, (*server)->summary());
}

}  // namespace bv
