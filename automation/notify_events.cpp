/*
 * Ties each NotifyEvent to its settings key and label, and builds chat messages from
 * notifications. notificationText escapes the user-given text and cuts each message to at most
 * kMaxTextChars code points. NotifySettings keeps its events as a bit mask indexed by the enum
 * value; the functions below load it from JSON, write it, apply a change to it, and present it to
 * the page. applyNotifyChange accepts a webhook only after validateWebhook passes it, and
 * maskedWebhook shows an address with its secret hidden.
 */
#include "automation/notify_events.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/settings.h"
#include "core/url.h"

namespace bv {
namespace {

// key is the name stored in settings JSON and sent by the page; label is the text shown beside it.
struct EventRow {
    NotifyEvent event;
    std::string_view key;
    std::string_view label;
};

// notifyEventFromKey returns the first row whose key matches, so keys must stay unique. Output
// order follows kNotifyEvents, not this table.
constexpr EventRow kEventRows[] = {
    {NotifyEvent::Started, "started", "서버 시작"},
    {NotifyEvent::Stopped, "stopped", "서버 정지"},
    {NotifyEvent::Crashed, "crashed", "비정상 종료"},
    {NotifyEvent::Restarted, "restarted", "종료 후 자동 재시작"},
    {NotifyEvent::GaveUp, "gaveUp", "자동 재시작 중단"},
    {NotifyEvent::BackupDone, "backupDone", "백업 완료"},
    {NotifyEvent::BackupFailed, "backupFailed", "백업 실패"},
    {NotifyEvent::PlayerJoined, "playerJoined", "플레이어 입장"},
    {NotifyEvent::PlayerLeft, "playerLeft", "플레이어 퇴장"},
};

// A linear scan over the table's rows; the fallback row is returned only for a value missing from
// the table.
const EventRow& rowOf(NotifyEvent e) {
    for (const auto& r : kEventRows)
        if (r.event == e) return r;
    return kEventRows[0];  // unreachable: every event has a row
}

// Counted in code points by cutToChars, not in bytes.
constexpr size_t kMaxTextChars = 1900;  // the chat allows 2000 per message
// Bounds the address in bytes; it is checked before any parsing.
constexpr size_t kMaxWebhookBytes = 2048;
constexpr std::string_view kZeroWidthSpace = "\u200b";

// UTF-8 continuation bytes have the form 10xxxxxx, so counting only the other bytes counts code
// points.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// One line of chat text that shows exactly what it says: markdown
// characters are escaped, line breaks and control characters become
// spaces, and an "@" cannot start a mention.
std::string plain(std::string_view s) {
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        // Each byte of a multi-byte UTF-8 character is 0x80 or above, so only ASCII is changed and
        // other scripts pass through untouched.
        if (u < 0x20 || u == 0x7f) {
            out += ' ';
        } else if (std::string_view("\\*_~`|<>[]#").find(c) != std::string_view::npos) {
            out += '\\';
            out += c;
        } else if (c == '@') {
            out += '@';
            out += kZeroWidthSpace;
        } else {
            out += c;
        }
    }
    return out;
}

// The text cut to at most `chars` code points, "…" marking a cut.
std::string cutToChars(std::string text, size_t chars) {
    // Walks the code-point starts. At the start of code point number `chars`, it keeps the text if
    // that is the last code point left. Otherwise it cuts there and adds "…", so the result never
    // has more than `chars` code points. With chars 3, "abcd" gives "ab…" and "abc" stays "abc".
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isContinuation(static_cast<unsigned char>(text[i]))) continue;
        if (seen == chars - 1) {
            // Cut only if more than one code point is left.
            size_t rest = 0;
            for (size_t j = i; j < text.size(); ++j) rest += !isContinuation(static_cast<unsigned char>(text[j]));
            if (rest <= 1) return text;
            text.resize(i);
            return text + "…";
        }
        ++seen;
    }
    return text;
}

}  // namespace

