// The desktop's side of a notification-area icon, on a private bus: a
// StatusNotifier watcher that also plays the host (reads the items, drives
// their menus over dbusmenu, hears their signals), and a notification
// server. Each has its own bus connection, served on a thread of its own.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bv::test {

struct BusServiceState;

class FakeStatusNotifierWatcher {
public:
    // hostRegistered: what IsStatusNotifierHostRegistered answers.
    FakeStatusNotifierWatcher(const std::string& busAddress, bool hostRegistered);
    ~FakeStatusNotifierWatcher();
    FakeStatusNotifierWatcher(const FakeStatusNotifierWatcher&) = delete;
    FakeStatusNotifierWatcher& operator=(const FakeStatusNotifierWatcher&) = delete;

    bool running() const;

    struct Item {
        std::string busName;
        std::string path;
    };
    // The first item registered, waiting for it up to the limit.
    std::optional<Item> waitForItem(std::chrono::milliseconds limit) const;

    // The item's signals heard so far (member names, in order), and the
    // first string argument of each ("" when it has none).
    struct Signal {
        std::string member;
        std::string argument;
    };
    std::vector<Signal> signalsHeard() const;
    std::size_t countSignals(const std::string& member) const;
    bool waitForSignals(const std::string& member, std::size_t count, std::chrono::milliseconds limit) const;

    // A string property of the item's org.kde.StatusNotifierItem interface;
    // none when the item does not answer.
    std::optional<std::string> itemProperty(const Item& item, const std::string& name) const;
    // SecondaryActivate(0, 0) on the item (a middle click); whether it answered.
    bool secondaryActivate(const Item& item) const;

    // The item's menu over com.canonical.dbusmenu (path from its Menu
    // property): the top level's entries in order; none when unreadable.
    struct MenuEntry {
        int id = 0;
        std::string type;  // "" for a normal item, "separator"
        std::string label;
        bool enabled = true;
        bool visible = true;
    };
    std::optional<std::vector<MenuEntry>> menu(const Item& item) const;
    // Event(id, "clicked") on the menu; whether it answered.
    bool clickMenu(const Item& item, int id) const;

private:
    std::unique_ptr<BusServiceState> state_;
};

class FakeNotifications {
public:
    explicit FakeNotifications(const std::string& busAddress);
    ~FakeNotifications();
    FakeNotifications(const FakeNotifications&) = delete;
    FakeNotifications& operator=(const FakeNotifications&) = delete;

    bool running() const;

    struct Notification {
        std::string appName;
        std::string appIcon;
        std::string summary;
        std::string body;
        int expireTimeout = 0;
    };
    std::vector<Notification> received() const;
    bool waitFor(std::size_t count, std::chrono::milliseconds limit) const;
    // Asks this server something through this process's own session bus
    // connection (the one code under test sends its notifications on):
    // once answered, every notification sent on it before has been handled.
    bool settle() const;

private:
    std::unique_ptr<BusServiceState> state_;
};

}  // namespace bv::test
