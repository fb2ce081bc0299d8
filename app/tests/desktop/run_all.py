"""Runs the desktop tests side by side: one private Xvfb per worker, started once, and each test in
a process of its own on a worker's display, so a test sees a fresh editor and nothing of the tests
that run beside it. Each test file still runs alone with xvfb-run.
Run with: python3 app/tests/desktop/run_all.py BUILD_BIN_DIR [--jobs N] [FILE_OR_TEST ...]
(FILE_OR_TEST: a file name such as smoke.py, or one test such as smoke.DesktopSmoke.test_x)."""

import argparse
import ctypes
import importlib
import os
import queue
import resource
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

# The files whose tests take longest start first, so that none of them starts last and runs alone.
LONGEST = ["large_file.py", "log_analyzer.py", "terminal_run.py", "themes.py"]


def test_files():
    """Every file of tests in this folder."""
    names = sorted(n for n in os.listdir(HERE) if n.endswith(".py") and n not in ("webdriver.py", "run_all.py"))
    return [n for n in LONGEST if n in names] + [n for n in names if n not in LONGEST]


def cpu_count():
    return len(os.sched_getaffinity(0))


class Display:
    """A private Xvfb with its own authority file, as xvfb-run starts one."""

    def __init__(self, folder):
        handle, self.auth = tempfile.mkstemp(prefix="Xauthority-", dir=folder)
        os.close(handle)
        cookie = secrets.token_hex(16)
        for number in range(200, 1200):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            subprocess.run(["xauth", "-f", self.auth, "add", f":{number}", ".", cookie], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            read, write = os.pipe()
            log = open(os.path.join(folder, f"xvfb-{number}.log"), "wb")
            self.server = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-auth", self.auth,
                 "-displayfd", str(write)],
                pass_fds=(write,), stdout=log, stderr=subprocess.STDOUT)
            os.close(write)
            log.close()
            # Xvfb writes its display number once it takes connections, or exits when the number
            # was taken by another server meanwhile.
            with os.fdopen(read) as ready:
                announced = ready.readline().strip()
            if announced:
                self.name = f":{number}"
                return
            self.server.wait()
        raise RuntimeError("no free X display number")

    def env(self):
        return dict(os.environ, DISPLAY=self.name, XAUTHORITY=self.auth)

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()


def test_ids(names):
    """The tests as FILE.Class.test_name, from files (x.py) and single tests (x.Class.test)."""
    ids = []
    for name in names:
        if name.endswith(".py"):
            module = importlib.import_module(name[:-3])
            for test in _flatten(unittest.defaultTestLoader.loadTestsFromModule(module)):
                ids.append(f"{name[:-3]}.{type(test).__name__}.{test._testMethodName}")
        else:
            ids.append(name)
    return ids


