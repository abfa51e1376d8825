/*
 * Fakes logind on a given D-Bus bus: the constructor connects, registers a Manager object and a
 * session object on a private GMainContext, starts a thread that iterates that context, and only
 * then requests the well-known name. Incoming calls run on that thread through State, while the
 * test-facing methods run on the test's thread, so State's mutex guards the inhibitions, lock
 * descriptors and session Id they share. Each Inhibit lock is a pipe whose writing end goes to the
 * caller, so held() can tell a released lock by a hang-up on the reading end. The destructor stops
 * and joins the thread before unregistering and closing anything.
 */
#include "tests/fakes/fake_logind.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace bv::test {
namespace {

constexpr const char* kName = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
// The session GetSessionByPID answers; only its Id property tells which it is.
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/fake";

// Only the methods, signals and property the fake answers are declared; Manager is interfaces[0]
// and Session interfaces[1], the order the constructor relies on when registering.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg name="what" type="s" direction="in"/>
      <arg name="who" type="s" direction="in"/>
      <arg name="why" type="s" direction="in"/>
      <arg name="mode" type="s" direction="in"/>
      <arg name="fd" type="h" direction="out"/>
    </method>
    <method name="GetSessionByPID">
      <arg name="pid" type="u" direction="in"/>
      <arg name="session" type="o" direction="out"/>
    </method>
    <signal name="PrepareForShutdown"><arg name="start" type="b"/></signal>
    <signal name="SessionRemoved"><arg name="id" type="s"/><arg name="path" type="o"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="Id" type="s" access="read"/>
  </interface>
</node>)";

}  // namespace

// Everything the bus callbacks touch; it lives behind state_, so its address stays fixed while it
// is registered as the callbacks' user data.
struct FakeLogind::State {
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* info = nullptr;
    GMainContext* context = nullptr;
    std::atomic<bool> stopping{false};
    std::vector<guint> registrations;
    std::thread thread;

    mutable std::mutex mu;
    std::vector<Inhibition> inhibitions;
    std::vector<int> lockWatches;  // the reading end of each lock's pipe
    std::string sessionId;

    // Runs on the context thread for every method call to either object; Inhibit records the four
    // strings as given, and GetSessionByPID ignores the pid and answers the same session path for
    // any caller.
    void call(const gchar* method, GVariant* args, GDBusMethodInvocation* invocation) {
        if (g_strcmp0(method, "Inhibit") == 0) {
            const gchar *what, *who, *why, *mode;
            g_variant_get(args, "(&s&s&s&s)", &what, &who, &why, &mode);
            int ends[2];
            // O_CLOEXEC keeps both ends out of child processes the test starts, which would
            // otherwise hold the writing end open and make a released lock look held.
            if (pipe2(ends, O_CLOEXEC) != 0) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
                return;
            }
            {
                std::lock_guard lock(mu);
                inhibitions.push_back({what, who, why, mode});
                lockWatches.push_back(ends[0]);
            }
            GUnixFDList* fds = g_unix_fd_list_new();
            g_unix_fd_list_append(fds, ends[1], nullptr);
            close(ends[1]);  // the list holds its own copy until the answer is sent
            // The handle 0 is the index of the writing end within `fds`, which travels with the
            // reply.
            g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
            g_object_unref(fds);
        } else if (g_strcmp0(method, "GetSessionByPID") == 0) {
            std::lock_guard lock(mu);
            // An empty sessionId, the starting state, makes every lookup fail with
            // NoSessionForPID.
            if (sessionId.empty())
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.login1.NoSessionForPID",
                                                           "no session");
            else
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
        }
    }

    GVariant* property(const gchar* name) {
        std::lock_guard lock(mu);
        // Only Id is served, read under the same mutex setSessionOfEveryProcess() writes under.
        if (g_strcmp0(name, "Id") == 0) return g_variant_new_string(sessionId.c_str());
        return nullptr;
    }

    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* args,
                       GDBusMethodInvocation* invocation, gpointer state) {
        static_cast<State*>(state)->call(method, args, invocation);
    }
    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError**, gpointer state) {
        return static_cast<State*>(state)->property(name);
    }
    static const GDBusInterfaceVTable kVTable;

    // Broadcasts from the Manager path with no destination, then flushes so the signal has left
    // the connection before the test goes on to check the program's reaction; a failed emit fails
    // the test without throwing.
    void emit(const char* signal, GVariant* args) {
        GError* error = nullptr;
        if (!g_dbus_connection_emit_signal(bus, nullptr, kManagerPath, "org.freedesktop.login1.Manager", signal, args,
                                           &error)) {
            ADD_FAILURE() << "emit " << signal << ": " << error->message;
            g_error_free(error);
        }
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
};

