/*
 * Serves, replaces and deletes the server's icon over HTTP. The GET handler sends the icon file's
 * bytes as PNG, or a plain 404. The POST handler streams its own multipart body and passes each
 * file part to setServerIcon. POST and DELETE both answer with changed(), whose restartNeeded flag
 * is true exactly when the server is active.
 */
#include "content/icon_routes.h"

#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "api/writers.h"
#include "content/server_icon.h"

namespace bv {

namespace {

using ojson = nlohmann::ordered_json;

ojson changed(const Server& server) { return ojson{{"ok", true}, {"restartNeeded", server.isActive()}}; }

}  // namespace

void getServerIcon(const httplib::Request&, httplib::Response& res, Server& server) {
    std::ifstream in(iconPath(server), std::ios::binary);
    if (!in) {
        res.status = 404;
        res.set_content("404 page not found\n", "text/plain; charset=utf-8");
        return;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps browsers from reusing an older icon after it has been replaced or deleted.
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(bytes), "image/png");
}

void postServerIcon(const httplib::Request& req, httplib::Response& res, Server& server,
                    const httplib::ContentReader& body) {
    // Tagged BadRequest. It is used both for a body that is not multipart and for a body that
    // could not be read to its end.
    const Error unreadableForm =
        Error("업로드한 양식을 읽지 못했습니다. 그림 파일을 다시 골라 넣어 주세요").tag(BadRequest{});
    if (!req.is_multipart_form_data()) {
        // The unread body is drained before the error is written.
        skipBody(req, body);
        return writeErr(res, unreadableForm);
    }
    // A part is kept in memory up to the icon's input cap; the rest of it is
    // received and dropped, as the decoder would never read it.
    std::optional<std::string> part;
    std::optional<Error> failed;
    // Hands the finished part to setServerIcon and clears it. It runs when a new part starts and
    // once after the body ends, so every file part replaces the icon in turn. After a failure, no
    // later part is collected.
    const auto apply = [&] {
        if (!part || failed) return;
        std::istringstream in(std::move(*part));
        part.reset();
        if (auto set = setServerIcon(server, in); !set) failed = set.error();
    };
    const bool complete = body(
        [&](const httplib::MultipartFormData& form) {
            apply();
            // Only parts with a filename are collected; plain form fields are received but
            // ignored.
            if (!failed && !form.filename.empty()) part.emplace();
            return true;
        },
        [&](const char* data, size_t size) {
            // Appends only up to the cap. If the part is 10 bytes short of kMaxIconInput and a
            // 100-byte chunk arrives, 10 bytes are kept and 90 dropped.
            if (part && part->size() < static_cast<std::size_t>(kMaxIconInput))
                part->append(data, std::min(size, static_cast<std::size_t>(kMaxIconInput) - part->size()));
            return true;
        });
    // Both callbacks always return true, so an incomplete read comes from the body itself. A
    // setServerIcon error from an earlier part is reported in preference to the generic form
    // error.
    if (!complete) return writeErr(res, failed ? *failed : unreadableForm);
    apply();
    if (failed) return writeErr(res, *failed);
    writeJSON(res, changed(server));
}

void deleteServerIconRoute(const httplib::Request&, httplib::Response& res, Server& server) {
    if (auto removed = deleteServerIcon(server); !removed) return writeErr(res, removed.error());
    writeJSON(res, changed(server));
}

}  // namespace bv