def _flatten(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from _flatten(item)
        else:
            yield item


class Result:
    def __init__(self, test_id, status, wall, cpu, output):
        self.test_id, self.status, self.wall, self.cpu, self.output = test_id, status, wall, cpu, output


PR_SET_CHILD_SUBREAPER = 36


def run_alone(test_id, binary_dir):
    """Runs one test as its file would run alone, as the reaper of every process it leaves behind:
    the editor and its web processes outlive the driver that started them, and their CPU time
    only counts once a parent waits for them."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    module, test = test_id.split(".", 1)
    code = subprocess.call([sys.executable, os.path.join(HERE, f"{module}.py"), binary_dir, test])
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            if os.waitpid(-1, os.WNOHANG) == (0, 0):
                time.sleep(0.05)
        except ChildProcessError:
            break
    return code


def run_test(test_id, binary_dir, display, timeout, stopping):
    """Runs one test in a process of its own on the worker's display; ends it when `stopping` is
    set."""
    started = time.monotonic()
    with tempfile.TemporaryFile() as out:
        child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--alone", test_id, binary_dir],
                                 env=display.env(), stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = started + timeout
        verdict = None
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline or stopping.is_set():
                verdict = "STOPPED" if stopping.is_set() else f"TIMEOUT after {timeout} s"
                os.killpg(child.pid, signal.SIGKILL)
                pid, status, usage = os.wait4(child.pid, 0)
                break
            time.sleep(0.05)
        child.returncode = 0  # reaped above
        out.seek(0)
        output = out.read().decode(errors="replace")
    if verdict is None:
        if os.waitstatus_to_exitcode(status) != 0:
            verdict = "FAIL"
        else:
            verdict = "skip" if "OK (skipped=" in output else "ok"
    return Result(test_id, verdict, time.monotonic() - started, usage.ru_utime + usage.ru_stime, output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bin", help="the build's bin folder (with fennimar-plus)")
    parser.add_argument("tests", nargs="*", help="files (smoke.py) or tests (smoke.DesktopSmoke.test_x)")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("DESKTOP_TEST_JOBS", 0)) or cpu_count(),
                        help="tests at once (default: DESKTOP_TEST_JOBS, else the number of CPUs)")
    parser.add_argument("--timeout", type=int, default=900, help="seconds one test may take")
    parser.add_argument("--alone", help=argparse.SUPPRESS)  # the process of one test
    args = parser.parse_intermixed_args()
    binary_dir = os.path.abspath(args.bin)
    if args.alone:
        return run_alone(args.alone, binary_dir)
    if not os.access(os.path.join(binary_dir, "fennimar-plus"), os.X_OK):
        parser.error(f"no fennimar-plus in {binary_dir}")

    ids = test_ids(args.tests or test_files())
    jobs = max(1, min(args.jobs, len(ids)))
    todo = queue.Queue()
    for test_id in ids:
        todo.put(test_id)
    results, lock = [], threading.Lock()
    folder = tempfile.mkdtemp(prefix="vl-desktop-run-")
    displays, threads = [], []
    started = time.monotonic()
    cpu_before = resource.getrusage(resource.RUSAGE_CHILDREN)

    stopping = threading.Event()

    def worker(display):
        while not stopping.is_set():
            try:
                test_id = todo.get_nowait()
            except queue.Empty:
                return
            result = run_test(test_id, binary_dir, display, args.timeout, stopping)
            with lock:
                results.append(result)
                print(f"{result.status:4} {result.wall:6.1f} s  {test_id}", flush=True)
                if result.status not in ("ok", "skip"):
                    print(result.output, flush=True)

    # Stopped from outside: the tests, their editors and the displays end first.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        for _ in range(jobs):
            displays.append(Display(folder))
        threads = [threading.Thread(target=worker, args=(d,)) for d in displays]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        # Interrupted: the tests still running end with their displays.
        stopping.set()
        for t in threads:
            if t.ident is not None:
                t.join()
        for d in displays:
            d.close()
        shutil.rmtree(folder, ignore_errors=True)

    cpu_after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (cpu_after.ru_utime - cpu_before.ru_utime) + (cpu_after.ru_stime - cpu_before.ru_stime)
    failed = [r for r in results if r.status not in ("ok", "skip")]
    skipped = [r for r in results if r.status == "skip"]
    per_file = {}
    for r in results:
        per_file.setdefault(r.test_id.split(".")[0], []).append(r)
    print(f"\n{len(results)} desktop tests, {len(failed)} failed, {len(skipped)} skipped; {jobs} at once; "
          f"wall {time.monotonic() - started:.1f} s, CPU {cpu:.1f} s")
    for name, rs in sorted(per_file.items(), key=lambda kv: -sum(r.wall for r in kv[1])):
        print(f"  {name:16} {len(rs):3} tests  wall {sum(r.wall for r in rs):7.1f} s  "
              f"CPU {sum(r.cpu for r in rs):7.1f} s")
    for r in failed:
        print(f"failed: {r.test_id} ({r.status})")
    return 1 if failed or len(results) != len(ids) else 0


if __name__ == "__main__":
    sys.exit(main())
