/*
 * Runs two fake D-Bus services, a tray watcher and a notification daemon, each on its own thread
 * with its own GLib main context, and lets tests inspect and drive them. BusServiceState owns the
 * connection. start spawns serve, which connects to the given bus address, exports the single
 * interface parsed from its XML, lets a subclass subscribe to signals and requests the well-known
 * name, and only then reports ready. stop queues a quit on that context and joins the thread.
 * Subclass handlers run on the service thread and record what they receive under mu, notifying
 * changed, which the test-facing wait methods sleep on. Test-side calls reuse the service's own
 * connection synchronously.
 */
#include "tests/fakes/fake_status_notifier.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace bv::test {

namespace {

// Caps every synchronous call at 5 seconds, so a peer that never answers makes the call fail
// rather than stall the test.
constexpr int kCallLimitMs = 5000;

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";

constexpr const char* kNotificationsXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg name="capabilities" type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg name="id" type="u"/><arg name="reason" type="u"/></signal>
    <signal name="ActionInvoked"><arg name="id" type="u"/><arg name="action_key" type="s"/></signal>
  </interface>
</node>)";

// Frees the error and returns its message, or "unknown" when no error was set.
std::string takeError(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown";
    g_clear_error(&error);
    return text;
}

// A synchronous call on a connection (GDBus allows it from any thread); null on failure.
GVariant* callSync(GDBusConnection* connection, const std::string& destination, const std::string& path,
                   const char* interface, const char* method, GVariant* args, const char* replyType) {
    GError* error = nullptr;
    // NO_AUTO_START keeps the bus from launching a service for the destination. A reply whose type
    // differs from replyType fails the call.
    GVariant* reply = g_dbus_connection_call_sync(connection, destination.c_str(), path.c_str(), interface,
                                                  method, args, G_VARIANT_TYPE(replyType),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallLimitMs, nullptr, &error);
    // The error detail is dropped; callers only learn of a failure through the null reply.
    if (reply == nullptr) g_clear_error(&error);
    return reply;
}

// Returns done()'s value when the wait ends, so it gives false only if the condition still fails
// at the deadline.
template <class Done>
bool waitUntil(std::mutex& mu, std::condition_variable& changed, std::chrono::milliseconds limit, Done done) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, limit, done);
}

}  // namespace

// One exported object under a well-known name, served on a thread of its own.
struct BusServiceState {
    // If the XML does not parse, a test failure is recorded and node stays null, which later makes
    // start a no-op. The loop runs on a private context rather than the global default.
    BusServiceState(const char* xml, std::string name, std::string path)
        : busName(std::move(name)), objectPath(std::move(path)) {
        GError* error = nullptr;
        node = g_dbus_node_info_new_for_xml(xml, &error);
        if (node == nullptr) ADD_FAILURE() << "interface description: " << takeError(error);
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
    }

    // stop() comes first because the service thread still uses loop and context until it is
    // joined.
    virtual ~BusServiceState() {
        stop();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
        if (node != nullptr) g_dbus_node_info_unref(node);
    }

