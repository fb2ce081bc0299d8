"""Memory of the desktop app beside WebKitGTK's MiniBrowser showing a plain page, both started by
WebKitWebDriver under Xvfb. For each process tree (the app or MiniBrowser and the WebKit processes
it starts; the driver itself is left out) the sums of RSS and PSS from /proc/<pid>/smaps_rollup,
taken once the page is ready and the memory has settled (two readings 2 s apart within 2 %):
  - the app after boot, with no document;
  - the app with DOCS documents (default 25) of generated code, about TOTAL_MB (default 19.6) MiB
    of text in all, opened from the command line;
  - MiniBrowser showing a plain page;
  - with SWITCHES > 0 (default 50), the app with the documents after that many switches between
    two of them (the tab shown changes each time, the page painting in between), and again after
    REST seconds (default 60) with nothing done: what the switches added and rest gave not back.
Each app reading is also split per process (the app's native process, the web process, the
network process): RSS and anonymous memory, and the part of it that is glibc's allocator, the
medians printed in a second table. With SMAPS_DIR
set, each process's /proc/<pid>/smaps is kept at each reading, to see which mappings hold it.
Targets: the app after boot <= 1.5x MiniBrowser; with the documents <= MiniBrowser plus 3x the text.
Usage: xvfb-run -a python3 bench/desktop-memory.py BUILD_BIN_DIR [OTHER_BUILD_BIN_DIR]   (ROUNDS=n, default 3; SWITCHES=n)
With a second build (a before/after pair), its app is measured in the same rounds and reported
beside the first."""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app", "tests", "desktop"))
from webdriver import Sandbox, Session, sandbox_pids  # noqa: E402

