/*
 * Handles the Java dialog's delete action: it validates the body's major, refuses when the in-use
 * callback reports an active server on that major, removes that major's runtime folder and answers
 * with the refreshed list of installed runtimes.
 */
#include "provision/java_routes.h"

#include <climits>

#include <fmt/format.h>

#include "api/object_body.h"
#include "api/writers.h"
#include "platform/platform.h"
#include "provision/java_runtimes.h"

namespace bv {

void postJavaDelete(const std::filesystem::path& base, const JavaInUse& inUseByActiveServer,
                    const httplib::Request& req, httplib::Response& res) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    const auto major = body->find("major");
    // The range is checked on the 64-bit value before get<int>, so a number outside int gets a 400
    // and cannot wrap into a different major.
    if (major == body->end() || !major->is_number_integer() || major->get<int64_t>() < INT_MIN ||
        major->get<int64_t>() > INT_MAX)
        return writeErr(res, badRequest("major 숫자가 필요합니다"));
    const int version = major->get<int>();
    // An empty callback means that no server counts as using the runtime.
    if (inUseByActiveServer && inUseByActiveServer(version))
        return writeErr(res, Error(fmt::format("Java {}를 쓰는 서버가 실행 중입니다", version)));
    std::error_code ec;
    platform::removeAll(javaDir(base, version), ec);
    if (ec)
        return writeErr(res, Error(fmt::format("Java {} 폴더를 지우지 못했습니다 ({}). 이 Java를 쓰는 프로그램을 닫고 "
                                               "다시 시도해 주세요",
                                               version, ec.message()))
                                 .tag(LocalFailure{}));
    writeJSON(res, nlohmann::ordered_json{{"ok", true}, {"java", toJSON(installedJava(base))}});
}

}  // namespace bv