std::string_view notifyEventKey(NotifyEvent event) { return rowOf(event).key; }
std::string_view notifyEventLabel(NotifyEvent event) { return rowOf(event).label; }

// An unknown key gives nullopt. Loading skips such keys, while a change refuses them.
std::optional<NotifyEvent> notifyEventFromKey(std::string_view key) {
    for (const auto& r : kEventRows)
        if (r.key == key) return r.event;
    return std::nullopt;
}

std::string notificationText(const Notification& n) {
    // The name is escaped before the bold markers go around it, so markdown in a server name
    // cannot end the bold early.
    const std::string name = "**" + plain(n.serverName) + "**";
    const std::string detail = plain(n.detail);
    std::string text;
    switch (n.event) {
        case NotifyEvent::Started: text = fmt::format("🟢 {} 서버가 시작되었습니다.", name); break;
        case NotifyEvent::Stopped: text = fmt::format("⚪ {} 서버가 정지되었습니다.", name); break;
        case NotifyEvent::Crashed:
            // ": detail" is added only when the escaped detail is non-empty; control characters
            // have already become spaces, so such a detail is not empty.
            text = detail.empty() ? fmt::format("🔴 {} 서버가 비정상적으로 종료되었습니다.", name)
                                  : fmt::format("🔴 {} 서버가 비정상적으로 종료되었습니다: {}", name, detail);
            break;
        case NotifyEvent::Restarted:
            text = fmt::format("🟡 {} 서버가 종료된 뒤 자동으로 다시 시작되었습니다.", name);
            break;
        case NotifyEvent::GaveUp:
            text = fmt::format("⛔ {} 서버가 계속 꺼져서 자동 재시작을 멈췄습니다. 콘솔 오류를 확인해 주세요.", name);
            break;
        case NotifyEvent::BackupDone:
            text = detail.empty() ? fmt::format("💾 {} 백업을 마쳤습니다.", name)
                                  : fmt::format("💾 {} 백업을 마쳤습니다: {}", name, detail);
            break;
        case NotifyEvent::BackupFailed:
            text = detail.empty() ? fmt::format("⚠️ {} 백업에 실패했습니다.", name)
                                  : fmt::format("⚠️ {} 백업에 실패했습니다: {}", name, detail);
            break;
        // Join and leave messages use detail whether or not it is empty.
        case NotifyEvent::PlayerJoined: text = fmt::format("👋 {} 서버에 {} 님이 들어왔습니다.", name, detail); break;
        case NotifyEvent::PlayerLeft: text = fmt::format("🚪 {} 서버에서 {} 님이 나갔습니다.", name, detail); break;
    }
    // The whole message, emoji and name included, is cut to the limit.
    return cutToChars(std::move(text), kMaxTextChars);
}

// The enum value is the bit index: value 3 sets or clears 1u << 3 = 8 and leaves the other bits as
// they are.
void NotifySettings::set(NotifyEvent e, bool on) {
    const unsigned bit = 1u << static_cast<unsigned>(e);
    events = on ? (events | bit) : (events & ~bit);
}

// Every event except player joins and leaves starts switched on.
NotifySettings defaultNotifySettings() {
    NotifySettings s;
    for (NotifyEvent e : kNotifyEvents)
        s.set(e, e != NotifyEvent::PlayerJoined && e != NotifyEvent::PlayerLeft);
    return s;
}

nlohmann::ordered_json toJSON(const NotifySettings& settings) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // The webhook is left out when empty; "events" is always written, in kNotifyEvents order.
    if (!settings.webhook.empty()) out["webhook"] = settings.webhook;
    auto events = nlohmann::ordered_json::array();
    for (NotifyEvent e : kNotifyEvents)
        if (settings.wants(e)) events.push_back(notifyEventKey(e));
    out["events"] = std::move(events);
    return out;
}

