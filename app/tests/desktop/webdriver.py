"""A small WebDriver client (standard library only) and a sandbox for running the desktop
editor under WebKitWebDriver with private HOME and XDG folders."""

import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

# A run started in the background by a shell without job control ignores SIGINT and SIGQUIT, and
# an ignored signal stays ignored in every program it starts: the editor, rightly, leaves such a
# signal alone. The tests send these signals to the editor, so its launches get them back.
for _sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP):
    if signal.getsignal(_sig) == signal.SIG_IGN:
        signal.signal(_sig, signal.SIG_DFL)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# "(WebKitWebProcess:30526): CRITICAL **: ...", "(fennimar-plus:7): GLib-GObject-WARNING **: ..."
GLIB_PROBLEM = re.compile(r"\([^()\s]+:\d+\): (?:[\w.+-]+-)?(?:CRITICAL|WARNING) \*\*")


# How long a wait for something that should happen may last: on a busy machine (a shared or a
# two-core CI runner) starting the editor alone has taken over a minute. Only a failing wait
# takes this long.
DEADLINE = 180
# The longest an asynchronous script may run; a request gets that and a deadline more.
SCRIPT_TIMEOUT = 300


class WebDriverError(Exception):
    pass


class Sandbox:
    """Private folders for one test: the editor never sees the real home."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vl-desktop-")
        self.home = self._dir("home")
        self.config = self._dir("config")
        self.runtime = self._dir("runtime")
        os.chmod(self.runtime, 0o700)
        self.work = self._dir("work")
        self.env = dict(os.environ)
        self.env.update(
            HOME=self.home,
            XDG_CONFIG_HOME=self.config,
            XDG_RUNTIME_DIR=self.runtime,
            XDG_DATA_HOME=self._dir("data"),
            XDG_CACHE_HOME=self._dir("cache"),
        )
        # No session bus: nothing from the desktop leaks in, and nothing is autolaunched.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"

    def _dir(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        return path

    def install_fake_opener(self):
        """Makes a logging script the default handler for web addresses and folders; returns
        the log's path."""
        log = os.path.join(self.root, "opened.log")
        script = os.path.join(self.root, "fake-open.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
        os.chmod(script, 0o755)
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        types = ["x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto",
                 "inode/directory", "application/x-desktop", "text/plain"]
        with open(os.path.join(apps, "vl-fake-open.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake opener\nNoDisplay=true\n"
                    f"Exec={script} %u\nMimeType={';'.join(types)};\n")
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"{t}=vl-fake-open.desktop\n" for t in types))
        return log

    def remove_handlers(self, mime):
        """Takes every installed application off `mime`, so that nothing opens it."""
        ids = []
        dirs = [self.env["XDG_DATA_HOME"]] + os.environ.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share").split(":")
        for base in dirs:
            apps = os.path.join(base, "applications")
            for path in glob.glob(os.path.join(apps, "**", "*.desktop"), recursive=True):
                with open(path, errors="replace") as f:
                    if any(line.startswith("MimeType=") and mime in line.split("=", 1)[1].strip().split(";")
                           for line in f):
                        ids.append(os.path.relpath(path, apps).replace(os.sep, "-"))
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write(f"[Removed Associations]\n{mime}={''.join(i + ';' for i in ids)}\n")

    def log(self, name):
        """A new file for a process's output; every log of the sandbox is checked by
        `glib_problems`. A name used before gets a number, so no log is overwritten."""
        path, n = os.path.join(self.root, f"{name}.log"), 1
        while os.path.exists(path):
            n += 1
            path = os.path.join(self.root, f"{name}-{n}.log")
        return open(path, "wb")

    def glib_problems(self):
        """The GLib CRITICAL and WARNING lines that the sandbox's processes wrote."""
        found = []
        for path in sorted(glob.glob(os.path.join(self.root, "*.log"))):
            with open(path, errors="replace") as f:
                found += [line.rstrip() for line in f if GLIB_PROBLEM.search(line)]
        return found

    @property
    def app_config(self):
        return os.path.join(self.config, "io.fennimar.plus")

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Session:
    def __init__(self, binary, sandbox, args=(), driver="WebKitWebDriver"):
        self.sandbox = sandbox
        self.port = free_port()
        self.log = sandbox.log("driver")  # the editor's and its web processes' output too
        self.driver = subprocess.Popen([driver, f"--port={self.port}"], env=sandbox.env, cwd=sandbox.work,
                                       stdout=self.log, stderr=subprocess.STDOUT)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.time() + DEADLINE
        while True:
            try:
                self._request("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError):
                if time.time() > deadline:
                    raise WebDriverError("WebKitWebDriver did not start")
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": binary, "args": ["--automation", *args]}}}}
        self.id = self._request("POST", "/session", caps)["sessionId"]
        self.cmd("POST", "/timeouts", {"script": SCRIPT_TIMEOUT * 1000})

    def _request(self, method, path, body=None, timeout=SCRIPT_TIMEOUT + DEADLINE):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(f"{method} {path}: {e.code} {e.read()[:500]!r}")

    def cmd(self, method, path, body=None):
        return self._request(method, f"/session/{self.id}{path}", body)

    def execute(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """`script` gets `done` as its last argument and must call it once."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self.cmd("POST", "/execute/async", {"script": wrapped, "args": list(args)})

    def wait_for(self, script, timeout=DEADLINE, *args):
        deadline = time.time() + timeout
        while True:
            value = self.execute(script, *args)
            if value:
                return value
            if time.time() > deadline:
                raise WebDriverError(f"timed out waiting for: {script}")
            time.sleep(0.1)

    def close(self):
        try:
            self._request("DELETE", f"/session/{self.id}", timeout=15)
        except Exception:
            pass
        self.driver.terminate()
        try:
            self.driver.wait(10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
        self.log.close()


def editor_pids(binary, sandbox):
    """The editor processes that run inside this sandbox."""
    return sandbox_pids(sandbox, os.path.realpath(binary))


def sandbox_pids(sandbox, exe=None):
    """The processes that run inside this sandbox (with the given executable only, if any)."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            if exe and os.path.realpath(f"/proc/{entry}/exe") != exe:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if f"XDG_RUNTIME_DIR={sandbox.runtime}".encode() in f.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            continue
    return pids


def wait_gone(pid, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().split(") ")[1].startswith("Z"):
                    return True
        except OSError:
            return True
        time.sleep(0.05)
    return False