    // The quit is posted as an idle source on the service's context, so g_main_loop_quit runs on
    // the service thread inside the loop it ends. If the loop never ran because the name was not
    // owned, serve has already returned and the join only reaps the thread.
    void stop() {
        if (thread.joinable()) {
            GSource* quit = g_idle_source_new();
            g_source_set_callback(
                quit, [](gpointer data) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(data));
                    return G_SOURCE_REMOVE;
                },
                loop, nullptr);
            g_source_attach(quit, context);
            // Once attached, the context holds its own reference, so the local one can be dropped
            // at once.
            g_source_unref(quit);
            thread.join();
        }
    }

    // Called on the service's thread.
    virtual void methodCall(const std::string& sender, const std::string& method, GVariant* params,
                            GDBusMethodInvocation* invocation) = 0;
    virtual GVariant* property(const std::string& name) = 0;
    // Runs on the service thread after the object is exported and before the name is requested, so
    // a subclass's signal subscription is in place by the time start returns.
    virtual void subscribe() {}

    // Blocks until serve sets ready, so connection and owned are settled when start returns. With
    // no parsed node, no thread is started.
    void start(const std::string& address) {
        if (node == nullptr) return;
        thread = std::thread([this, address] { serve(address); });
        std::unique_lock lock(mu);
        changed.wait(lock, [this] { return ready; });
    }

    void serve(const std::string& address) {
        // Making the private context the thread default means GDBus dispatches this connection's
        // method calls and signal callbacks through this thread's loop.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        // MESSAGE_BUS_CONNECTION makes GDBus register with the bus, giving the connection a unique
        // name, which RequestName and callers' replies depend on.
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        guint registration = 0;
        if (connection == nullptr) {
            ADD_FAILURE() << busName << ": " << takeError(error);
        } else {
            // The vtable supplies a method handler and a property getter but no setter.
            static const GDBusInterfaceVTable vtable = {&BusServiceState::onMethodCall, &BusServiceState::onGetProperty,
                                                        nullptr, {}};
            // Only the first interface in the parsed XML is exported, at objectPath, with this
            // object as the handlers' user data.
            registration = g_dbus_connection_register_object(connection, objectPath.c_str(), node->interfaces[0],
                                                             &vtable, this, nullptr, &error);
            if (registration == 0) ADD_FAILURE() << busName << ": " << takeError(error);
            subscribe();
            // DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 is "now the primary owner".
            GVariant* reply = callSync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "RequestName",
                                       g_variant_new("(su)", busName.c_str(), 4u), "(u)");
            guint32 answer = 0;
            if (reply != nullptr) {
                g_variant_get(reply, "(u)", &answer);
                g_variant_unref(reply);
            }
            // No reply, or any answer other than 1, counts as failure to take the name.
            if (answer != 1) ADD_FAILURE() << busName << ": the name could not be taken";
            // owned is true only when both the export and the name request succeeded; running()
            // reports it.
            owned = registration != 0 && answer == 1;
        }
        {
            // ready is set even after a failure, so start never waits forever.
            std::lock_guard lock(mu);
            ready = true;
        }
        changed.notify_all();
        if (connection != nullptr) {
            // The loop runs only when the service is fully up. Otherwise teardown follows straight
            // away, and running() stays false.
            if (owned) g_main_loop_run(loop);
            if (signalSubscription != 0) g_dbus_connection_signal_unsubscribe(connection, signalSubscription);
            if (registration != 0) g_dbus_connection_unregister_object(connection, registration);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context);
    }

    // Static trampolines for GDBus. They turn the user data back into this object, and a null
    // sender becomes an empty string.
    static void onMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                             GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<BusServiceState*>(data)->methodCall(sender != nullptr ? sender : "", method, params,
                                                        invocation);
    }

    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError**, gpointer data) {
        return static_cast<BusServiceState*>(data)->property(name);
    }

    std::string busName;
    std::string objectPath;
    GDBusNodeInfo* node = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;  // set on the thread before `ready`
    guint signalSubscription = 0;
    std::thread thread;
    bool owned = false;

    // mu guards ready and the subclasses' recorded vectors; changed wakes start and every wait
    // method.
    mutable std::mutex mu;
    mutable std::condition_variable changed;
    bool ready = false;
};

namespace {

// Registrations are recorded in items and item signals in heard. hostRegistered is fixed at
// construction and only answers the property.
struct WatcherState final : BusServiceState {
    explicit WatcherState(bool host)
        : BusServiceState(kWatcherXml, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher"),
          hostRegistered(host) {}

    void methodCall(const std::string& sender, const std::string& method, GVariant* params,
                    GDBusMethodInvocation* invocation) override {
        const gchar* service = nullptr;
        // Both watcher methods take one string, so it is unpacked before the method is checked.
        // RegisterStatusNotifierHost is accepted with an empty reply and not recorded.
        g_variant_get(params, "(&s)", &service);
        if (method == "RegisterStatusNotifierItem") {
            // An item names either its object path (on the caller's
            // connection) or a bus name with the usual path.
            FakeStatusNotifierWatcher::Item item{sender, service};
            // A service beginning with '/' is a path on the caller's connection, e.g. sender
            // ":1.42" with "/Tray" gives {":1.42", "/Tray"}. Anything else, unique names included,
            // is a bus name paired with "/StatusNotifierItem".
            if (service[0] != '/') item = {service, "/StatusNotifierItem"};
            {
                std::lock_guard lock(mu);
                items.push_back(item);
            }
            changed.notify_all();
            // Broadcasts the registration with bus name and path joined, e.g.
            // ":1.42/StatusNotifierItem".
            g_dbus_connection_emit_signal(connection, nullptr, objectPath.c_str(), "org.kde.StatusNotifierWatcher",
                                          "StatusNotifierItemRegistered",
                                          g_variant_new("(s)", (item.busName + item.path).c_str()), nullptr);
        }
        // The reply goes out after the item is recorded, so once the caller's call returns,
        // waitForItem can already see it.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Any property name other than the two handled ones gets the registered-items list, each entry
    // bus name and path joined as in the signal.
    GVariant* property(const std::string& name) override {
        std::lock_guard lock(mu);
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(hostRegistered);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        for (const auto& item : items) g_variant_builder_add(&names, "s", (item.busName + item.path).c_str());
        return g_variant_builder_end(&names);
    }

    void subscribe() override {
        // Matches every signal of the item interface from any sender and path seen on this
        // connection; each is recorded in heard.
        signalSubscription = g_dbus_connection_signal_subscribe(
            connection, nullptr, "org.kde.StatusNotifierItem", nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            &WatcherState::onItemSignal, this, nullptr);
    }

    static void onItemSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                             GVariant* params, gpointer data) {
        auto* self = static_cast<WatcherState*>(data);
        std::string argument;
        // Only a first argument of string type is kept; otherwise the signal is recorded with an
        // empty argument.
        if (g_variant_n_children(params) > 0) {
            GVariant* first = g_variant_get_child_value(params, 0);
            if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING)) argument = g_variant_get_string(first, nullptr);
            g_variant_unref(first);
        }
        {
            std::lock_guard lock(self->mu);
            self->heard.push_back({member, argument});
        }
        self->changed.notify_all();
    }

