/*
 * Turns the version lists into HTTP answers. A failed lookup becomes an error tagged Upstream, and
 * a success becomes a JSON array; loader lists are first cut to kMaxLoaderOptions.
 */
#include "provision/version_routes.h"

#include "api/writers.h"
#include "provision/versions.h"

namespace bv {

namespace {

void answer(httplib::Response& res, const Result<std::vector<VersionOption>>& list) {
    if (!list) return writeErr(res, wrap("버전 목록을 가져오지 못했습니다: {}", list.error()).tag(Upstream{}));
    writeJSON(res, toJSON(*list));
}

}  // namespace

void getVersions(const httplib::Request& req, httplib::Response& res) {
    answer(res, listGameVersions(req.get_param_value("type")));
}

void getLoaders(const httplib::Request& req, httplib::Response& res) {
    auto list = listLoaderVersions(req.get_param_value("type"), req.get_param_value("mc"));
    // The cut happens before answering and keeps the front of the list, where the badged entries
    // are sorted.
    if (list && list->size() > kMaxLoaderOptions) list->resize(kMaxLoaderOptions);
    answer(res, list);
}

}  // namespace bv
