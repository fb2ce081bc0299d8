"""Launch of the desktop app to its page's data-ready, beside WebKitGTK's MiniBrowser showing a
plain page, both started by WebKitWebDriver under Xvfb and interleaved round by round. Each launch
is timed from the driver's new-session request (the process start) to the page's "vl-ready"
performance mark (its epoch time: timeOrigin + startTime). MiniBrowser ignores a URL in automation
mode, so its page is opened by the driver right after the session starts: its figure includes that
one request, which makes it a little slower, not faster.
With a second build directory, that build's app is launched in the same rounds, for an A/B figure.
Usage: xvfb-run -a python3 bench/desktop-launch.py BUILD_BIN_DIR [PREVIOUS_BUILD_BIN_DIR]
(ROUNDS=n, default 7)"""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app", "tests", "desktop"))
from webdriver import Sandbox, Session  # noqa: E402

ROUNDS = max(3, int(os.environ.get("ROUNDS", "7")))
MINIBROWSER = os.environ.get("MINIBROWSER", "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
PLAIN = '<!doctype html><title>x</title><script type="module">document.body.dataset.ready = "true"; performance.mark("vl-ready");</script>'
# The page's ready moment: the mark where the page sets one, and the first poll that sees the
# attribute (every 10 ms; builds from before the mark have only that).
READY = """if (!document.body || document.body.dataset.ready !== 'true') return null;
const m = performance.getEntriesByName('vl-ready')[0];
return [Date.now(), m ? performance.timeOrigin + m.startTime : null];"""


class TimedSession(Session):
    """A session that notes when it asked the driver to start the browser (epoch ms)."""

    def _request(self, method, path, body=None, timeout=60):
        if method == "POST" and path == "/session":
            self.launched_at = time.time() * 1000
        return super()._request(method, path, body, timeout)


def launch(binary, args=(), url=None):
    sandbox = Sandbox()
    try:
        session = TimedSession(binary, sandbox, list(args))
        try:
            if url:
                session.cmd("POST", "/url", {"url": url})
            deadline = time.time() + 60
            while not (ready := session.execute(READY)):
                if time.time() > deadline:
                    raise TimeoutError("the page did not become ready")
                time.sleep(0.01)
            polled, marked = ready
            return (polled - session.launched_at, marked - session.launched_at if marked else None)
        finally:
            session.close()
    finally:
        sandbox.cleanup()


def main():
    builds = {"app": os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bin")}
    if len(sys.argv) > 2:
        builds["previous"] = os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as folder:
        plain = os.path.join(folder, "plain.html")
        with open(plain, "w") as f:
            f.write(PLAIN)
        kinds = [*builds, "plain"]
        runs = {kind: [] for kind in kinds}
        for i in range(ROUNDS):
            # Each round rotates the order, so no launch always follows the same one.
            for kind in kinds[i % len(kinds):] + kinds[: i % len(kinds)]:
                if kind == "plain":
                    runs[kind].append(launch(MINIBROWSER, url="file://" + plain))
                else:
                    runs[kind].append(launch(os.path.join(builds[kind], "fennimar-plus"), ["-nosession"]))
    print(f"desktop launch to data-ready, median of {ROUNDS} (min), interleaved; load {os.getloadavg()[0]:.1f}")
    names = {"app": "Fennimar+", "previous": "previous build", "plain": "MiniBrowser, plain page"}
    for index, how in ((1, "by the page's mark"), (0, "by polling")):
        times = {k: [r[index] for r in v] for k, v in runs.items() if None not in [r[index] for r in v]}
        med = {k: statistics.median(v) for k, v in times.items()}
        print(f" {how}:")
        for kind in [k for k in kinds if k in times]:
            print(f"  {names[kind] + ':':26} {med[kind]:.1f} ms ({min(times[kind]):.1f})")
        ratios = f"  ratio to the plain page {med['app'] / med['plain']:.2f}"
        if "previous" in med:
            ratios += f", to the previous build {med['app'] / med['previous']:.2f}"
        print(ratios)


if __name__ == "__main__":
    main()