NotifySettings notifySettingsFromJSON(const nlohmann::json& doc) {
    // Starting from the defaults means a non-object document, or one without an "events" array,
    // keeps the default events. A present array replaces them wholly and skips non-strings and
    // unknown keys, so [] turns every event off.
    NotifySettings s = defaultNotifySettings();
    if (!doc.is_object()) return s;
    if (auto it = doc.find("webhook"); it != doc.end() && it->is_string()) s.webhook = it->get<std::string>();
    if (auto it = doc.find("events"); it != doc.end() && it->is_array()) {
        s.events = 0;
        for (const auto& item : *it)
            if (item.is_string())
                if (auto e = notifyEventFromKey(item.get<std::string>())) s.set(*e, true);
    }
    return s;
}

nlohmann::ordered_json notifySettingsView(const NotifySettings& settings, std::string_view lastError) {
    nlohmann::ordered_json out;
    // The stored address is never sent, only its masked form; "configured" tells the page whether
    // one is set.
    out["webhook"] = settings.webhook.empty() ? std::string() : maskedWebhook(settings.webhook);
    out["configured"] = !settings.webhook.empty();
    out["events"] = toJSON(settings)["events"];
    auto all = nlohmann::ordered_json::array();
    for (NotifyEvent e : kNotifyEvents)
        all.push_back({{"key", notifyEventKey(e)}, {"label", notifyEventLabel(e)}});
    out["allEvents"] = std::move(all);
    out["lastError"] = lastError;
    return out;
}

// Works on a copy, so a refusal leaves current untouched. A key missing from change keeps its
// current value.
Result<NotifySettings> applyNotifyChange(const NotifySettings& current, const nlohmann::json& change,
                                         bool allowLoopback) {
    if (!change.is_object()) return fail(badRequest("알림 설정을 읽을 수 없습니다. 페이지를 새로 고친 뒤 다시 저장해 주세요"));
    NotifySettings next = current;
    if (auto it = change.find("webhook"); it != change.end()) {
        if (!it->is_string()) return fail(badRequest("웹훅 주소는 글자로 보내야 합니다. 페이지를 새로 고친 뒤 다시 저장해 주세요"));
        std::string address = it->get<std::string>();
        while (!address.empty() && std::isspace(static_cast<unsigned char>(address.back()))) address.pop_back();
        while (!address.empty() && std::isspace(static_cast<unsigned char>(address.front()))) address.erase(0, 1);
        if (!address.empty())
            if (auto ok = validateWebhook(address, allowLoopback); !ok) return fail(ok.error());
        next.webhook = std::move(address);
    }
    if (auto it = change.find("events"); it != change.end()) {
        if (!it->is_array()) return fail(badRequest("알림 종류 목록을 읽을 수 없습니다. 페이지를 새로 고친 뒤 다시 저장해 주세요"));
        // Unlike loading, one unknown or non-string item refuses the whole change and names that
        // item. A repeated key is harmless because set only sets the bit.
        next.events = 0;
        for (const auto& item : *it) {
            const auto e = item.is_string() ? notifyEventFromKey(item.get<std::string>()) : std::nullopt;
            if (!e)
                return fail(badRequest(fmt::format("알 수 없는 알림 종류입니다 ({}). 페이지를 새로 고친 뒤 다시 골라 주세요",
                                                   item.is_string() ? item.get<std::string>() : item.dump())));
            next.set(*e, true);
        }
    }
    return next;
}

bool loopbackWebhooksAllowed() {
    // Only the exact texts "1" and "true" enable it; "TRUE" or "yes" do not.
    const std::string v = setting(Setting::WebhookAllowLoopback);
    return v == "1" || v == "true";
}

