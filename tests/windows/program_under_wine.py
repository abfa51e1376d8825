#!/usr/bin/env python3
"""The Windows program under Wine, driven over HTTP from Linux.

brightvane.exe runs in the Wine prefix that scripts/test-windows made, with a
data folder and a server folder named in Korean. This Linux process is its
client: the API is answered over Winsock. It checks that

  - a Java server (our stand-in for java.exe) starts in the Korean folder,
    takes console commands and stops;
  - a server without a runtime gets Java from a fake Adoptium on loopback as
    a .zip, unpacked with java.exe, and runs on it;
  - a second instance for the same data folder hands over and ends;
  - deleting a server folder that holds a read-only file removes it all;
  - quitting ends the program with code 0.

Then it compares the idle memory and the request rate of both programs, each
on a fresh data folder (the Linux one of build/), and prints them.

Usage: program_under_wine.py <wine> <repository root>
(WINEPREFIX and DISPLAY come from the environment.)
"""
import hashlib
import http.client
import http.server
import io
import json
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

WINE, ROOT = sys.argv[1], sys.argv[2]
WIN_BUILD = os.path.join(ROOT, "build-windows")
PROGRAM = os.path.join(WIN_BUILD, "brightvane.exe")
GAME = os.path.join(WIN_BUILD, "tests", "win_game_server.exe")
LINUX_PROGRAM = os.path.join(ROOT, "build", "brightvane")
FAILURES = []


def check(condition, what):
    print(("  ok    " if condition else "  FAIL  ") + what, flush=True)
    if not condition:
        FAILURES.append(what)
    return condition


