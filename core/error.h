// Errors are values: a Korean sentence for the user, an optional cause, and
// kind tags that callers further up can look for through the cause chain.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace bv {

// An answer other than 200 from an outside web service.
struct HttpStatus {
    int code = 0;
    std::string url;
};
// Asked-for game version does not exist for the chosen server type.
struct NoVersion {};
// Refused because the server is running.
struct ServerRunning {};
// A network failure that was a time-out (connect, headers, whole exchange or stall).
struct Timeout {};
// Kinds that decide how the local API answers (api/writers.h, httpStatusFor).
// The request itself is malformed.
struct BadRequest {};
// What the request names does not exist.
struct NotFound {};
// A feature this version does not have yet.
struct NotBuilt {};
// The token or one-time code is missing, wrong or spent.
struct Unauthorized {};
// Our own files or folders failed us (disk full, permissions, unreadable).
struct LocalFailure {};
// An outside service failed or could not be reached; HttpStatus and Timeout count too.
struct Upstream {};

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    const Error* cause() const { return cause_.get(); }

    // Marks this error with a kind; returns itself so it can be chained.
    template <class Tag>
    Error& tag(Tag t) & {
        tags_.emplace_back(std::move(t));
        return *this;
    }
    template <class Tag>
    Error&& tag(Tag t) && {
        tags_.emplace_back(std::move(t));
        return std::move(*this);
    }

    Error& causedBy(Error cause) & {
        cause_ = std::make_shared<const Error>(std::move(cause));
        return *this;
    }
    Error&& causedBy(Error cause) && {
        cause_ = std::make_shared<const Error>(std::move(cause));
        return std::move(*this);
    }

    // The tag of this kind on this error itself (not its causes), or null.
    template <class Tag>
    const Tag* ownTag() const {
        for (const auto& t : tags_)
            if (const Tag* p = std::any_cast<Tag>(&t)) return p;
        return nullptr;
    }

private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
    std::vector<std::any> tags_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

// The first tag of this kind along the cause chain, or null.
template <class Tag>
const Tag* find(const Error& e) {
    for (const Error* p = &e; p; p = p->cause())
        if (const Tag* t = p->ownTag<Tag>()) return t;
    return nullptr;
}

template <class Tag>
bool has(const Error& e) {
    return find<Tag>(e) != nullptr;
}

// New error whose text is `format` with the cause's text in its one "{}",
// keeping the cause so its kind can still be found.
inline Error wrap(fmt::format_string<const std::string&> format, Error cause) {
    std::string text = fmt::format(format, cause.message());
    return Error(std::move(text)).causedBy(std::move(cause));
}

// What a route of a feature this version does not have yet answers.
inline Error notBuiltYet() { return Error("아직 준비되지 않은 기능입니다").tag(NotBuilt{}); }

// "잘못된 요청: <why>", of kind BadRequest.
inline Error badRequest(std::string why) {
    return wrap("잘못된 요청: {}", Error(std::move(why))).tag(BadRequest{});
}

}  // namespace bv
