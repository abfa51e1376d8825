// The API's route table: a method and a path pattern per route, where a
// `{name}` segment matches any one path segment and hands it to the handler.
// Each subsystem registers its routes so the call site reads as a table:
//
//   router.add("POST", "/api/servers/{id}/command", postServerCommand);
//
// Matching works on the raw request path split at "/", each segment decoded
// afterwards, so "%2F" inside a name stays inside that segment. Where two
// patterns match, a literal segment beats `{name}` at the first place they
// differ. HEAD is served by the GET route.
//
// Request bodies: an ordinary route's handler finds the body in req.body,
// cut off after kMaxBodyBytes + 1 bytes (so readBody can tell it was too
// large). An upload route's handler reads the body itself, as it arrives,
// through the ContentReader (plain or multipart); whatever it leaves unread
// is skipped after it returns.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>

#include "api/writers.h"

namespace bv {

// The segments a route's `{name}` placeholders matched, already decoded.
class PathParams {
public:
    // The segment matched by `{name}`, or "" when the route has no such name.
    const std::string& get(std::string_view name) const;
    void set(std::string name, std::string value);

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// An event stream (EventSource) and a picture (<img>) are fetched by the
// browser itself, which cannot send the token as a header; only such routes
// take it from the query.
enum class RouteKind { plain, eventStream, picture };

class Router {
public:
    using Handler =
        std::function<void(const httplib::Request&, httplib::Response&, const PathParams&)>;

    using UploadHandler = std::function<void(const httplib::Request&, httplib::Response&,
                                             const PathParams&, const httplib::ContentReader&)>;

    // pattern: "/api/..." with literal segments and `{name}` segments.
    void add(std::string method, std::string pattern, Handler handler, RouteKind kind = RouteKind::plain);
    void addUpload(std::string method, std::string pattern, UploadHandler handler);

    // Runs the matching route's handler. A path no pattern matches gets 404,
    // a path that matches only under another method gets 405 (with Allow);
    // both as plain text. `body` is the request's unread body (null when
    // cpp-httplib has already read it into req.body); it is always consumed.
    void dispatch(const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader* body = nullptr) const;

    // The kind of the route the request would reach; plain when none matches.
    RouteKind kindOf(const httplib::Request& req) const;

    // Every route as (method, pattern), in registration order.
    std::vector<std::pair<std::string, std::string>> routes() const;

private:
    struct Segment {
        std::string text;  // the literal, or the placeholder's name
        bool param = false;
    };
    struct Route {
        std::string method;
        std::string pattern;
        std::vector<Segment> segments;
        Handler handler;
        UploadHandler upload;  // set instead of handler for an upload route
        RouteKind kind = RouteKind::plain;
    };

    void addRoute(Route route);
    // The route for the request, or null after writing the 404 or 405.
    const Route* find(const httplib::Request& req, httplib::Response& res, PathParams& params) const;
    // The matching route for the request's method and path, or null.
    const Route* match(const httplib::Request& req, const std::vector<std::string>& path,
                       std::set<std::string>* otherMethods) const;
    static bool matches(const Route& route, const std::vector<std::string>& path);
    static bool moreSpecific(const Route& a, const Route& b);

    std::vector<Route> routes_;
};

}  // namespace bv
