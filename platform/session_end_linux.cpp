// logind on the system bus, through GDBus. The signals are delivered on a
// thread of our own running its own GMainContext; the inhibitor lock is a
// descriptor that logind waits on until we close it.
#include "platform/session_end.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace bv::platform {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr int kCallTimeoutMs = 5000;

// Log-off and shutdown both end the servers' session; sleep does not, so
// holding up a suspend would only delay it for nothing.
constexpr const char* kInhibitWhat = "shutdown";
constexpr const char* kInhibitWho = "누리솔 서버 매니저";
constexpr const char* kInhibitWhy = "마인크래프트 서버를 저장하고 끄는 중입니다";

template <typename T, void (*Free)(T*)>
struct GFree {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
using Variant = std::unique_ptr<GVariant, GFree<GVariant, g_variant_unref>>;

void unrefObject(GObject* o) { g_object_unref(o); }

std::string takeError(GError* error) {
    std::string text = error ? error->message : "";
    if (error) g_error_free(error);
    return text;
}

// Calls a method of logind; null when it failed.
Variant callLogind(GDBusConnection* bus, const char* path, const char* iface, const char* method, GVariant* args,
                   const GVariantType* reply) {
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(bus, kLogind, path, iface, method, args, reply,
                                                   G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    (void)takeError(error);
    return Variant(answer);
}

bool logindPresent(GDBusConnection* bus) {
    GError* error = nullptr;
    Variant answer(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kLogind),
                                               G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                               &error));
    (void)takeError(error);
    if (!answer) return false;
    gboolean owned = FALSE;
    g_variant_get(answer.get(), "(b)", &owned);
    return owned;
}

// The session this process belongs to: the desktop says so in
// XDG_SESSION_ID; else logind knows it from our pid. Empty when neither does.
std::string ownSessionId(GDBusConnection* bus) {
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) return id;
    Variant path = callLogind(bus, kManagerPath, kManager, "GetSessionByPID",
                              g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"));
    if (!path) return {};
    const gchar* sessionPath = nullptr;
    g_variant_get(path.get(), "(&o)", &sessionPath);
    Variant id = callLogind(bus, sessionPath, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.freedesktop.login1.Session", "Id"), G_VARIANT_TYPE("(v)"));
    if (!id) return {};
    Variant inner;
    {
        GVariant* v = nullptr;
        g_variant_get(id.get(), "(v)", &v);
        inner.reset(v);
    }
    if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_STRING)) return {};
    return g_variant_get_string(inner.get(), nullptr);
}

class LogindWatch final : public SessionEndWatch {
public:
    LogindWatch(GDBusConnection* bus, std::string ownSession, SessionEndHooks hooks)
        : bus_(bus), ownSession_(std::move(ownSession)), hooks_(std::move(hooks)) {
        context_ = g_main_context_new();
        // Subscriptions deliver on the context that is the thread's default
        // when they are made.
        g_main_context_push_thread_default(context_);
        subscription_ = g_dbus_connection_signal_subscribe(bus_, kLogind, kManager, nullptr, kManagerPath, nullptr,
                                                           G_DBUS_SIGNAL_FLAGS_NONE, &LogindWatch::onSignal, this,
                                                           nullptr);
        g_main_context_pop_thread_default(context_);
        thread_ = std::thread([this] {
            g_main_context_push_thread_default(context_);
            // Not a GMainLoop: a quit that came before its run would be lost.
            while (!stopping_) g_main_context_iteration(context_, TRUE);
            g_main_context_pop_thread_default(context_);
        });
    }

    ~LogindWatch() override {
        stopping_ = true;
        g_main_context_wakeup(context_);
        thread_.join();
        // A signal still queued for the context is never dispatched now.
        g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_main_context_unref(context_);
        release();
        g_object_unref(bus_);
    }

    void setBusy(bool busy) override {
        std::lock_guard lock(mu_);
        if (ended_) return;  // the lock goes once the servers are stopped, not before
        if (busy && lockFd_ < 0) lockFd_ = inhibit();
        if (!busy) releaseLocked();
    }

private:
    // The descriptor of a new delay lock, or -1 when logind refused one.
    int inhibit() {
        GError* error = nullptr;
        GUnixFDList* fds = nullptr;
        Variant answer(g_dbus_connection_call_with_unix_fd_list_sync(
            bus_, kLogind, kManagerPath, kManager, "Inhibit",
            g_variant_new("(ssss)", kInhibitWhat, kInhibitWho, kInhibitWhy, "delay"), G_VARIANT_TYPE("(h)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &error));
        (void)takeError(error);
        std::unique_ptr<GObject, GFree<GObject, unrefObject>> keepFds(G_OBJECT(fds));
        if (!answer || !fds) return -1;
        gint32 index = -1;
        g_variant_get(answer.get(), "(h)", &index);
        // The list's copy closes with the list; ours is a duplicate made
        // close-on-exec, so no child we start keeps the lock alive.
        const int fd = g_unix_fd_list_get(fds, index, &error);
        (void)takeError(error);
        return fd;
    }

    void release() {
        std::lock_guard lock(mu_);
        releaseLocked();
    }

    void releaseLocked() {
        if (lockFd_ >= 0) close(lockFd_);
        lockFd_ = -1;
    }

    void handle(const gchar* signal, GVariant* parameters) {
        bool ends = false;
        if (g_strcmp0(signal, "PrepareForShutdown") == 0 &&
            g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
            gboolean start = FALSE;
            g_variant_get(parameters, "(b)", &start);
            ends = start;  // false: a shutdown was called off, nothing to undo
        } else if (g_strcmp0(signal, "SessionRemoved") == 0 &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(so)"))) {
            const gchar* id = nullptr;
            const gchar* path = nullptr;
            g_variant_get(parameters, "(&s&o)", &id, &path);
            ends = !ownSession_.empty() && ownSession_ == id;
        }
        if (!ends) return;
        {
            std::lock_guard lock(mu_);
            if (ended_) return;
            ended_ = true;
        }
        if (hooks_.endSession) hooks_.endSession();
        release();
    }

    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                         GVariant* parameters, gpointer self) {
        static_cast<LogindWatch*>(self)->handle(signal, parameters);
    }

    GDBusConnection* bus_;
    const std::string ownSession_;
    const SessionEndHooks hooks_;
    GMainContext* context_ = nullptr;
    std::atomic<bool> stopping_{false};
    guint subscription_ = 0;
    std::thread thread_;
    std::mutex mu_;
    int lockFd_ = -1;    // under mu_
    bool ended_ = false;  // under mu_
};

}  // namespace

std::unique_ptr<SessionEndWatch> SessionEndWatch::start(SessionEndHooks hooks) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    (void)takeError(error);
    if (!address) return nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    (void)takeError(error);
    if (!bus) return nullptr;
    if (!logindPresent(bus)) {
        g_object_unref(bus);
        return nullptr;
    }
    std::string session = ownSessionId(bus);
    return std::make_unique<LogindWatch>(bus, std::move(session), std::move(hooks));
}

}  // namespace bv::platform
