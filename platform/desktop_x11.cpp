/*
 * Answers the desktop questions on an X11 display. Each public call opens its own connection
 * through OpenDisplay and closes it on return, so nothing is kept between calls. raiseWindowOf
 * walks the top-level windows, matches them to the process by _NET_WM_PID and asks the window
 * manager to activate each match. Without a display, screenInfo gives nullopt and raiseWindowOf
 * false.
 */
#include "platform/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace bv::platform {

namespace {

// Closes the display however the function leaves.
struct OpenDisplay {
    // Null when XOpenDisplay fails; every caller checks d before any other X call.
    Display* d = XOpenDisplay(nullptr);
    ~OpenDisplay() {
        if (d) XCloseDisplay(d);
    }
};

// The Xft.dpi value of the server's resource string, else 96: when there is no string, no database
// can be built from it, or the value is not positive. atoi takes the leading digits, so "144"
// gives 144 (150 %).
int resourceDpi(Display* d) {
    const char* resources = XResourceManagerString(d);
    if (!resources) return 96;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (!db) return 96;
    char* type = nullptr;
    XrmValue value{};
    int dpi = 96;
    if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const int read = std::atoi(value.addr);
        if (read > 0) dpi = read;
    }
    XrmDestroyDatabase(db);
    return dpi;
}

// The window manager's list of managed windows; the root's children when
// there is no window manager.
std::vector<Window> topWindows(Display* d) {
    std::vector<Window> out;
    const Window root = DefaultRootWindow(d);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Only looked up, never created (True): a missing atom means no window manager set the list,
    // and the root's children are used instead, as they are when the list is empty.
    const Atom list = XInternAtom(d, "_NET_CLIENT_LIST", True);
    if (list != None && XGetWindowProperty(d, root, list, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                                           &data) == Success && data) {
        const auto* windows = reinterpret_cast<const Window*>(data);
        out.assign(windows, windows + count);
        XFree(data);
        if (!out.empty()) return out;
    }
    Window rootBack = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, root, &rootBack, &parent, &children, &n) && children) {
        out.assign(children, children + n);
        XFree(children);
    }
    return out;
}

// nullopt when the atom or the property is missing or does not hold exactly one value.
std::optional<std::int64_t> windowPid(Display* d, Window w) {
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
    if (pidAtom == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) !=
            Success || !data)
        return std::nullopt;
    // Xlib returns format-32 property data as an array of unsigned long, whatever that type's
    // size.
    const std::optional<std::int64_t> pid = count == 1 ? std::optional<std::int64_t>(*reinterpret_cast<unsigned long*>(data)) : std::nullopt;
    XFree(data);
    return pid;
}

void activate(Display* d, Window w) {
    XMapRaised(d, w);
    // The request goes to the root window with the redirect masks, where an EWMH window manager
    // picks it up and focuses the window.
    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = active;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager: honoured without a recent user action
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(d);
}

}  // namespace

// The first name findOnPath resolves, in this order.
std::filesystem::path findWindowBrowser() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable", "microsoft-edge",
                             "microsoft-edge-stable", "brave-browser", "brave"})
        if (auto found = findOnPath(name); !found.empty()) return found;
    return {};
}

std::optional<ScreenInfo> screenInfo() {
    OpenDisplay display;
    if (!display.d) return std::nullopt;
    const int screen = DefaultScreen(display.d);
    return ScreenInfo{.width = DisplayWidth(display.d, screen),
                      .height = DisplayHeight(display.d, screen),
                      .dpi = resourceDpi(display.d)};
}

// Every matching window is activated, not only the first. A window without a readable pid yields
// nullopt, which never equals pid.
bool raiseWindowOf(std::int64_t pid) {
    OpenDisplay display;
    if (!display.d) return false;
    bool found = false;
    for (Window w : topWindows(display.d)) {
        if (windowPid(display.d, w) != pid) continue;
        XWindowAttributes attributes{};
        // Skip the browser's hidden helper windows.
        if (XGetWindowAttributes(display.d, w, &attributes) && attributes.c_class == InputOnly) continue;
        activate(display.d, w);
        found = true;
    }
    return found;
}

void allowOthersToRaiseWindows() {}

void showMessage(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "[%s]\n%s\n", title.c_str(), text.c_str());
}

}  // namespace bv::platform