def windows_path(path):
    """Wine's drive Z: is the Linux root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


class Program:
    """One running instance, Windows (under Wine) or Linux, and its API."""

    def __init__(self, command, data, env):
        self.data = data
        self.log = open(os.path.join(os.path.dirname(data), os.path.basename(data) + ".out"), "wb")
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)
        address = wait_until(self._address, 90)
        if not address:
            raise RuntimeError("the program wrote no .rovo-url: " + self.output())
        self.port, self.token = address
        self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)

    def _address(self):
        try:
            with open(os.path.join(self.data, ".rovo-url"), encoding="utf-8") as f:
                text = f.read().strip()
        except OSError:
            return None
        if "/?t=" not in text:
            return None
        host, token = text.split("/?t=", 1)
        return int(host.rsplit(":", 1)[1]), token

    def output(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def request(self, method, path, body=None):
        headers = {"X-Token": self.token}
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        for attempt in range(2):
            try:
                self.connection.request(method, path, body=data, headers=headers)
                answer = self.connection.getresponse()
                text = answer.read().decode("utf-8", "replace")
                return answer.status, (json.loads(text) if text[:1] in "{[" else text)
            except (ConnectionError, http.client.HTTPException):
                self.connection.close()
                if attempt:
                    raise
        return None

    def summary(self, server):
        status, body = self.request("GET", "/api/servers/" + server)
        return body["summary"] if status == 200 else {}

    def wait_status(self, server, want, seconds=60):
        return wait_until(lambda: self.summary(server).get("status") == want, seconds, 0.2)

    def console_until(self, server, text, seconds=20):
        """Reads the console stream until `text` shows up."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=seconds)
        connection.request("GET", "/api/servers/%s/console?t=%s" % (server, self.token))
        answer = connection.getresponse()
        seen = b""
        deadline = time.monotonic() + seconds
        try:
            while time.monotonic() < deadline and text.encode() not in seen:
                chunk = answer.fp.read1(65536)
                if not chunk:
                    break
                seen += chunk
        except (socket.timeout, OSError):
            pass
        connection.close()
        return text.encode() in seen, seen.decode("utf-8", "replace")

    def resident_bytes(self):
        """The resident memory of the program's own process (for Wine: the
        Linux process that runs brightvane.exe, not the wineserver)."""
        for pid in [self.process.pid] + sorted(int(p) for p in os.listdir("/proc") if p.isdigit()):
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    cmdline = f.read()
                if b"brightvane" not in cmdline or b"python" in cmdline:
                    continue
                with open("/proc/%d/status" % pid) as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            return int(line.split()[1]) * 1024
            except OSError:
                continue
        return 0

    def request_rate(self, seconds=2.0):
        count = 0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            status, _ = self.request("GET", "/api/state")
            if status != 200:
                return 0
            count += 1
        return count / seconds

    def quit(self):
        self.request("POST", "/api/quit", {})
        try:
            return self.process.wait(60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return None


class FakeAdoptium(http.server.ThreadingHTTPServer):
    """The runtime API on loopback, offering one Windows JRE as a .zip."""

    def __init__(self, package_bytes, release="jdk-21.0.5+11"):
        self.package = package_bytes
        self.release = release
        self.hits = []
        super().__init__(("127.0.0.1", 0), FakeAdoptiumHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, path=""):
        return "http://127.0.0.1:%d%s" % (self.server_address[1], path)


class FakeAdoptiumHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.hits.append(self.path)
        if self.path.startswith("/v3/assets/latest/21/hotspot") and "os=windows" in self.path:
            name = "OpenJDK21U-jre_x64_windows_hotspot_21.0.5_11.zip"
            body = json.dumps([{
                "binary": {"package": {"name": name, "link": self.server.url("/pkg/" + name),
                                       "checksum": hashlib.sha256(self.server.package).hexdigest(),
                                       "size": len(self.server.package)},
                           "image_type": "jre"},
                "release_name": self.server.release}]).encode()
            self.reply(200, body, "application/json")
        elif self.path.startswith("/pkg/"):
            self.reply(200, self.server.package, "application/zip")
        else:
            self.reply(404, b"[]", "application/json")

    def reply(self, status, body, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def runtime_zip(release):
    """A JRE package as Adoptium packs it: one top folder, bin\\java.exe."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        with open(GAME, "rb") as f:
            z.writestr(release + "-jre/bin/java.exe", f.read())
        z.writestr(release + "-jre/lib/modules", b"m" * 50000)
        z.writestr(release + "-jre/release", 'JAVA_VERSION="21.0.5"\n')
    return out.getvalue()


def server_record(sid, folder, java_path, port):
    return {"id": sid, "name": "서버 " + sid, "type": "paper", "mcVersion": "1.21.4", "dir": folder,
            "minRam": 64, "maxRam": 256, "autoRestart": False, "installed": True, "eula": True, "port": port,
            "launch": ["-jar", "server.jar", "nogui"], "javaPath": java_path, "javaMajor": 21}


def service_environment(extra):
    env = dict(os.environ)
    for name in ["BV_MOJANG_META_URL", "BV_PAPER_API_URL", "BV_PURPUR_API_URL", "BV_FABRIC_META_URL",
                 "BV_FORGE_MAVEN_URL", "BV_FORGE_FILES_URL", "BV_NEOFORGE_MAVEN_URL", "BV_GITHUB_API_URL",
                 "BV_SPIGOT_HUB_URL", "BV_ADOPTIUM_API_URL", "BV_MODRINTH_API_URL", "BV_MYMEMORY_URL",
                 "BV_BEDROCK_LINKS_URL", "BV_BEDROCK_DOWNLOAD_URL", "BV_BEDROCK_VERSIONS_URL",
                 "BV_GEYSER_API_URL", "BV_PLAYIT_DOWNLOAD_URL", "BV_STATUS_PRIMARY_URL",
                 "BV_STATUS_FALLBACK_URL", "BV_IP_ECHO_URL", "BV_UPDATE_FILE_URL", "BV_PRODUCT_PAGE_URL",
                 "BV_PLAYIT_RELEASE_API_URL", "BV_UPNP_DESCRIPTION_URL", "BV_MOJANG_ASSETS_URL"]:
        env[name] = "http://127.0.0.1:9"  # closed: nothing leaves this machine
    env.update(extra)
    return env


def windows_program(data, env):
    # -browser: no window; the "browser" that opens the address is a program
    # of ours that ends at once.
    env = dict(env, BV_OPENER=windows_path(os.path.join(WIN_BUILD, "tests", "win_child.exe")))
    return Program([WINE, PROGRAM, "-data", windows_path(data), "-browser"], data, env)


def scenario(work):
    data = os.path.join(work, "데이터 폴더")
    folder = "servers/마인크래프트 서버"
    java = os.path.join(work, "자바 런타임", "bin", "java.exe")
    os.makedirs(os.path.dirname(java))
    shutil.copy(GAME, java)
    os.makedirs(os.path.join(data, folder))
    os.makedirs(os.path.join(data, "servers", "r"))
    game_port, runtime_port = free_port(), free_port()
    adoptium = FakeAdoptium(runtime_zip("jdk-21.0.5+11"))
    with open(os.path.join(data, "manager.json"), "w", encoding="utf-8") as f:
        json.dump({"servers": [server_record("g", folder, windows_path(java), game_port),
                               server_record("r", "servers/r", "", runtime_port)],
                   "defaultPortDone": True, "whitelistFixed": True}, f, ensure_ascii=False)

    env = service_environment({"BV_ADOPTIUM_API_URL": adoptium.url()})
    app = windows_program(data, env)
    print("brightvane.exe answers on port %d" % app.port, flush=True)
    status, state = app.request("GET", "/api/state")
    check(status == 200 and state["app"]["os"] == "windows", "the state names the system \"windows\"")
    check(state["app"]["base"] == windows_path(data), "the data folder reads back in Korean: " + state["app"]["base"])

    # A server in a Korean folder, run by java.exe.
    check(app.request("POST", "/api/servers/g/action/start")[0] == 200, "start answers 200")
    check(app.wait_status("g", "running"), "the server in the Korean folder runs")
    server_dir = os.path.join(data, folder)
    with open(os.path.join(server_dir, "launch-args.txt"), encoding="utf-8") as f:
        launch = f.read().split("\n")
    check("-jar" in launch and "nogui" in launch, "java.exe got the launch arguments: %s" % launch)
    app.request("POST", "/api/servers/g/command", {"command": "say 안녕하세요 친구들"})
    seen, text = app.console_until("g", "[Server] 안녕하세요 친구들")
    check(seen, "a console command in Korean reaches the server and its answer the console")
    check(app.request("POST", "/api/servers/g/action/stop")[0] == 200, "stop answers 200")
    check(app.wait_status("g", "stopped"), "the server stops")
    check(app.summary("g").get("lastError", "") == "", "a clean stop leaves no error")

    # A server without a runtime: Java 21 comes as a Windows .zip.
    check(app.request("POST", "/api/servers/r/action/start")[0] == 200, "start without a runtime answers 200")
    check(app.wait_status("r", "running", 90), "the runtime is downloaded, unpacked and runs the server: %s"
          % app.summary("r"))
    check(any("os=windows" in h and "image_type=jre" in h for h in adoptium.hits),
          "the runtime was asked for Windows: %s" % adoptium.hits)
    runtime_files = [os.path.relpath(os.path.join(d, f), data) for d, _, fs in os.walk(os.path.join(data, "runtime"))
                     for f in fs]
    check("runtime/java-21/jdk-21.0.5+11-jre/bin/java.exe" in runtime_files and
          not any(f.endswith(".zip") or ".tmp" in f for f in runtime_files),
          "java.exe lies in the unpacked runtime, nothing else is left: %s" % runtime_files)
    app.request("POST", "/api/servers/r/action/stop")
    check(app.wait_status("r", "stopped"), "the runtime's server stops")

    # A second instance for the same data folder hands over and ends.
    second = subprocess.run([WINE, PROGRAM, "-data", windows_path(data), "-browser"], env=dict(
        env, BV_OPENER=windows_path(os.path.join(WIN_BUILD, "tests", "win_child.exe"))),
        capture_output=True, timeout=90)
    out = second.stdout.decode("utf-8", "replace")
    check(second.returncode == 0 and ("http://127.0.0.1:%d/?c=" % app.port) in out,
          "a second instance hands over to the first and ends (%d): %s" % (second.returncode, out.strip()))

    # A read-only file inside a folder being deleted.
    locked = os.path.join(server_dir, "world", "session.lock")
    os.makedirs(os.path.dirname(locked), exist_ok=True)
    with open(locked, "w") as f:
        f.write("x")
    os.chmod(locked, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
    status, body = app.request("DELETE", "/api/servers/g?files=1")
    check(status == 200, "deleting the server with its files answers 200: %s" % body)
    check(not os.path.exists(server_dir), "the folder with a read-only file is gone")

    check(app.quit() == 0, "quit ends the program with 0")
    adoptium.shutdown()


def measure(app, label):
    time.sleep(3)
    rss = app.resident_bytes()
    rate = app.request_rate()
    print("%s: idle resident memory %.1f MiB, %.0f requests/s" % (label, rss / 1048576, rate), flush=True)
    return rss, rate


def windows_figures(work):
    """Both programs are measured the same way: a fresh data folder, idle."""
    data = os.path.join(work, "windows-data")
    os.makedirs(data)
    app = windows_program(data, service_environment({}))
    figures = measure(app, "Windows (Wine)")
    app.quit()
    return figures


def linux_figures(work):
    if not os.access(LINUX_PROGRAM, os.X_OK):
        print("no Linux program in build/: nothing to compare with")
        return None
    data = os.path.join(work, "linux-data")
    os.makedirs(data)
    env = service_environment({"BV_OPENER": "/bin/true", "BV_SHARED_TEMP_DIR": os.path.join(work, "shared")})
    for name in ["DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"]:
        env.pop(name, None)
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(data, "no-bus")
    app = Program([LINUX_PROGRAM, "-data", data, "-browser"], data, env)
    figures = measure(app, "Linux")
    app.quit()
    return figures


def main():
    work = tempfile.mkdtemp(prefix="bv-wine-e2e.")
    try:
        scenario(work)
        windows = windows_figures(work)
        linux = linux_figures(work)
        if linux and windows[0] and linux[0] and linux[1]:
            memory = windows[0] / linux[0]
            speed = linux[1] / windows[1] if windows[1] else float("inf")
            print("Wine against Linux: %.1fx the memory, %.1fx slower per request" % (memory, speed))
            if memory > 3 or speed > 3:
                print("  above 3x: see the note on the Windows build for why")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print("program_under_wine: %d failed" % len(FAILURES))
        return 1
    print("program_under_wine: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