ROUNDS = max(1, int(os.environ.get("ROUNDS", "3")))
DOCS = int(os.environ.get("DOCS", "25"))
SWITCHES = int(os.environ.get("SWITCHES", "50"))
TOTAL_MB = float(os.environ.get("TOTAL_MB", "19.6"))
REST = float(os.environ.get("REST", "60"))
MINIBROWSER = os.environ.get("MINIBROWSER", "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
PLAIN = '<!doctype html><title>x</title><script type="module">document.body.dataset.ready = "true";</script>'
READY = "return !!document.body && document.body.dataset.ready === 'true'"
OPENED = "globalThis.__vl ? globalThis.__vl.docs.all().filter((d) => d.path).length : 0"
MIB = 1024 * 1024
# One switch: the other of the first two documents becomes active, then two frames pass.
SWITCH = """
const { docs } = globalThis.__vl;
const pair = docs.all().filter((d) => d.path).slice(0, 2);
docs.activate(pair[arguments[0] % 2]);
requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true), 0)));
"""


def write_documents(folder):
    """DOCS files of code-like lines, TOTAL_MB MiB in all; answers their paths and total bytes."""
    each = int(TOTAL_MB * MIB / DOCS)
    paths, total = [], 0
    for n in range(DOCS):
        lines, size, i = [], 0, 0
        while size < each:
            line = f"    const value{i} = compute(items[{i % 97}], \"label {n}-{i}\", {i * 7 % 1000}); // step {i}\n"
            lines.append(line)
            size += len(line)
            i += 1
        path = os.path.join(folder, f"doc{n:02}.js")
        with open(path, "w") as f:
            f.write("".join(lines))
        paths.append(path)
        total += size
    return paths, total


def process_memory(sandbox):
    """RSS, PSS and anonymous memory (bytes) of each of the sandbox's processes by executable
    name, the driver left out."""
    found = {}
    for pid in sandbox_pids(sandbox):
        try:
            name = os.path.basename(os.path.realpath(f"/proc/{pid}/exe"))
            if name == "WebKitWebDriver":
                continue
            values = {"Rss": 0, "Pss": 0, "Anonymous": 0}
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    key, _, rest = line.partition(":")
                    if key in values:
                        values[key] = int(rest.split()[0]) * 1024
            values["Glibc"] = glibc_anonymous(pid)
        except OSError:
            continue
        total = found.setdefault(name, {"Rss": 0, "Pss": 0, "Anonymous": 0, "Glibc": 0})
        for key, value in values.items():
            total[key] += value
    return found


ARENA = 64 * MIB  # glibc's threads' arenas: 64 MiB aligned reservations, read-write then none


def glibc_anonymous(pid):
    """Anonymous memory (bytes) of glibc's allocator in a process: its main heap and its threads'
    arenas (each a 64 MiB aligned reservation of one or two mappings and nothing else), told
    apart from WebKit's own allocator, whose reservations are split into many mappings."""
    groups, heap = {}, 0
    with open(f"/proc/{pid}/smaps") as f:
        current = None
        for line in f:
            head = line.split(None, 5)
            if "-" in head[0] and len(head) >= 5 and ":" not in head[0]:
                start, end = (int(x, 16) for x in head[0].split("-"))
                name = head[5].strip() if len(head) > 5 else ""
                current = None
                if name == "[heap]":
                    current = ["heap"]
                elif not name:
                    current = groups.setdefault(start // ARENA, [0, 0, 0, True])
                    current[1] += 1
                    current[2] += end - start
                    current[3] = current[3] and (current[1] > 1 or start % ARENA == 0)
            elif line.startswith("Anonymous:") and current is not None:
                value = int(line.split()[1]) * 1024
                if current[0] == "heap":
                    heap += value
                else:
                    current[0] += value
    arenas = sum(g[0] for g in groups.values() if g[1] <= 2 and g[2] == ARENA and g[3])
    return heap + arenas


def dump_smaps(sandbox, label):
    """With SMAPS_DIR set, keeps each process's /proc/<pid>/smaps at this reading, to see which
    mappings hold the memory."""
    folder = os.environ.get("SMAPS_DIR")
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    for pid in sandbox_pids(sandbox):
        try:
            name = os.path.basename(os.path.realpath(f"/proc/{pid}/exe"))
            with open(f"/proc/{pid}/smaps") as f:
                text = f.read()
        except OSError:
            continue
        with open(os.path.join(folder, f"{label}-{name}-{pid}.smaps"), "w") as out:
            out.write(text)


def tree_memory(sandbox):
    """Summed RSS and PSS (bytes) of the sandbox's processes, the driver left out, and the
    per-process readings."""
    per = process_memory(sandbox)
    return sum(v["Rss"] for v in per.values()), sum(v["Pss"] for v in per.values()), per


def settled(sandbox):
    """The memory once two readings 2 s apart agree within 2 % (at most 60 s)."""
    last = tree_memory(sandbox)
    deadline = time.time() + 60
    while time.time() < deadline:
        time.sleep(2)
        now = tree_memory(sandbox)
        if abs(now[0] - last[0]) <= 0.02 * last[0]:
            return now
        last = now
    return last


def measure(binary, args=(), url=None, documents=0):
    sandbox = Sandbox()
    try:
        session = Session(binary, sandbox, list(args))
        try:
            if url:
                session.cmd("POST", "/url", {"url": url})
            session.wait_for(READY, 120)
            if documents:
                session.wait_for(f"return ({OPENED}) >= {documents}", 300)
            first = settled(sandbox)
            dump_smaps(sandbox, "docs" if documents else "boot")
            if not documents or not SWITCHES:
                return first, None, None
            for n in range(SWITCHES):
                session.execute_async(SWITCH, n + 1)
            switched = settled(sandbox)
            dump_smaps(sandbox, "switched")
            time.sleep(REST)
            rested = tree_memory(sandbox)
            dump_smaps(sandbox, "rested")
            return first, switched, rested
        finally:
            session.close()
    finally:
        sandbox.cleanup()


def report_processes(label, app_runs):
    """Median RSS / anonymous MiB of each process, per reading, and how much of the anonymous
    memory is glibc's allocator (the rest is WebKit's: the JavaScript heap, the DOM, libpas)."""
    names = sorted({name for reading in app_runs.values() for per in reading for name in per})
    print(f"\n{label}: per process, median RSS / anonymous (of it glibc's) MiB")
    print("| process | " + " | ".join(app_runs) + " |")
    print("|---|" + "---|" * len(app_runs))
    for name in names:
        cells = []
        for readings in app_runs.values():
            rss = statistics.median(per.get(name, {}).get("Rss", 0) for per in readings)
            anon = statistics.median(per.get(name, {}).get("Anonymous", 0) for per in readings)
            glibc = statistics.median(per.get(name, {}).get("Glibc", 0) for per in readings)
            cells.append(f"{rss / MIB:.0f} / {anon / MIB:.0f} ({glibc / MIB:.0f})")
        print(f"| {name} | " + " | ".join(cells) + " |")


def report_app(label, med, plain, text_bytes):
    plain_rss, plain_pss = plain
    boot_rss, boot_pss = med["boot"]
    print(f"| {label} after boot | {boot_rss / MIB:.0f} | {boot_pss / MIB:.0f} | <= 1.5x MiniBrowser | "
          f"{boot_rss / plain_rss:.2f}x | {boot_pss / plain_pss:.2f}x |")
    docs_rss, docs_pss = med["docs"]
    limit_rss, limit_pss = plain_rss + 3 * text_bytes, plain_pss + 3 * text_bytes
    print(f"| {label} with {DOCS} documents | {docs_rss / MIB:.0f} | {docs_pss / MIB:.0f} | "
          f"<= MiniBrowser + 3x text ({limit_rss / MIB:.0f} / {limit_pss / MIB:.0f}) | "
          f"{docs_rss / limit_rss:.2f} of it | {docs_pss / limit_pss:.2f} of it |")
    if "switched" in med:
        sw_rss, sw_pss = med["switched"]
        print(f"| {label} after {SWITCHES} switches | {sw_rss / MIB:.0f} | {sw_pss / MIB:.0f} | | "
              f"+{(sw_rss - docs_rss) / MIB:.0f} MiB | +{(sw_pss - docs_pss) / MIB:.0f} MiB |")
        re_rss, re_pss = med["rested"]
        print(f"| {label} {REST:.0f} s later | {re_rss / MIB:.0f} | {re_pss / MIB:.0f} | "
              f"<= documents + 20 MiB | +{(re_rss - docs_rss) / MIB:.0f} MiB | +{(re_pss - docs_pss) / MIB:.0f} MiB |")
    return (docs_rss - boot_rss) / text_bytes, (docs_pss - boot_pss) / text_bytes


def median_pair(values):
    return statistics.median(r for r, _ in values), statistics.median(p for _, p in values)


def main():
    dirs = [os.path.abspath(d) for d in (sys.argv[1:3] or ["build/bin"])]
    apps = [os.path.join(d, "fennimar-plus") for d in dirs]
    plain_runs = []
    runs = [{"boot": [], "docs": []} for _ in apps]
    per_process = [{"boot": [], "docs": []} for _ in apps]
    if SWITCHES:
        for table in runs + per_process:
            table["switched"] = []
            table["rested"] = []
    with tempfile.TemporaryDirectory() as folder:
        plain = os.path.join(folder, "plain.html")
        with open(plain, "w") as f:
            f.write(PLAIN)
        paths, text_bytes = write_documents(folder)
        for _ in range(ROUNDS):
            plain_runs.append(measure(MINIBROWSER, url="file://" + plain)[0][:2])
            for app, app_runs, app_per in zip(apps, runs, per_process):
                boot, _, _ = measure(app, ["-nosession"])
                docs, switched, rested = measure(app, ["-nosession", *paths], documents=len(paths))
                for key, reading in (("boot", boot), ("docs", docs), ("switched", switched),
                                     ("rested", rested)):
                    if reading:
                        app_runs[key].append(reading[:2])
                        app_per[key].append(reading[2])
    plain_med = median_pair(plain_runs)
    print(f"desktop memory, median of {ROUNDS}; {DOCS} documents, {text_bytes / MIB:.1f} MiB of text; "
          f"load {os.getloadavg()[0]:.1f}")
    print("| measure | RSS MiB | PSS MiB | target | RSS ratio | PSS ratio |")
    print("|---|---|---|---|---|---|")
    print(f"| MiniBrowser, plain page | {plain_med[0] / MIB:.0f} | {plain_med[1] / MIB:.0f} | | | |")
    shares = []
    for n, (d, app_runs) in enumerate(zip(dirs, runs)):
        label = "Fennimar+" if len(dirs) == 1 else f"Fennimar+ ({'AB'[n]}: {d})"
        med = {k: median_pair(v) for k, v in app_runs.items()}
        shares.append((label, report_app(label, med, plain_med, text_bytes)))
    for label, (rss_share, pss_share) in shares:
        print(f"{label}: documents' share above boot: RSS {rss_share:.1f}x the text, PSS {pss_share:.1f}x")
    for (label, _), app_per in zip(shares, per_process):
        report_processes(label, app_per)


if __name__ == "__main__":
    main()