    const bool hostRegistered;
    std::vector<FakeStatusNotifierWatcher::Item> items;
    std::vector<FakeStatusNotifierWatcher::Signal> heard;
};

// Records each Notify call. Every other method either returns fixed server details or an empty
// reply.
struct NotificationsState final : BusServiceState {
    NotificationsState()
        : BusServiceState(kNotificationsXml, "org.freedesktop.Notifications", "/org/freedesktop/Notifications") {}

    void methodCall(const std::string&, const std::string& method, GVariant* params,
                    GDBusMethodInvocation* invocation) override {
        if (method == "Notify") {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            gint32 expire = 0;
            // Actions and hints are skipped by passing null for their slots; replaces is read
            // along with the rest.
            g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr,
                          nullptr, &expire);
            guint32 id = 0;
            {
                std::lock_guard lock(mu);
                notifications.push_back({app, icon, summary, body, expire});
                // The returned id equals the count of notifications received, so ids start at 1,
                // e.g. the third Notify call gets id 3.
                id = static_cast<guint32>(notifications.size());
            }
            changed.notify_all();
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else if (method == "GetCapabilities") {
            // Advertises body text as the only capability.
            const gchar* capabilities[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        } else if (method == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
        } else {
            // CloseNotification and any other method get an empty reply.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GVariant* property(const std::string&) override { return nullptr; }

    std::vector<FakeNotifications::Notification> notifications;
};

// The cast holds because each owning class builds its state_ as the matching subclass.
WatcherState& watcher(const std::unique_ptr<BusServiceState>& state) {
    return static_cast<WatcherState&>(*state);
}

NotificationsState& notificationsOf(const std::unique_ptr<BusServiceState>& state) {
    return static_cast<NotificationsState&>(*state);
}

// Reads one property through the standard Properties interface. A failed call gives nullopt, and
// so does a value that is neither a string nor an object path.
std::optional<std::string> propertyText(GDBusConnection* connection, const FakeStatusNotifierWatcher::Item& item,
                                        const char* interface, const std::string& name) {
    GVariant* reply = callSync(connection, item.busName, item.path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", interface, name.c_str()), "(v)");
    if (reply == nullptr) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<std::string> text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
}

}  // namespace

// ------------------------------------------------------------------ watcher

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(const std::string& busAddress, bool hostRegistered)
    : state_(std::make_unique<WatcherState>(hostRegistered)) {
    // Returns only after the service thread has connected and either taken the name or failed.
    state_->start(busAddress);
}

// Stops the thread here, while the owning object is still whole.
FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() { state_->stop(); }

bool FakeStatusNotifierWatcher::running() const { return state_->owned; }

std::optional<FakeStatusNotifierWatcher::Item> FakeStatusNotifierWatcher::waitForItem(
    std::chrono::milliseconds limit) const {
    auto& w = watcher(state_);
    // After the wait, the earliest registered item is returned, even when several have registered.
    if (!waitUntil(w.mu, w.changed, limit, [&] { return !w.items.empty(); })) return std::nullopt;
    std::lock_guard lock(w.mu);
    return w.items.front();
}

std::vector<FakeStatusNotifierWatcher::Signal> FakeStatusNotifierWatcher::signalsHeard() const {
    auto& w = watcher(state_);
    std::lock_guard lock(w.mu);
    return w.heard;
}

std::size_t FakeStatusNotifierWatcher::countSignals(const std::string& member) const {
    std::size_t count = 0;
    // Counts over a copy taken under the lock, so later signals do not change the count partway
    // through.
    for (const auto& signal : signalsHeard()) count += signal.member == member ? 1 : 0;
    return count;
}

bool FakeStatusNotifierWatcher::waitForSignals(const std::string& member, std::size_t count,
                                               std::chrono::milliseconds limit) const {
    auto& w = watcher(state_);
    // Counts in the predicate under the lock, so each wake rechecks against the current heard
    // list.
    return waitUntil(w.mu, w.changed, limit, [&] {
        std::size_t seen = 0;
        for (const auto& signal : w.heard) seen += signal.member == member ? 1 : 0;
        return seen >= count;
    });
}

std::optional<std::string> FakeStatusNotifierWatcher::itemProperty(const Item& item, const std::string& name) const {
    // Calls go out on the watcher's own connection, so the item sees the watcher's unique name as
    // the caller.
    return propertyText(state_->connection, item, "org.kde.StatusNotifierItem", name);
}

bool FakeStatusNotifierWatcher::secondaryActivate(const Item& item) const {
    GVariant* reply = callSync(state_->connection, item.busName, item.path, "org.kde.StatusNotifierItem",
                               "SecondaryActivate", g_variant_new("(ii)", 0, 0), "()");
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

std::optional<std::vector<FakeStatusNotifierWatcher::MenuEntry>> FakeStatusNotifierWatcher::menu(
    const Item& item) const {
    // The menu object path comes from the item's Menu property. GetLayout from parent 0 with depth
    // -1 and no property filter asks for the whole tree, but only the root's direct children are
    // read below.
    const auto path = itemProperty(item, "Menu");
    if (!path) return std::nullopt;
    const gchar* none[] = {nullptr};
    GVariant* reply = callSync(state_->connection, item.busName, *path, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii^as)", 0, -1, none), "(u(ia{sv}av))");
    if (reply == nullptr) return std::nullopt;
    GVariant* root = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    std::vector<MenuEntry> entries;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        MenuEntry entry;
        GVariant* properties = nullptr;
        // Each child is a variant wrapping (id, properties, children); nested children are
        // skipped. Keys missing from the properties leave MenuEntry's defaults in place.
        g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
        const gchar* text = nullptr;
        if (g_variant_lookup(properties, "type", "&s", &text)) entry.type = text;
        if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
        gboolean flag = TRUE;
        if (g_variant_lookup(properties, "enabled", "b", &flag)) entry.enabled = flag;
        if (g_variant_lookup(properties, "visible", "b", &flag)) entry.visible = flag;
        entries.push_back(entry);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return entries;
}

bool FakeStatusNotifierWatcher::clickMenu(const Item& item, int id) const {
    const auto path = itemProperty(item, "Menu");
    if (!path) return false;
    // Sends a "clicked" event to entry id with empty string data and timestamp 0.
    GVariant* reply = callSync(state_->connection, item.busName, *path, "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u), "()");
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

// ------------------------------------------------------------ notifications

FakeNotifications::FakeNotifications(const std::string& busAddress)
    : state_(std::make_unique<NotificationsState>()) {
    state_->start(busAddress);
}

FakeNotifications::~FakeNotifications() { state_->stop(); }

bool FakeNotifications::running() const { return state_->owned; }

std::vector<FakeNotifications::Notification> FakeNotifications::received() const {
    auto& n = notificationsOf(state_);
    std::lock_guard lock(n.mu);
    return n.notifications;
}

bool FakeNotifications::waitFor(std::size_t count, std::chrono::milliseconds limit) const {
    auto& n = notificationsOf(state_);
    return waitUntil(n.mu, n.changed, limit, [&] { return n.notifications.size() >= count; });
}

// Makes a GetServerInformation round trip over the session bus, not busAddress. It gives true only
// when the fake answers there.
bool FakeNotifications::settle() const {
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (session == nullptr) return false;
    // Without this, the shared session connection closing would end the test process.
    g_dbus_connection_set_exit_on_close(session, FALSE);
    GVariant* reply = callSync(session, state_->busName, state_->objectPath, "org.freedesktop.Notifications",
                               "GetServerInformation", nullptr, "(ssss)");
    g_object_unref(session);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace bv::test
