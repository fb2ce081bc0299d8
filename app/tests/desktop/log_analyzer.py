"""Desktop test of the Log Analyzer on a generated access log of about 100 MiB, past the paged
viewer's threshold: it is analysed from the file with progress, and the stop button stops a second
run without an error.
Run with: xvfb-run -a python3 app/tests/desktop/log_analyzer.py BUILD_BIN_DIR"""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402

TARGET_BYTES = 100 * 2**20
STATUSES = (200, 200, 200, 304, 404, 500, 301, 403)


def write_access_log(path, target=TARGET_BYTES):
    """Combined-format lines until the file holds at least `target` bytes; returns its size."""
    size = 0
    n = 0
    with open(path, "w", encoding="ascii") as f:
        while size < target:
            batch = []
            for _ in range(20_000):
                n += 1
                minute, second = divmod(n // 7 % 3600, 60)
                batch.append(
                    f'10.{n % 7}.{n % 251}.{n % 13} - - [07/Oct/2026:18:{minute:02d}:{second:02d} +0000] '
                    f'"GET /api/item/{n % 97}?page={n % 5} HTTP/1.1" {STATUSES[n % len(STATUSES)]} {n % 5000} '
                    f'"-" "Mozilla/5.0 (X11; Linux x86_64)"\n')
            text = "".join(batch)
            f.write(text)
            size += len(text)
    return size


# Records every status text the toolbar shows, and optionally presses the stop button as soon as
# it appears (before a run of this size can end).
WATCH = """
window.__laSeen = [];
window.__laStop = arguments[0];
if (!window.__laObserver) {
  window.__laObserver = new MutationObserver(() => {
    const status = document.querySelector('.vl-la-status');
    const text = status ? status.textContent : '';
    if (text && window.__laSeen[window.__laSeen.length - 1] !== text) window.__laSeen.push(text);
    const stop = document.querySelector('.vl-la-toolbar [data-action="cancel"]');
    if (window.__laStop && stop) {
      window.__laStop = false;
      stop.click();
    }
  });
  window.__laObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
}
"""

# On a fast machine a run can end within one frame of its first progress report, or before a
# stop click reaches it. The page's back end is wrapped so that a finished run waits until the
# page has shown its progress, and a run stopped meanwhile ends as stopped.
HOLD = """
const backend = __vl.backend;
if (!backend.__laHeld) {
  backend.__laHeld = true;
  const real = backend.logAnalyze;
  backend.logAnalyze = async function (source, options, opts) {
    let progressed = false;
    const onProgress = (p) => { progressed = true; opts?.onProgress?.(p); };
    const report = await real.call(this, source, options, { ...opts, onProgress });
    const shown = () => {
      const text = document.querySelector('.vl-la-status')?.textContent ?? '';
      return text.startsWith('Analyzing… ') && text.endsWith('%');
    };
    const deadline = Date.now() + 30000;
    for (;;) {
      if (opts?.signal?.aborted) throw { code: 'cancelled', message: 'cancelled' };
      if (!progressed || shown() || Date.now() > deadline) return report;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  };
}
"""

ERRORS = "return __vl.notifications.items.get().filter((n) => n.kind === 'error').map((n) => n.message)"


class LogAnalyzerDesktop(smoke.EditorCase):

    def test_analyses_a_paged_log_from_the_file_and_stops_on_request(self):
        free = shutil.disk_usage(self.sandbox.root).free
        if free < 3 * TARGET_BYTES:
            self.skipTest(f"needs {3 * TARGET_BYTES / 2**20:.0f} MiB free in {self.sandbox.root}")
        path = os.path.join(self.sandbox.work, "access.log")
        size = write_access_log(path)
        self.assertGreater(size, 64 * 2**20)

        s = self.start(path)
        s.wait_for("const d = __vl.docs.active(); return !!d && !!d.paged", 120)

        s.execute(HOLD)
        s.execute(WATCH, False)
        s.execute("__vl.commands.execute('logAnalyzer.analyze')")
        s.wait_for("return !!document.querySelector('.vl-la[data-status=\"done\"]')", 300)
        seen = s.execute("return window.__laSeen")
        self.assertTrue(any(text.startswith("Analyzing… ") and text.endswith("%") for text in seen), seen)
        self.assertEqual(s.execute("return document.querySelector('.vl-la-title').textContent"), "access.log")
        self.assertEqual(s.execute("return document.querySelector('.vl-la-format option[value=\"auto\"]').textContent"),
                         "Automatic: Combined (Nginx/Apache)")

        s.execute(WATCH, True)
        s.execute("__vl.commands.execute('logAnalyzer.analyze')")
        s.wait_for("return !!document.querySelector('.vl-la[data-status=\"cancelled\"]')", 120)
        self.assertEqual(s.execute("return document.querySelector('.vl-la-status').textContent"), "Stopped")
        self.assertIsNone(s.execute("return document.querySelector('.vl-la-error')?.textContent ?? null"))
        self.assertEqual(s.execute(ERRORS), [])
        # The report of the first run stays.
        self.assertEqual(s.execute("return document.querySelector('.vl-la-format option[value=\"auto\"]').textContent"),
                         "Automatic: Combined (Nginx/Apache)")
        # A stopped run leaves the back end free for the next one.
        s.execute(WATCH, False)
        s.execute("__vl.commands.execute('logAnalyzer.analyze')")
        s.wait_for("return !!document.querySelector('.vl-la[data-status=\"done\"]')", 300)
        self.assertEqual(s.execute(ERRORS), [])


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
