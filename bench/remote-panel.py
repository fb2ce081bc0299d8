"""The Remote panel of the real desktop app on a folder of 20,000 files served by OpenSSH's sshd
(run here as the current user on 127.0.0.1, key login), beside `sftp -b` listing the same folder
with `ls -l`, in interleaved rounds: the time from expanding the folder in the connected panel to
its first rows drawn, and the longest task and frame while scrolling the tree to its end.
`sftp -b` connects and logs in on every run while the panel's site is already connected, so the
time of a `sftp -b` batch holding only `pwd` is given beside it. Not run by CI.
Usage: xvfb-run -a python3 bench/remote-panel.py BUILD_BIN_DIR   (ROUNDS=n, default 5; FILES=n)"""

import getpass
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "app", "tests", "desktop"))
from desktop_page import PROBE  # noqa: E402
from remote_panel import Sshd  # noqa: E402
from webdriver import Sandbox, Session  # noqa: E402

ROUNDS = max(1, int(os.environ.get("ROUNDS", "5")))
FILES = int(os.environ.get("FILES", "20000"))

ROW = "document.querySelector(`.vl-remote-row[data-path=\"${arguments[0]}\"]`)"

# Expands a folder and reports when its first child row is drawn.
EXPAND = """
const [folder, first] = arguments;
const t0 = performance.now();
__vl.commands.execute('remote.open', {siteId: 's1', path: folder});
const check = () => {
  const row = document.querySelector(`.vl-remote-row[data-path="${first}"]`);
  if (row) requestAnimationFrame(() => done(performance.now() - t0));
  else requestAnimationFrame(check);
};
check();
"""

# Scrolls the tree to its end, a page a frame, with the probe running; then back to the top.
SCROLL = """
const box = document.querySelector('.vl-remote-tree');
__probe.start();
const t0 = performance.now();
const step = () => {
  box.scrollTop += box.clientHeight;
  if (box.scrollTop + box.clientHeight < box.scrollHeight) requestAnimationFrame(step);
  else requestAnimationFrame(() => requestAnimationFrame(() => {
    const rows = [...document.querySelectorAll('.vl-remote-row')].map((r) => r.dataset.name);
    const result = { ...__probe.stop(), ms: performance.now() - t0, last: rows.includes(arguments[0]) };
    done(result);
  }));
};
requestAnimationFrame(step);
"""

# Back to the top, and the folder closed again by its twisty.
COLLAPSE = """
document.querySelector('.vl-remote-tree').scrollTop = 0;
requestAnimationFrame(() => requestAnimationFrame(() => {
  const row = document.querySelector(`.vl-remote-row[data-path="${arguments[0]}"]`);
  row.querySelector('.vl-remote-twisty').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
  requestAnimationFrame(() => done(null));
}));
"""


def sftp_batch(sshd, batch):
    start = time.perf_counter()
    out = subprocess.run(["sftp", "-q", "-i", sshd.key, "-P", str(sshd.port), "-o", "StrictHostKeyChecking=no",
                          "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-b", batch,
                          f"{getpass.getuser()}@127.0.0.1"], check=True, capture_output=True, text=True).stdout
    return (time.perf_counter() - start) * 1000, out


def main():
    build_bin = sys.argv[1]
    sandbox = Sandbox()
    log = sandbox.log("sshd")
    sshd = Sshd(os.path.join(sandbox.root, "sshd"), log)
    session = None
    try:
        served = os.path.join(sandbox.root, "served")
        names = [f"file-{i:05d}.txt" for i in range(1, FILES + 1)]
        # One folder per round, so that every round lists afresh.
        for r in range(ROUNDS):
            folder = os.path.join(served, f"big{r}")
            os.makedirs(folder)
            for name in names:
                open(os.path.join(folder, name), "w").close()
        pwd = os.path.join(sandbox.root, "pwd.batch")
        with open(pwd, "w") as f:
            f.write("pwd\n")
        site = {"id": "s1", "name": "Bench", "protocol": "sftp", "host": "127.0.0.1", "port": sshd.port,
                "user": getpass.getuser(), "auth": "keyFile", "keyPath": sshd.key, "initialDir": served}
        os.makedirs(os.path.join(sandbox.app_config, "remote"))
        with open(os.path.join(sandbox.app_config, "remote", "sites.json"), "w") as f:
            json.dump({"version": 1, "sites": [site]}, f)

        binary = os.path.abspath(os.path.join(build_bin, "fennimar-plus"))
        session = Session(binary, sandbox, ["-nosession"])
        session.wait_for("return document.body && document.body.dataset.ready === 'true' && !!window.__vl", 60)
        session.wait_for("return __vl.commands.has('remote.togglePanel')", 60)
        session.execute(PROBE)
        session.execute("__vl.commands.execute('remote.connect', {siteId: 's1'}); return null")
        session.wait_for("return [...document.querySelectorAll('.vl-dialog button')]"
                         ".some((b) => b.textContent === 'Trust and Connect')", 60)
        session.execute("[...document.querySelectorAll('.vl-dialog button')]"
                        ".find((b) => b.textContent === 'Trust and Connect').click(); return null")
        session.wait_for(f"return !!{ROW}", 60, f"{served}/big0")

        ours, lists, connects, tasks, frames, loads = [], [], [], [], [], []
        for r in range(ROUNDS):
            folder = f"{served}/big{r}"
            batch = os.path.join(sandbox.root, f"ls{r}.batch")
            with open(batch, "w") as f:
                f.write(f"ls -l {folder}\n")
            loads.append(os.getloadavg()[0])
            ms, out = sftp_batch(sshd, batch)
            assert out.count("file-") == FILES, out[:300]
            lists.append(ms)
            connects.append(sftp_batch(sshd, pwd)[0])
            ours.append(session.execute_async(EXPAND, folder, f"{folder}/{names[0]}"))
            scroll = session.execute_async(SCROLL, names[-1])
            assert scroll["last"], scroll
            tasks.append(scroll["worstTask"])
            frames.append(scroll["worstFrame"])
            session.execute_async(COLLAPSE, folder)
            loads.append(os.getloadavg()[0])

        om, od = min(ours), statistics.median(ours)
        rm, rd = min(lists), statistics.median(lists)
        print(f"{FILES:,} files, {ROUNDS} interleaved rounds; nproc {os.cpu_count()}, "
              f"load average {min(loads):.1f}-{max(loads):.1f}")
        print("| measure | ours min/median ms | reference min/median ms | ratio min/median | target |")
        print("|---|---|---|---|---|")
        print(f"| expand to first rows vs `sftp -b` `ls -l` | {om:.0f}/{od:.0f} | {rm:.0f}/{rd:.0f} | "
              f"{om / rm:.2f}x/{od / rd:.2f}x | <= 1.1x |")
        print(f"| `sftp -b` with `pwd` only (its connect and login) | | "
              f"{min(connects):.0f}/{statistics.median(connects):.0f} | | |")
        print(f"scrolling {FILES:,} rows to the end a page a frame: longest task {max(tasks):.0f} ms "
              f"(median of rounds {statistics.median(tasks):.0f}), longest frame {max(frames):.0f} ms (target: no task over 50)")
    finally:
        if session:
            session.close()
        sshd.stop()
        log.close()
        sandbox.cleanup()


if __name__ == "__main__":
    main()
