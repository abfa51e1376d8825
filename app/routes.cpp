/*
 * Builds the whole local API by registering each route with a handler on one Router. A small
 * RouteTable wraps the router so that routes below /api/servers/{id} look the server up first and
 * answer not found themselves, leaving handlers to receive a Server&. Handlers that need the App,
 * the backup schedule or the tunnels get them through lambdas that capture references, so those
 * objects must outlive the returned router. Registration also installs the launch hooks that run
 * before and after every server start, and hands the tunnels their direct-address check.
 */
#include "app/routes.h"

#include "api/sse.h"
#include "api/writers.h"
#include "app/crossplay_wiring.h"
#include "app/item_sources.h"
#include "app/notify_routes.h"
#include "app/registry_routes.h"
#include "app/schedule_routes.h"
#include "app/shell_routes.h"
#include "app/state_routes.h"
#include "bedrock/pack_routes.h"
#include "content/addon_routes.h"
#include "content/backup_routes.h"
#include "content/icon_routes.h"
#include "content/modrinth_routes.h"
#include "content/pack_routes.h"
#include "content/player_routes.h"
#include "content/world_routes.h"
#include "net/crossplay_routes.h"
#include "net/firewall.h"
#include "net/reach.h"
#include "net/reach_routes.h"
#include "net/tunnel_routes.h"
#include "provision/create_routes.h"
#include "provision/install_routes.h"
#include "provision/java_routes.h"
#include "provision/java_runtimes.h"
#include "provision/modpack_routes.h"
#include "provision/version_routes.h"
#include "server/console_stream.h"
#include "server/lifecycle_routes.h"
#include "server/server_routes.h"
#include "server/start_hook.h"
#include "shell/shell_open.h"

namespace bv {

namespace {

using Request = httplib::Request;
using Response = httplib::Response;
using ServerHandler = std::function<void(const Request&, Response&, Server&)>;

// Lives only while buildRouter runs; the lambdas it registers capture the App and the handlers but
// never the table itself, so the router stays usable after the table is gone.
class RouteTable {
public:
    RouteTable(Router& router, App& app) : router_(router), app_(app) {}

