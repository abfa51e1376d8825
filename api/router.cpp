/*
 * Matches each request against a table of method-and-pattern routes and runs the chosen handler,
 * answering 404 or 405 itself when nothing fits. Patterns are split into segments once, when
 * addRoute registers them, and each request's raw path is split the same way by requestSegments.
 * dispatch calls find, which calls match to pick the most specific route for the method and to
 * collect the other methods that fit the path, then copies placeholder values into PathParams.
 * Upload routes get the unread body through a reader that records whether it was used, and
 * ordinary routes get it copied into req.body first; either way a body left unread is drained by
 * skipBody.
 */
#include "api/router.h"

#include <set>

namespace bv {

namespace {

// Drops one leading slash, then cuts at every slash and keeps empty pieces: "/api/x/" gives "api",
// "x", "", and "" gives one empty segment. A trailing slash therefore adds a segment that no
// shorter pattern matches.
std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> out;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (true) {
        std::size_t slash = path.find('/');
        out.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

// The path as the client sent it: the request target without its query.
std::string_view rawPath(const httplib::Request& req) {
    // Uses the target when there is one and falls back to req.path; cutting at '?' drops the
    // query.
    std::string_view target = req.target.empty() ? std::string_view(req.path) : req.target;
    return target.substr(0, target.find('?'));
}

std::vector<std::string> requestSegments(const httplib::Request& req) {
    std::vector<std::string> segments = splitPath(rawPath(req));
    // Only segments containing '%' go through the decoder, and decoding after the split turns
    // "a%2Fb" into the single segment "a/b".
    for (auto& s : segments)
        if (s.find('%') != std::string::npos) s = httplib::detail::decode_url(s, false);
    return segments;
}

// A reader over a body that is already in memory, for requests cpp-httplib
// read whole (methods without a streaming variant, and tests).
httplib::ContentReader bodyAlreadyRead(const httplib::Request& req) {
    // The plain reader hands the whole stored body to the receiver in one call and succeeds
    // without calling it when the body is empty; the multipart reader always fails. It captures
    // req by reference, so it must not outlive the request.
    return httplib::ContentReader(
        [&req](httplib::ContentReceiver receiver) {
            return req.body.empty() || receiver(req.body.data(), req.body.size());
        },
        [](httplib::MultipartContentHeader, httplib::ContentReceiver) { return false; });
}

}  // namespace

const std::string& PathParams::get(std::string_view name) const {
    // A static empty string lets get return a reference on a miss.
    static const std::string none;
    // The first pair with the name wins, so a later set of the same name is never seen.
    for (const auto& [key, value] : items_)
        if (key == name) return value;
    return none;
}

void PathParams::set(std::string name, std::string value) {
    items_.emplace_back(std::move(name), std::move(value));
}

void Router::add(std::string method, std::string pattern, Handler handler, RouteKind kind) {
    addRoute({std::move(method), std::move(pattern), {}, std::move(handler), {}, kind});
}

void Router::addUpload(std::string method, std::string pattern, UploadHandler handler) {
    // No handler and the default plain kind: dispatch tells an upload route apart by its non-empty
    // upload member.
    addRoute({std::move(method), std::move(pattern), {}, {}, std::move(handler)});
}

void Router::addRoute(Route route) {
    for (auto& text : splitPath(route.pattern)) {
        // A placeholder needs both braces and at least two characters: "{}" becomes a placeholder
        // with an empty name, while "{x" stays a literal.
        bool param = text.size() >= 2 && text.front() == '{' && text.back() == '}';
        if (param) text = text.substr(1, text.size() - 2);
        route.segments.push_back({std::move(text), param});
    }
    routes_.push_back(std::move(route));
}

bool Router::matches(const Route& route, const std::vector<std::string>& path) {
    // Equal counts mean a placeholder always takes exactly one segment.
    if (route.segments.size() != path.size()) return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const Segment& s = route.segments[i];
        // A placeholder refuses an empty segment, so "/api/servers//command" does not match
        // "/api/servers/{id}/command".
        if (s.param ? path[i].empty() : s.text != path[i]) return false;
    }
    return true;
}

bool Router::moreSpecific(const Route& a, const Route& b) {
    for (std::size_t i = 0; i < a.segments.size() && i < b.segments.size(); ++i)
        if (a.segments[i].param != b.segments[i].param) return !a.segments[i].param;
    // Routes of the same shape are not more specific than each other, so match keeps the one
    // registered first.
    return false;
}

const Router::Route* Router::match(const httplib::Request& req, const std::vector<std::string>& path,
                                   std::set<std::string>* otherMethods) const {
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    const Route* best = nullptr;
    for (const Route& route : routes_) {
        if (!matches(route, path)) continue;
        if (route.method != method) {
            // A route whose path fits but whose method differs only feeds the Allow list; kindOf
            // passes null because it needs no list.
            if (otherMethods) otherMethods->insert(route.method);
            continue;
        }
        if (!best || moreSpecific(route, *best)) best = &route;
    }
    return best;
}

RouteKind Router::kindOf(const httplib::Request& req) const {
    const Route* route = match(req, requestSegments(req), nullptr);
    return route ? route->kind : RouteKind::plain;
}

const Router::Route* Router::find(const httplib::Request& req, httplib::Response& res,
                                  PathParams& params) const {
    const std::vector<std::string> path = requestSegments(req);
    std::set<std::string> allowed;
    if (const Route* best = match(req, path, &allowed)) {
        // matches required equal lengths, so segments[i] and path[i] line up for every i.
        for (std::size_t i = 0; i < path.size(); ++i)
            if (best->segments[i].param) params.set(best->segments[i].text, path[i]);
        return best;
    }
    // An empty set means no route's path fit under any method.
    if (allowed.empty()) {
        res.status = 404;
        res.set_content("404 page not found\n", "text/plain; charset=utf-8");
        return nullptr;
    }
    std::string allow;
    // std::set keeps the methods sorted and free of duplicates, e.g. "DELETE, GET".
    for (const auto& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
    res.status = 405;
    res.set_header("Allow", allow);
    res.set_content("Method Not Allowed\n", "text/plain; charset=utf-8");
    return nullptr;
}

void Router::dispatch(const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader* body) const {
    PathParams params;
    const Route* route = find(req, res, params);
    if (!route) {
        // The body of a refused request is still drained so the connection can carry the next
        // request.
        if (body) skipBody(req, *body);
        return;
    }
    if (route->upload) {
        if (body) {
            bool used = false;
            httplib::ContentReader tracked(
                [&](httplib::ContentReceiver receiver) {
                    used = true;
                    return (*body)(std::move(receiver));
                },
                [&](httplib::MultipartContentHeader header, httplib::ContentReceiver receiver) {
                    used = true;
                    return (*body)(std::move(header), std::move(receiver));
                });
            route->upload(req, res, params, tracked);
            // Covers a handler that returned without calling either form of the reader.
            if (!used) skipBody(req, *body);
        } else {
            route->upload(req, res, params, bodyAlreadyRead(req));
        }
        return;
    }
    if (body) {
        // cpp-httplib passes its own (mutable) request as const; filling in
        // the body here lets ordinary handlers read req.body as usual.
        auto& mutableReq = const_cast<httplib::Request&>(req);
        // receiveBody counts its limit from what is already in the string, so the body starts
        // empty.
        mutableReq.body.clear();
        receiveBody(req, *body, mutableReq.body, kMaxBodyBytes + 1);
    }
    route->handler(req, res, params);
}

std::vector<std::pair<std::string, std::string>> Router::routes() const {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(routes_.size());
    for (const auto& r : routes_) out.emplace_back(r.method, r.pattern);
    return out;
}

}  // namespace bv
