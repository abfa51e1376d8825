/*
 * Turns a POST body into a created server: the body must be a JSON object, it is read into a
 * request, and the request is created and registered; the first step that fails answers with its
 * error.
 */
#include "provision/create_routes.h"

#include "api/object_body.h"
#include "api/writers.h"
#include "provision/create.h"

namespace bv {

void postServers(ServerRegistrar& registry, const httplib::Request& req, httplib::Response& res) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    auto request = createRequestFromJSON(*body);
    if (!request) return writeErr(res, request.error());
    auto server = createServer(registry, std::move(*request));
    if (!server) return writeErr(res, server.error());
    writeJSON(res, (*server)->summary());
}

}  // namespace bv