// The property setter is left null, so Id stays read-only; both objects share this table and the
// same State.
const GDBusInterfaceVTable FakeLogind::State::kVTable = {FakeLogind::State::onCall, FakeLogind::State::onGetProperty,
                                                        nullptr, {}};

FakeLogind::FakeLogind(const std::string& busAddress) : state_(std::make_unique<State>()) {
    State& s = *state_;
    GError* error = nullptr;
    s.bus = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!s.bus) {
        ADD_FAILURE() << "fake logind: " << error->message;
        g_error_free(error);
        return;
    }
    s.info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    s.context = g_main_context_new();
    // GDBus dispatches a registered object's calls on the thread-default context current at
    // registration, so the private context is pushed around both registrations and popped before
    // the thread takes it over.
    g_main_context_push_thread_default(s.context);
    s.registrations.push_back(g_dbus_connection_register_object(s.bus, kManagerPath, s.info->interfaces[0], &State::kVTable,
                                                                &s, nullptr, nullptr));
    s.registrations.push_back(g_dbus_connection_register_object(s.bus, kSessionPath, s.info->interfaces[1], &State::kVTable,
                                                                &s, nullptr, nullptr));
    g_main_context_pop_thread_default(s.context);
    s.thread = std::thread([&s] {
        g_main_context_push_thread_default(s.context);
        while (!s.stopping) g_main_context_iteration(s.context, TRUE);
        g_main_context_pop_thread_default(s.context);
    });
    // Requested after the objects and the loop are running, so a client that sees the name appear
    // can call them at once; the call waits up to 5000 ms.
    GVariant* owned = g_dbus_connection_call_sync(s.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kName, 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!owned) {
        ADD_FAILURE() << "fake logind: " << error->message;
        g_error_free(error);
        return;
    }
    guint32 answer = 0;
    g_variant_get(owned, "(u)", &answer);
    g_variant_unref(owned);
    // Any answer other than 1 is reported as the name being held by someone else.
    if (answer != 1) ADD_FAILURE() << "fake logind: the name is taken (" << answer << ")";
}

FakeLogind::~FakeLogind() {
    State& s = *state_;
    // When the connection failed nothing was started, so there is nothing to tear down.
    if (!s.bus) return;
    s.stopping = true;
    g_main_context_wakeup(s.context);
    // Joined before unregistering and closing, so no callback can run against State while it is
    // being torn down.
    s.thread.join();
    for (guint id : s.registrations) g_dbus_connection_unregister_object(s.bus, id);
    g_dbus_connection_close_sync(s.bus, nullptr, nullptr);
    g_object_unref(s.bus);
    g_main_context_unref(s.context);
    g_dbus_node_info_unref(s.info);
    // Only the reading ends kept for held() are closed here; the writing ends went to whoever
    // called Inhibit.
    for (int fd : s.lockWatches) close(fd);
}

std::vector<FakeLogind::Inhibition> FakeLogind::inhibitions() const {
    std::lock_guard lock(state_->mu);
    return state_->inhibitions;
}

int FakeLogind::held() const {
    std::lock_guard lock(state_->mu);
    int count = 0;
    for (int fd : state_->lockWatches) {
        // The reading end hangs up once every copy of the writing end is closed.
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        // With a zero timeout poll never waits; a lock counts as held when nothing is pending or
        // what is pending is not a hang-up, e.g. three locks of which the client closed one give
        // 2.
        if (poll(&p, 1, 0) == 0 || !(p.revents & POLLHUP)) ++count;
    }
    return count;
}

bool FakeLogind::waitHeld(int count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Rechecks every 10 ms; returns true at once if the count already matches, and false only once
    // the deadline has passed with a different count.
    while (held() != count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int FakeLogind::firstLockWatch() const {
    std::lock_guard lock(state_->mu);
    // -1 when no Inhibit call has succeeded yet.
    return state_->lockWatches.empty() ? -1 : state_->lockWatches.front();
}

void FakeLogind::setSessionOfEveryProcess(const std::string& id) {
    std::lock_guard lock(state_->mu);
    state_->sessionId = id;
}

void FakeLogind::prepareForShutdown(bool start) { state_->emit("PrepareForShutdown", g_variant_new("(b)", start)); }

void FakeLogind::sessionRemoved(const std::string& id) {
    // The path is ".../session/_" plus the id, e.g. id "c2" gives ".../session/_c2", which is not
    // kSessionPath.
    const std::string path = std::string("/org/freedesktop/login1/session/_") + id;
    state_->emit("SessionRemoved", g_variant_new("(so)", id.c_str(), path.c_str()));
}

}  // namespace bv::test