namespace {

// "127.0.0.1:<port>" with a port from 1 to 65535.
bool isLoopbackWithPort(std::string_view host) {
    constexpr std::string_view prefix = "127.0.0.1:";
    if (!host.starts_with(prefix)) return false;
    const std::string_view port = host.substr(prefix.size());
    if (port.empty() || port.size() > 5) return false;
    int value = 0;
    for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

// The host without its port (an IPv6 literal keeps its brackets).
std::string_view hostName(std::string_view host) {
    // "[::1]:8080" gives "[::1]" and "example.com:443" gives "example.com". An unclosed '[' gives
    // an empty name, which validateWebhook reports as a missing host.
    if (host.starts_with('[')) {
        const size_t close = host.find(']');
        return close == std::string_view::npos ? std::string_view() : host.substr(0, close + 1);
    }
    return host.substr(0, host.find(':'));
}

}  // namespace

// Checks run in this order: empty, then length, then whether "://" is present, then parsing, then
// host, then scheme. The first failure picks the message.
Status validateWebhook(std::string_view address, bool allowLoopback) {
    constexpr std::string_view copyHint = "채널 설정의 웹후크에서 복사한 주소를 그대로 붙여 넣어 주세요";
    if (address.empty()) return fail(badRequest(fmt::format("웹훅 주소가 비어 있습니다. {}", copyHint)));
    if (address.size() > kMaxWebhookBytes)
        return fail(badRequest(fmt::format("웹훅 주소가 너무 깁니다. {}", copyHint)));
    const size_t sep = address.find("://");
    if (sep == std::string_view::npos)
        return fail(badRequest(fmt::format("웹훅 주소는 https://로 시작해야 합니다. {}", copyHint)));
    auto parts = parseUrl(address);
    if (!parts) {
        // parseUrl refuses blanks as well as an empty host: say which.
        const std::string_view after = address.substr(sep + 3);
        // If the text after "://" is empty or starts straight with '/', '?' or '#', the host is
        // what's missing; any other parse failure is reported as a character that is not allowed.
        if (after.empty() || after.find_first_of("/?#") == 0)
            return fail(badRequest(fmt::format("웹훅 주소에 서버 이름이 없습니다. {}", copyHint)));
        return fail(badRequest(fmt::format("웹훅 주소에 쓸 수 없는 글자(공백 등)가 있습니다. {}", copyHint)));
    }
    if (hostName(parts->host).empty())
        return fail(badRequest(fmt::format("웹훅 주소에 서버 이름이 없습니다. {}", copyHint)));
    if (parts->scheme == "https") return {};
    if (parts->scheme == "http" && allowLoopback && isLoopbackWithPort(parts->host)) return {};
    if (parts->scheme == "http")
        return fail(badRequest(fmt::format("웹훅 주소는 암호화된 https:// 주소여야 합니다. {}", copyHint)));
    return fail(badRequest(fmt::format("웹훅 주소는 https://로 시작해야 합니다. {}", copyHint)));
}

std::string maskedWebhook(std::string_view address) {
    constexpr std::string_view ellipsis = "…";
    auto parts = parseUrl(address);
    if (!parts) return std::string(ellipsis);
    std::string out = parts->scheme + "://" + parts->host;
    std::string_view path = parts->rest;
    // The query and the fragment are dropped before any masking.
    path = path.substr(0, path.find_first_of("?#"));
    // Leading route words ("api", "webhooks") are the same for everyone;
    // the first part with anything else in it starts the secret.
    while (path.starts_with('/')) {
        const size_t end = std::min(path.find('/', 1), path.size());
        const std::string_view word = path.substr(1, end - 1);
        const bool routeWord = !word.empty() && word.size() <= 16 &&
                               std::ranges::all_of(word, [](char c) {
                                   return std::isalpha(static_cast<unsigned char>(c)) || c == '-';
                               });
        if (!routeWord || end == path.size()) break;
        out += path.substr(0, end);
        path.remove_prefix(end);
    }
    while (path.starts_with('/')) path.remove_prefix(1);
    if (path.empty()) return out;
    out += "/";
    out += ellipsis;
    // A short secret gives nothing away at all.
    if (path.size() < 12) return out;
    size_t start = path.size();
    // Steps back from the end until four code-point starts have been passed, so a multi-byte
    // character at the end is never split.
    for (int chars = 0; chars < 4 && start > 0;) {
        --start;
        if (!isContinuation(static_cast<unsigned char>(path[start]))) ++chars;
    }
    out += "/";
    out += path.substr(start);
    return out;
}

}  // namespace bv
