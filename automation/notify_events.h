// What the program tells its owner through a chat webhook: the events, their
// Korean texts, and the program-wide settings (the webhook address, which is
// a secret, and the events chosen), kept in manager.json.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace bv {

enum class NotifyEvent {
    Started,
    Stopped,
    Crashed,       // with the diagnosis line
    Restarted,     // started again after a crash
    GaveUp,        // crashed too often: no more automatic restarts
    BackupDone,
    BackupFailed,  // with the reason
    PlayerJoined,
    PlayerLeft,
};

inline constexpr std::array kNotifyEvents{
    NotifyEvent::Started,      NotifyEvent::Stopped,    NotifyEvent::Crashed,
    NotifyEvent::Restarted,    NotifyEvent::GaveUp,     NotifyEvent::BackupDone,
    NotifyEvent::BackupFailed, NotifyEvent::PlayerJoined, NotifyEvent::PlayerLeft,
};

// The stored name ("started", "backupFailed", "playerJoined", ...).
std::string_view notifyEventKey(NotifyEvent event);
std::optional<NotifyEvent> notifyEventFromKey(std::string_view key);
// The page's label for the event's check box ("서버 시작", ...).
std::string_view notifyEventLabel(NotifyEvent event);

struct Notification {
    NotifyEvent event = NotifyEvent::Started;
    std::string serverName;
    // Crashed: the diagnosis line; BackupDone: the backup's name;
    // BackupFailed: the reason; PlayerJoined/Left: the player's name.
    std::string detail;
};

// The message as the chat shows it: the server's name in bold, one short
// friendly sentence, at most 1900 characters. Names and details cannot
// format the message or mention anyone.
std::string notificationText(const Notification& n);

struct NotifySettings {
    std::string webhook;  // empty: no notifications
    unsigned events = 0;  // one bit per NotifyEvent

    bool wants(NotifyEvent e) const { return (events >> static_cast<unsigned>(e)) & 1u; }
    void set(NotifyEvent e, bool on);
    bool operator==(const NotifySettings&) const = default;
};

// Everything but the player comings and goings, which busy servers would
// turn into a flood.
NotifySettings defaultNotifySettings();

// {"webhook": "...", "events": ["started", ...]} with the events in a fixed
// order; an unset webhook is left out.
nlohmann::ordered_json toJSON(const NotifySettings& settings);
// Lenient like the rest of manager.json: values of the wrong type and
// unknown event names are skipped; no "events" key means the default set.
NotifySettings notifySettingsFromJSON(const nlohmann::json& doc);
// What the page may see: the masked address, whether one is set, the chosen
// events, every event with its label, and why the latest message did not
// go out ("" when none failed).
nlohmann::ordered_json notifySettingsView(const NotifySettings& settings, std::string_view lastError = {});

// Applies a change from the page: {"webhook"?: "...", "events"?: [...]}.
// A missing "webhook" keeps the address (the page only ever has it masked),
// "" removes it. A bad address or event name is a BadRequest in Korean.
Result<NotifySettings> applyNotifyChange(const NotifySettings& current, const nlohmann::json& change,
                                         bool allowLoopback);

// Whether a webhook may be a plain http://127.0.0.1:<port>/ address (the
// WebhookAllowLoopback setting, for tests' fake webhooks).
bool loopbackWebhooksAllowed();

// Only https:// addresses with a host; with allowLoopback also
// http://127.0.0.1:<port>/... The error never repeats the address.
Status validateWebhook(std::string_view address, bool allowLoopback);

// The address for the page and for log lines: scheme, host and the plain
// route words of the path, then "…" and the last 4 characters, e.g.
// "https://discord.com/api/webhooks/…/abcd". Never more of the secret.
std::string maskedWebhook(std::string_view address);

}  // namespace bv
