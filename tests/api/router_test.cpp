/*
 * Checks the HTTP router through its public calls. A fixture registers seven routes whose handlers
 * echo their own name and the parameters they captured. It then dispatches hand-built requests and
 * compares the response body, status and headers. Matching cases cover query strings, HEAD
 * reaching a GET handler, percent-decoding of a captured segment and a literal segment winning
 * over a placeholder. Failure cases expect 404 when no pattern fits the path and 405 with an Allow
 * list when only the method is wrong; routes() must keep registration order, and an upload route
 * must read an in-memory body through its reader.
 */
#include "api/router.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

// Builds a request the way the server would hand it over. target keeps the query string, while
// path drops everything from the first '?'. With no '?', find returns npos and substr keeps the
// whole target.
httplib::Request request(std::string method, std::string target) {
    httplib::Request req;
    req.method = std::move(method);
    req.target = target;
    req.path = target.substr(0, target.find('?'));
    return req;
}

// Every handler answers with its own name and the parameters it got.
Router::Handler named(std::string name) {
    // Captures name by value so the handler can outlive this call. Only the three keys used by the
    // fixture's patterns are echoed, and an empty value counts as absent, so "/api/state" answers
    // just "state".
    return [name](const httplib::Request&, httplib::Response& res, const PathParams& p) {
        std::string text = name;
        for (const char* key : {"id", "op", "action"})
            if (!p.get(key).empty()) text += std::string(" ") + key + "=" + p.get(key);
        res.set_content(text, "text/plain");
    };
}

class RouterTest : public ::testing::Test {
protected:
    // Registration order feeds routes(), where index 4 must be the action route. The literal
    // upload-special route is added after the {op} pattern, so the matching test shows the literal
    // route wins even when registered later.
    RouterTest() {
        router.add("GET", "/api/state", named("state"));
        router.add("POST", "/api/servers/order", named("order"));
        router.add("GET", "/api/servers/{id}", named("detail"));
        router.add("DELETE", "/api/servers/{id}", named("delete"));
        router.add("POST", "/api/servers/{id}/action/{action}", named("action"));
        router.add("POST", "/api/servers/{id}/worlds/{op}", named("worlds"));
        router.add("POST", "/api/servers/{id}/worlds/upload-special", named("literal"));
    }

    // Dispatches straight to the router with no server. The response starts default-constructed,
    // so status and header checks see only what dispatch set.
    httplib::Response run(std::string method, std::string target) {
        httplib::Response res;
        router.dispatch(request(std::move(method), std::move(target)), res);
        return res;
    }

    Router router;
};

TEST_F(RouterTest, MatchesPatternsAndHandsOverNamedSegments) {
    struct Case { const char* method; const char* target; const char* body; };
    // HEAD is expected to reach the GET handler. GET /api/servers/order falls to {id} because the
    // order route is POST-only. The encoded case expects decoding after the path is split, so %2F
    // becomes a slash inside id rather than a separator.
    const Case cases[] = {
        {"GET", "/api/state", "state"},
        {"GET", "/api/state?t=abc", "state"},
        {"HEAD", "/api/state", "state"},
        {"POST", "/api/servers/order", "order"},
        {"GET", "/api/servers/s-1", "detail id=s-1"},
        {"GET", "/api/servers/order", "detail id=order"},
        {"DELETE", "/api/servers/s-1", "delete id=s-1"},
        {"POST", "/api/servers/s1/action/start", "action id=s1 action=start"},
        {"POST", "/api/servers/s1/worlds/activate", "worlds id=s1 op=activate"},
        {"POST", "/api/servers/s1/worlds/upload-special", "literal id=s1"},
        {"GET", "/api/servers/%ED%95%9C%2Fx", "detail id=한/x"},
    };
    for (const auto& c : cases) {
        auto res = run(c.method, c.target);
        EXPECT_EQ(res.body, c.body) << c.method << " " << c.target;
    }
}

TEST_F(RouterTest, UnknownPathIs404AndWrongMethodIs405) {
    struct Case { const char* method; const char* target; int status; const char* allow; };
    // Empty, doubled or trailing slashes must match nothing rather than yield an empty {id}. Allow
    // must list every method registered for the path, sorted and comma-separated: for
    // /api/servers/{id} that is DELETE and GET. An empty allow value means no Allow header was
    // sent.
    const Case cases[] = {
        {"GET", "/api/nothing", 404, ""},
        {"GET", "/api/servers", 404, ""},
        {"GET", "/api/servers/", 404, ""},
        {"GET", "/api/servers//x", 404, ""},
        {"GET", "/api/state/", 404, ""},
        {"POST", "/api/state", 405, "GET"},
        {"PUT", "/api/servers/s1", 405, "DELETE, GET"},
        {"GET", "/api/servers/s1/action/start", 405, "POST"},
    };
    for (const auto& c : cases) {
        auto res = run(c.method, c.target);
        EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
        // Even error responses must carry a non-empty plain-text body with an explicit UTF-8
        // charset.
        EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(res.get_header_value("Allow"), c.allow);
        EXPECT_FALSE(res.body.empty());
    }
}

TEST_F(RouterTest, ListsEveryRouteInOrder) {
    auto routes = router.routes();
    // Seven add calls in the fixture, each reported as method and pattern text with placeholders
    // left unexpanded.
    ASSERT_EQ(routes.size(), 7u);
    EXPECT_EQ(routes[0], (std::pair<std::string, std::string>{"GET", "/api/state"}));
    EXPECT_EQ(routes[4], (std::pair<std::string, std::string>{"POST", "/api/servers/{id}/action/{action}"}));
}

TEST(RouterUpload, UploadHandlerReadsAnInMemoryBody) {
    Router router;
    // addUpload hands the handler a ContentReader instead of a filled body. This checks that a
    // request already holding its body in memory is still fed through the reader's callback.
    router.addUpload("POST", "/api/servers/{id}/icon",
                     [](const httplib::Request&, httplib::Response& res, const PathParams& p,
                        const httplib::ContentReader& body) {
                         std::string got;
                         // Returning true lets the reader continue, and appending each piece means
                         // a body delivered in several chunks still arrives whole.
                         body([&](const char* d, size_t n) {
                             got.append(d, n);
                             return true;
                         });
                         res.set_content(p.get("id") + ":" + got, "text/plain");
                     });
    auto req = request("POST", "/api/servers/a/icon");
    req.body = "PNG";
    httplib::Response res;
    router.dispatch(req, res);
    EXPECT_EQ(res.body, "a:PNG");
}

}  // namespace
}  // namespace bv