    // A route without a server in its path.
    void add(const char* method, const char* pattern, std::function<void(const Request&, Response&)> handler,
             RouteKind kind = RouteKind::plain) {
        // The path parameters are dropped, since such a route has none the handler needs.
        router_.add(
            method, pattern,
            [handler](const Request& req, Response& res, const PathParams&) { handler(req, res); }, kind);
    }
    // A route below /api/servers/{id}: the server is looked up first.
    void server(const char* method, const char* pattern, ServerHandler handler, RouteKind kind = RouteKind::plain) {
        // Routed through serverWithParams so the id lookup and the not-found answer exist in one
        // place only.
        serverWithParams(
            method, pattern,
            [handler](const Request& req, Response& res, const PathParams&, Server& found) { handler(req, res, found); },
            kind);
    }
    // A server route that also needs its other path segments.
    void serverWithParams(const char* method, const char* pattern,
                          std::function<void(const Request&, Response&, const PathParams&, Server&)> handler,
                          RouteKind kind = RouteKind::plain) {
        // The App reference is copied into a local so the lambda captures the App itself and not
        // this table, which is destroyed when buildRouter returns.
        App& app = app_;
        router_.add(
            method, pattern,
            [&app, handler](const Request& req, Response& res, const PathParams& params) {
                // The id segment of the pattern selects the server; a pattern without {id} would
                // look up the value get returns for a missing parameter.
                auto found = app.get(params.get("id"));
                // A missing server is answered with an error tagged NotFound, and the handler is
                // not called.
                if (!found) return writeErr(res, Error("서버를 찾을 수 없습니다").tag(NotFound{}));
                handler(req, res, params, *found);
            },
            kind);
    }
    // A server route that reads its own body as it arrives.
    void serverUpload(const char* method, const char* pattern,
                      std::function<void(const Request&, Response&, Server&, const httplib::ContentReader&)> handler) {
        // As in serverWithParams, the App is captured directly and not through this table.
        App& app = app_;
        router_.addUpload(method, pattern,
                          [&app, handler](const Request& req, Response& res, const PathParams& params,
                                          const httplib::ContentReader& body) {
                              auto found = app.get(params.get("id"));
                              if (!found) {
                                  // The handler that would read the upload is not run, so the body
                                  // is consumed here through skipBody before the error goes out,
                                  // and the request is not left with its body unread.
                                  skipBody(req, body);
                                  return writeErr(res, Error("서버를 찾을 수 없습니다").tag(NotFound{}));
                              }
                              handler(req, res, *found, body);
                          });
    }

private:
    Router& router_;
    App& app_;
};

// An active server runs on this managed Java: its configured major, no custom path.
bool javaInUse(App& app, int major) {
    // Checks every listed server; only an active one counts.
    for (const auto& server : app.list()) {
        const ServerConfig c = server->config();
        // Only a server on the managed runtime counts: a configured custom javaPath means another
        // Java, even with the same major. For example, two servers on major 21, one stopped and
        // one running with a custom path, leave major 21 unused.
        if (server->isActive() && c.javaMajor == major && c.javaPath.empty()) return true;
    }
    return false;
}

// What the firewall must let in for every server of the registry.
std::vector<platform::FirewallTarget> appFirewallTargets(App& app) {
    // The firewall list is recomputed on each call from the runtimes installed under the data
    // folder and the servers listed now, so a freshly installed Java or a new server is included.
    std::vector<std::filesystem::path> runtimes;
    for (const JavaRuntime& r : installedJava(app.base())) runtimes.push_back(r.path);
    return firewallTargets(runtimes, app.list());
}

}  // namespace

Router buildRouter(App& app, AutoBackups& schedule) {
    Router router;
    RouteTable t(router, app);
    // Adapts a handler taking (App&, Request, Response) to the two-argument form add expects; the
    // App is captured by reference, so it must outlive the router.
    const auto withApp = [&app](auto fn) { return [&app, fn](const Request& q, Response& s) { fn(app, q, s); }; };

    // Registry
    t.add("POST", "/api/servers/order", withApp(postServersOrder));
    // Registered through t.server, so an unknown id is answered not found before deleteServer
    // runs.
    t.server("DELETE", "/api/servers/{id}", [&app](const Request& q, Response& s, Server& sv) { deleteServer(app, q, s, sv); });
    t.add("POST", "/api/quit", withApp(postQuit));
    // State and streams
    t.add("GET", "/api/state", withApp(getState));
    // Marked as an event stream, and it streams the App's hub.
    t.add("GET", "/api/events", [&app](const Request&, Response& s) { serveEvents(app.hub(), s); },
          RouteKind::eventStream);
    t.server("GET", "/api/servers/{id}", getServerDetail);
    // Server settings and server.properties
    t.server("PUT", "/api/servers/{id}/config", putServerConfig);
    t.server("GET", "/api/servers/{id}/properties", getServerProperties);
    t.server("PUT", "/api/servers/{id}/properties", putServerProperties);
    // Console
    t.server("GET", "/api/servers/{id}/console", getServerConsole, RouteKind::eventStream);
    // Clears only the console kept by the manager; nothing is sent to the server process.
    t.server("POST", "/api/servers/{id}/console/clear", [](const Request&, Response& s, Server& sv) {
        sv.console().clear();
        writeJSON(s, ok());
    });
    // Process lifecycle
    t.serverWithParams("POST", "/api/servers/{id}/action/{action}", postServerAction);
    t.server("POST", "/api/servers/{id}/command", postServerCommand);
    // Versions, creation, installation, Java, build tools, modpacks
    t.add("GET", "/api/versions", getVersions);
    t.add("GET", "/api/loaders", getLoaders);
    t.add("POST", "/api/servers", withApp(postServers));
    t.server("POST", "/api/servers/{id}/action/install", postServerInstall);
    t.server("POST", "/api/servers/{id}/action/update", postServerUpdate);
    t.server("GET", "/api/servers/{id}/update-check", getServerUpdateCheck);
    t.add("POST", "/api/java/delete", [&app](const Request& q, Response& s) {
        // Deletion gets a predicate, not the server list, and it is called with the major about to
        // be removed, so a runtime an active server runs on can be refused at that moment.
        postJavaDelete(app.base(), [&app](int major) { return javaInUse(app, major); }, q, s);
    });
    t.add("GET", "/api/spigot-tools", withApp(getSpigotTools));
    t.add("POST", "/api/spigot-tools/delete", withApp(postSpigotToolsDelete));
    t.add("GET", "/api/modpacks/search", [&app](const Request& q, Response& s) {
        // The search text is translated against the data folder, and both the resulting query and
        // the via field are passed on.
        getModpackSearch(q, s, [&app](std::string_view text) {
            TranslatedQuery t = translateQuery(app.base(), text);
            return SearchText{std::move(t.query), std::move(t.via)};
        });
    });
    t.add("GET", "/api/modpacks/versions", getModpackVersions);
    t.add("POST", "/api/modpacks/create", [&app](const Request& q, Response& s) { postModpackCreate(app, app.base(), q, s); });
    // Added straight on the router, not through the table, because a modpack upload has no server
    // in its path.
    router.addUpload("POST", "/api/modpacks/upload",
                     [&app](const Request& q, Response& s, const PathParams&, const httplib::ContentReader& body) {
                         uploadModpack(app, app.base(), q, s, body);
                     });
    // Plugins, mods and Modrinth
    t.server("GET", "/api/servers/{id}/addons", getAddons);
    // Uploads go through serverUpload, so the handler reads the body itself through the
    // ContentReader as it arrives.
    t.serverUpload("POST", "/api/servers/{id}/addons/upload", uploadAddons);
    t.server("POST", "/api/servers/{id}/addons/toggle", postAddonToggle);
    t.server("POST", "/api/servers/{id}/addons/delete", postAddonDelete);
    t.server("GET", "/api/servers/{id}/modrinth/search", [&app](const Request& q, Response& s, Server& sv) {
        // The Modrinth search gets the translator directly, and it returns the translated query
        // unchanged.
        getModrinthSearch(q, s, sv, [&app](std::string_view text) { return translateQuery(app.base(), text); });
    });
    t.server("POST", "/api/servers/{id}/modrinth/install", postModrinthInstall);
    t.server("GET", "/api/servers/{id}/modrinth/updates", getModrinthUpdates);
    t.server("POST", "/api/servers/{id}/modrinth/update", postModrinthUpdate);
    // Worlds and world import
    t.server("GET", "/api/servers/{id}/worlds", getWorlds);
    // The world operation comes from the {op} segment, which is why this route needs the path
    // parameters.
    t.serverWithParams("POST", "/api/servers/{id}/worlds/{op}", postWorldOp);
    // Pictures are registered with their own route kind, as are the save and server icons below.
    t.server("GET", "/api/servers/{id}/worlds-icon", getWorldIcon, RouteKind::picture);
    t.serverUpload("POST", "/api/servers/{id}/worlds-upload", uploadWorld);
    t.serverUpload("POST", "/api/servers/{id}/worlds-upload-folder", uploadWorldFolder);
    t.add("GET", "/api/saves", getSaves);
    t.add("GET", "/api/saves/icon", getSaveIcon, RouteKind::picture);
    // Datapacks and the server resource pack
    t.server("GET", "/api/servers/{id}/datapacks", getDatapacks);
    t.serverUpload("POST", "/api/servers/{id}/datapacks/upload", uploadDatapacks);
    t.server("POST", "/api/servers/{id}/datapacks/toggle", postDatapackToggle);
    t.server("POST", "/api/servers/{id}/datapacks/delete", postDatapackDelete);
    t.server("GET", "/api/servers/{id}/resourcepack", getResourcePack);
    t.server("POST", "/api/servers/{id}/resourcepack", postResourcePack);
    // Backups
    t.server("GET", "/api/servers/{id}/backups", getBackups);
    t.server("POST", "/api/servers/{id}/backups/create", postBackupCreate);
    t.server("POST", "/api/servers/{id}/backups/delete", postBackupDelete);
    t.server("POST", "/api/servers/{id}/backups/restore", postBackupRestore);
    // The schedule is captured by reference; routes.h requires it to outlive the router.
    t.server("POST", "/api/servers/{id}/backups/auto",
             [&schedule](const Request& q, Response& s, Server& sv) { postBackupAuto(q, s, sv, schedule); });
    // Schedules and idle stop
    t.server("GET", "/api/servers/{id}/schedules",
             [&app](const Request& q, Response& s, Server& sv) { getSchedules(app, q, s, sv); });
    t.server("PUT", "/api/servers/{id}/schedules",
             [&app](const Request& q, Response& s, Server& sv) { putSchedules(app, q, s, sv); });
    t.server("PUT", "/api/servers/{id}/idle-stop",
             [&app](const Request& q, Response& s, Server& sv) { putIdleStop(app, q, s, sv); });
    // Players
    t.server("GET", "/api/servers/{id}/players", getPlayers);
    t.server("POST", "/api/servers/{id}/players/action", postPlayerAction);
    t.server("POST", "/api/servers/{id}/players/remove", postPlayerRemove);
    t.server("GET", "/api/servers/{id}/items", getServerItems);
    // Server icon
    t.server("GET", "/api/servers/{id}/icon", getServerIcon, RouteKind::picture);
    t.serverUpload("POST", "/api/servers/{id}/icon", postServerIcon);
    t.server("DELETE", "/api/servers/{id}/icon", deleteServerIconRoute);
    // Bedrock packs
    t.server("GET", "/api/servers/{id}/bepacks", getBePacks);
    t.serverUpload("POST", "/api/servers/{id}/bepacks/upload", uploadBePacks);
    t.server("POST", "/api/servers/{id}/bepacks/toggle", postBePackToggle);
    t.server("POST", "/api/servers/{id}/bepacks/delete", postBePackDelete);
    t.server("POST", "/api/servers/{id}/bepacks/order", postBePackOrder);
    // Every start brings a Bedrock world's pack lists and a Java server's
    // crossplay state up to date first.
    setBeforeLaunch([](Server& server) {
        syncPacksBeforeStart(server);
        crossplayBeforeLaunch(server);
    });
    // Crossplay, reachability, UPnP, tunnel agent, firewall
    t.server("POST", "/api/servers/{id}/crossplay", postCrossplay);
    t.server("POST", "/api/servers/{id}/crossplay/net", [](const Request& q, Response& s, Server& sv) {
        // The network crossplay handler gets a callback that opens a file in the editor, rather
        // than opening it itself.
        postCrossplayNet(q, s, sv, [](const std::filesystem::path& file) { return openInEditor(file); });
    });
    t.add("GET", "/api/tunnel/public-ip", getPublicIP);
    t.server("GET", "/api/servers/{id}/address", getServerAddress);
    {
        // The tunnels belong to the App and are held by reference; every lambda in this block
        // relies on the App outliving the router.
        Tunnels& tunnels = app.tunnels();
        // Both dependencies are callbacks, so the router's external IP and the firewall targets
        // are read again on each reach check.
        const ReachDeps reach{.routerWAN = [&tunnels] { return tunnels.routerExternalIP(); },
                              .firewallTargets = [&app] { return appFirewallTargets(app); }};
        // The ReachDeps is copied into the handler, and so are its callbacks, which themselves
        // hold references to the tunnels and the App.
        t.server("POST", "/api/servers/{id}/reach-check",
                 [reach](const Request& q, Response& s, Server& sv) { postReachCheck(q, s, sv, reach); });
        // Adapts a (Tunnels&, Request, Response) handler to the two-argument form, as withApp does
        // for the App.
        const auto withTunnels = [&tunnels](auto fn) {
            return [&tunnels, fn](const Request& q, Response& s) { fn(tunnels, q, s); };
        };
        t.add("POST", "/api/tunnel/upnp/open", [&app, &tunnels](const Request& q, Response& s) {
            // UPnP opening takes a lookup by id instead of a path segment, because its route has
            // no {id}; the server is found through that lookup when the handler calls it.
            postUpnpOpen(tunnels, [&app](const std::string& id) { return app.get(id); }, q, s);
        });
        t.add("POST", "/api/tunnel/upnp/close", withTunnels(postUpnpClose));
        t.add("GET", "/api/tunnel", withTunnels(getTunnel));
        t.add("POST", "/api/tunnel/playit/start", withTunnels(postPlayitStart));
        t.add("POST", "/api/tunnel/playit/stop", withTunnels(postPlayitStop));
        t.add("POST", "/api/tunnel/playit/update", withTunnels(postPlayitUpdate));
        // A server whose saved address is a tunnel address brings the agent along.
        setAfterLaunch([&tunnels](Server& server) { tunnels.autoPlayit(server); });
        // The tunnels get the direct flag of a server's address info through this callback.
        tunnels.setDirectCheck([](Server& server) { return addressInfo(server).direct; });
    }
    t.add("POST", "/api/firewall/allow",
          [&app](const Request& q, Response& s) { postFirewallAllow(q, s, appFirewallTargets(app)); });
    // Notifications
    t.add("GET", "/api/notifications", withApp(getNotifications));
    t.add("PUT", "/api/notifications", withApp(putNotifications));
    t.add("POST", "/api/notifications/test", withApp(postNotificationsTest));
    // Update check and shell helpers
    t.add("GET", "/api/app-update", getAppUpdate);
    t.server("POST", "/api/servers/{id}/open", [&app](const Request& q, Response& s, Server& sv) { postServerOpen(app, q, s, sv); });
    t.add("POST", "/api/open-url", postOpenUrl);
    t.add("POST", "/api/open-path", withApp(postOpenPath));
    t.add("POST", "/api/window/show", withApp(postWindowShow));
    return router;
}

}  // namespace bv
