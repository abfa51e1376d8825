// The notification-area icon on Linux: a StatusNotifier item made by
// libayatana-appindicator3, whose menu is a GTK menu exported over dbusmenu,
// and desktop notifications through org.freedesktop.Notifications.
#include "platform/tray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <utility>

namespace bv::platform {

namespace {

constexpr const char* kIndicatorId = "brightvane";
constexpr const char* kDisplayName = "누리솔 서버 매니저";
constexpr const char* kNoServers = "실행 중인 서버 없음";
constexpr const char* kOpen = "열기";
constexpr const char* kQuit = "프로그램 종료";
constexpr const char* kFallbackIconName = "application-x-executable";
constexpr int kWatcherAnswerLimitMs = 2000;

bool haveSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    // Where systemd's user bus listens when the variable is not passed on.
    // Without either, GIO would try to launch a bus of its own: never that.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    std::error_code ec;
    return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
}

bool haveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// The session bus, or null. The connection is the process's shared one,
// which the indicator library uses too: losing the bus must not end the
// program (GIO's default for it), the servers it runs still need stopping.
GDBusConnection* sessionBus() {
    if (!haveSessionBus()) return nullptr;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

// Whether a StatusNotifier watcher is on the bus and a host (a panel that
// draws the items) has registered with it.
bool haveStatusNotifierHost(GDBusConnection* bus) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kWatcherAnswerLimitMs, nullptr, &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

bool startGtk() {
    // GTK would otherwise switch the whole process to the user's locale,
    // and with it how numbers are read and written everywhere.
    static const bool localeKept = (gtk_disable_setlocale(), true);
    (void)localeKept;
    return gtk_init_check(nullptr, nullptr);
}

class LinuxTray final : public Tray {
public:
    LinuxTray(GDBusConnection* bus, TrayActions actions)
        : bus_(bus), actions_(std::move(actions)), loop_(g_main_loop_new(nullptr, FALSE)) {}

    ~LinuxTray() override {
        {
            std::lock_guard lock(mu_);
            queue_.clear();
            if (pending_ != nullptr) {
                g_source_destroy(pending_);
                g_source_unref(pending_);
                pending_ = nullptr;
            }
        }
        takeAway();
        g_main_loop_unref(loop_);
        g_object_unref(bus_);
    }

    void show(const std::string& tip, const std::filesystem::path& iconPng) {
        tip_ = tip;
        iconPng_ = iconPng;
        const std::string folder = iconPng.parent_path().string();
        const std::string name = iconPng.empty() ? kFallbackIconName : iconPng.stem().string();
        indicator_ = iconPng.empty()
                         ? app_indicator_new(kIndicatorId, name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                         : app_indicator_new_with_path(kIndicatorId, name.c_str(),
                                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
        app_indicator_set_title(indicator_, tip.c_str());

        menu_ = gtk_menu_new();
        g_object_ref_sink(menu_);
        GtkWidget* open = gtk_menu_item_new_with_label(kOpen);
        g_signal_connect(open, "activate", G_CALLBACK(&LinuxTray::onOpen), this);
        status_ = gtk_menu_item_new_with_label(kNoServers);
        gtk_widget_set_sensitive(status_, FALSE);
        GtkWidget* quit = gtk_menu_item_new_with_label(kQuit);
        g_signal_connect(quit, "activate", G_CALLBACK(&LinuxTray::onQuit), this);
        for (GtkWidget* item : {open, gtk_separator_menu_item_new(), status_, gtk_separator_menu_item_new(), quit})
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
        gtk_widget_show_all(menu_);

        app_indicator_set_menu(indicator_, GTK_MENU(menu_));
        // A middle click on the icon (or the host's secondary activation).
        app_indicator_set_secondary_activate_target(indicator_, open);
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    }

    void setTip(const std::string& tip) override {
        post([this, tip] {
            if (indicator_ == nullptr || tip == tip_) return;
            tip_ = tip;
            app_indicator_set_title(indicator_, tip.c_str());
        });
    }

    void setStatus(const std::string& text) override {
        post([this, text] {
            if (status_ != nullptr) gtk_menu_item_set_label(GTK_MENU_ITEM(status_), text.c_str());
        });
    }

    void balloon(const std::string& title, const std::string& text) override {
        post([this, title, text] {
            if (indicator_ != nullptr) notify(title, text);
        });
    }

    void remove() override {
        post([this] { takeAway(); });
    }

    void runLoop() override {
        if (!stopped_) g_main_loop_run(loop_);
    }

    void stopLoop() override {
        stopped_ = true;
        g_main_loop_quit(loop_);
        // A quit that came just before the loop started running is lost;
        // this one waits in the loop's own queue.
        post([this] { g_main_loop_quit(loop_); });
    }

private:
    void post(std::function<void()> work) {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(work));
        if (pending_ != nullptr) return;
        pending_ = g_idle_source_new();
        g_source_set_callback(pending_, &LinuxTray::runPosted, this, nullptr);
        g_source_attach(pending_, g_main_context_default());
    }

    static gboolean runPosted(gpointer data) {
        auto* self = static_cast<LinuxTray*>(data);
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(self->mu_);
            work.swap(self->queue_);
            g_source_unref(self->pending_);
            self->pending_ = nullptr;
        }
        for (auto& job : work) job();
        return G_SOURCE_REMOVE;
    }

    void notify(const std::string& title, const std::string& text) {
        std::string icon;
        if (!iconPng_.empty()) {
            gchar* uri = g_filename_to_uri(iconPng_.c_str(), nullptr, nullptr);
            if (uri != nullptr) icon = uri;
            g_free(uri);
        }
        GVariant* args = g_variant_new("(susss@as@a{sv}i)", kDisplayName, 0u, icon.c_str(), title.c_str(),
                                       text.c_str(), g_variant_new_strv(nullptr, 0),
                                       g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1);
        // No callback: nobody waits for the answer, and without a
        // notification service the bus's refusal goes nowhere.
        g_dbus_connection_call(bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    void takeAway() {
        if (indicator_ == nullptr) return;
        // Passive first: hosts hide the item on this signal.
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);
        indicator_ = nullptr;
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
        menu_ = nullptr;
        status_ = nullptr;
    }

    static void onOpen(GtkMenuItem*, gpointer data) {
        auto* self = static_cast<LinuxTray*>(data);
        if (self->actions_.open) self->actions_.open();
    }

    static void onQuit(GtkMenuItem*, gpointer data) {
        auto* self = static_cast<LinuxTray*>(data);
        if (self->actions_.quit) self->actions_.quit();
    }

    GDBusConnection* bus_;
    TrayActions actions_;
    GMainLoop* loop_;
    std::atomic<bool> stopped_{false};

    std::mutex mu_;  // guards queue_ and pending_
    std::deque<std::function<void()>> queue_;
    GSource* pending_ = nullptr;

    // The loop's thread only.
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    GtkWidget* status_ = nullptr;
    std::string tip_;
    std::filesystem::path iconPng_;
};

}  // namespace

std::unique_ptr<Tray> Tray::create(const std::string& tip, TrayActions actions,
                                   const std::filesystem::path& iconPng) {
    if (!haveDisplay()) return nullptr;
    GDBusConnection* bus = sessionBus();
    if (bus == nullptr) return nullptr;
    if (!haveStatusNotifierHost(bus) || !startGtk()) {
        g_object_unref(bus);
        return nullptr;
    }
    auto tray = std::make_unique<LinuxTray>(bus, std::move(actions));
    tray->show(tip, iconPng);
    return tray;
}

}  // namespace bv::platform
