"""Desktop smoke tests: the real editor under Xvfb, driven through WebKitWebDriver.
Run with: xvfb-run -a python3 app/tests/desktop/smoke.py BUILD_BIN_DIR"""

import fcntl
import hashlib
import json
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from webdriver import DEADLINE, Sandbox, Session, WebDriverError, editor_pids, sandbox_pids, wait_gone  # noqa: E402

BINARY = None

INVOKE = """
__vlHost.invoke(arguments[0], arguments[1]).then(
  (value) => done({ value: value instanceof Uint8Array ? Array.from(value) : value }),
  (error) => done({ error }));
"""

RECORD_NOTIFICATIONS = """
if (!window.__vlNotes) {
  window.__vlNotes = [];
  const seen = new Set();
  const take = () => {
    for (const n of __vl.notifications.items.get()) if (!seen.has(n.id)) { seen.add(n.id); window.__vlNotes.push(n); }
  };
  take();
  __vl.notifications.items.subscribe(take);
}"""


class EditorCase(unittest.TestCase):
    """One editor per test in a private sandbox."""

    def setUp(self):
        self.sandbox = Sandbox()
        self.session = None

    def tearDown(self):
        if self.session:
            self.session.close()
        for pid in editor_pids(BINARY, self.sandbox):
            os.kill(pid, signal.SIGKILL)
        try:
            # Every test also checks that nothing in the app, its web processes or the driver
            # logged a GLib CRITICAL or WARNING, up to the last process's exit.
            for pid in sandbox_pids(self.sandbox):
                wait_gone(pid, 30)
            problems = self.sandbox.glib_problems()
            self.assertEqual(problems, [], "GLib problems on standard error:\n" + "\n".join(problems))
        finally:
            self.sandbox.cleanup()

    def start(self, *args):
        self.session = Session(BINARY, self.sandbox, args)
        self.session.wait_for("return document.body && document.body.dataset.ready === 'true' && !!window.__vlHost")
        return self.session

    def invoke(self, command, args=None):
        return self.session.execute_async(INVOKE, command, args or {})

    def record_notifications(self):
        """Keeps every notification shown from now on: a toast goes after a few seconds, and on a
        busy machine a check can come later than that."""
        self.session.execute(RECORD_NOTIFICATIONS)

    def notification_messages(self):
        """The messages of the notifications shown since `record_notifications`, in order."""
        return self.session.execute("return window.__vlNotes.map((n) => n.message)")


class DesktopSmoke(EditorCase):

    def test_page_ready_and_command_round_trip(self):
        s = self.start("-n3", os.path.join(self.sandbox.work, "first.txt"))
        keys = s.execute("return [Object.keys(__vlHost).sort(), Object.keys(__vlHost.window).sort(),"
                         " Object.keys(__vlHost.dialog).sort(), Object.keys(__vlHost.opener).sort(),"
                         " Object.keys(__vlHost.preview).sort()]")
        self.assertEqual(keys, [
            ["channel", "dialog", "invoke", "invokeRaw", "invokeTextFrame", "listen", "onFileDrop", "opener",
             "preview", "window"],
            ["isFullscreen", "onCloseRequested", "setAlwaysOnTop", "setFullscreen", "setTitle"],
            ["open", "save"], ["openFileInBrowser", "openUrl", "reveal"], ["serve"]])
        self.assertEqual(s.execute("return document.title"), "Fennimar+")

        # The front end takes the queued requests with its own bootstrap call at start-up.
        s.execute_async("""
const wait = () => document.body.dataset.ready === 'true' ? done() : setTimeout(wait, 20);
wait();""")
        self.assertEqual(s.execute("return globalThis.__vl.info.pendingOpens"),
                         [{"path": os.path.join(self.sandbox.work, "first.txt"), "line": 3}])
        info = self.invoke("bootstrap")["value"]
        self.assertEqual(info["platform"], "linux")
        self.assertEqual(info["homeDir"], self.sandbox.home)
        self.assertEqual(info["flags"], {"noSession": False, "multiInstance": False})
        self.assertEqual(info["pendingOpens"], [])  # already taken by the front end
        self.assertEqual(len(info["encodings"]), 51)

        # Errors: the back end's VlError, and the host's own plain-text rejections.
        bad = self.invoke("config_read", {"name": "a/../b"})["error"]
        self.assertEqual(bad, {"code": "invalidInput", "message": "invalid config name: a/../b"})
        self.assertIn("not found", self.invoke("Bootstrap")["error"])
        # The same answers through the command scheme (raw-body calls always take it).
        raw = s.execute_async("""
const r = (name) => __vlHost.invokeRaw(name, new Uint8Array([1, 2]), {}).then((v) => ({v}), (e) => ({e}));
Promise.all([r('Bootstrap'), r('config_read')]).then(done);""")
        self.assertIn("not found", raw[0]["e"])
        self.assertEqual(raw[1]["e"]["code"], "internal")
        self.assertIn("name", self.invoke("config_read", {})["error"])

        # Channel messages reach the channel's handler until it is closed; events and channel
        # messages share one ordered delivery.
        delivered = s.execute("""
const got = [];
const ch = __vlHost.channel((m) => got.push(m));
const stop = __vlHost.listen('vl://test', (p) => got.push('event:' + p));
const wire = JSON.parse(JSON.stringify({onEvent: ch}));
window.__vlHostReceive([[0, wire.onEvent.__vlChannel, {n: 1}], [1, 'vl://test', 'x'], [0, 999, 'lost']]);
ch.close(); stop();
window.__vlHostReceive([[0, wire.onEvent.__vlChannel, {n: 2}], [1, 'vl://test', 'y']]);
return [Object.keys(wire.onEvent), got];""")
        self.assertEqual(delivered, [["__vlChannel"], [{"n": 1}, "event:x"]])

        # A configuration file written through the page lands in the private config folder.
        self.assertIsNone(self.invoke("config_write", {"name": "smoke.json", "data": "é{}"})["value"])
        with open(os.path.join(self.sandbox.app_config, "smoke.json"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "é{}")
        self.assertEqual(self.invoke("config_read", {"name": "smoke.json"})["value"], "é{}")

    def test_file_on_the_command_line_opens_in_a_tab(self):
        path = os.path.join(self.sandbox.work, "notes.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write("first line\r\nsecond line\r\n")
        s = self.start(path)
        s.wait_for("return !!document.querySelector('.vl-tab.active[data-tooltip=\"" + path + "\"]')")
        tabs = s.execute("return [...document.querySelectorAll('.vl-tabbar[data-pane=\"main\"] .vl-tab-title')]"
                         ".map((e) => e.textContent)")
        self.assertEqual(tabs, ["notes.txt"])
        self.assertEqual(s.execute("return __vl.docs.active().text"), "first line\nsecond line\n")
        status = s.execute("return Object.fromEntries([...document.querySelectorAll('.vl-status-item')]"
                           ".map((e) => [e.dataset.status, e.textContent]))")
        self.assertEqual(status["eol"], "Windows (CR LF)")
        self.assertEqual(status["position"], "Ln: 1    Col: 1    Pos: 1 Sel: 0 | 0")
        self.assertEqual(status["length"], "length: 23    lines: 3")
        self.assertEqual(s.execute("return [...document.querySelectorAll('.vl-menubar-item')].length"), 13)

    def test_a_file_in_a_git_repository_shows_its_branch_and_changed_lines(self):
        repo = os.path.join(self.sandbox.work, "repo")
        os.makedirs(repo)

        def git(*args):
            subprocess.run(["git", "-C", repo, "-c", "user.name=Ada", "-c", "user.email=ada@example.org", *args],
                           check=True, capture_output=True)
        git("init", "-q", "-b", "main")
        path = os.path.join(repo, "a.txt")
        write(path, "one\ntwo\nthree\n")
        git("add", "a.txt")
        git("commit", "-q", "-m", "first")
        write(path, "one\nTWO\nthree\nfour\n")
        s = self.start(path)
        s.wait_for("return !!document.querySelector('.vl-git-branch-chip[data-git-branch=\"main\"] .vl-git-delta')")
        self.assertEqual(s.execute("return document.querySelector('.vl-git-delta').textContent"), "+1 ~1")
        marks = s.execute("return [...document.querySelectorAll('.vl-git-gutter .vl-git-mark')].map((e) => e.className)")
        self.assertEqual(marks, ["vl-git-mark vl-git-modified", "vl-git-mark vl-git-added"])

    def test_about_shows_the_project_version_and_the_icon_is_served(self):
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "..", "VERSION")) as f:
            version = f.read().strip()
        s = self.start()
        self.assertEqual(self.invoke("bootstrap")["value"]["version"], version)
        s.execute("__vl.commands.execute('help.about')")
        s.wait_for("return !!document.querySelector('.vl-wb-about-version')")
        self.assertEqual(s.execute("return document.querySelector('.vl-wb-about-version').textContent"),
                         f"Version {version}")
        # The page's favicon and the dialog's icon are the same embedded file.
        icon = s.execute_async("""
const img = new Image();
img.onload = () => done([img.naturalWidth, new URL(img.src).pathname]);
img.onerror = () => done('not served: ' + img.src);
img.src = document.querySelector('link[rel="icon"]').href;""")
        self.assertEqual(icon, [100, "/favicon.svg"])
        s.wait_for("const i = document.querySelector('.vl-wb-about-icon'); return i.complete && i.naturalWidth > 0")

    def test_tab_bar_scrollbar_has_room_of_its_own_below_the_labels(self):
        paths = []
        for i in range(30):
            paths.append(os.path.join(self.sandbox.work, f"a-rather-long-file-name-{i}.txt"))
            with open(paths[-1], "w") as f:
                f.write(f"{i}\n")
        s = self.start(*paths)
        # The bar creates elements only for the tabs near its view; the active tab knows the count.
        s.wait_for("return document.querySelector('.vl-tabbar[data-pane=\"main\"] .vl-tab.active')?.getAttribute('aria-setsize') === '30'")
        for width, height in ((1280, 820), (480, 320)):
            s.cmd("POST", "/window/rect", {"width": width, "height": height})
            s.wait_for(f"return window.outerWidth === {width} || window.innerWidth === {width}")
            # WebKitGTK draws an overlay scrollbar over the content; the bar must reserve its room.
            geometry = s.execute("""
const bar = document.querySelector('.vl-tabbar[data-pane="main"]');
const style = getComputedStyle(bar);
const borders = parseFloat(style.borderTopWidth) + parseFloat(style.borderBottomWidth);
const visibleBottom = bar.getBoundingClientRect().top + bar.clientTop + bar.clientHeight;
const lowest = Math.max(...[...bar.querySelectorAll('.vl-tab-title')].map((e) => e.getBoundingClientRect().bottom));
return {overflows: bar.scrollWidth > bar.clientWidth, scrollbarRoom: bar.offsetHeight - bar.clientHeight - borders,
        labelsAboveScrollbar: lowest <= visibleBottom};""")
            self.assertEqual(geometry["overflows"], True, width)
            self.assertGreater(geometry["scrollbarRoom"], 0, width)
            self.assertEqual(geometry["labelsAboveScrollbar"], True, width)

    def test_function_list_runs_large_rule_set_jobs_in_its_worker(self):
        s = self.start()
        s.execute_async("""
const app = __vl;
const text = Array.from({length: 12000}, (_, i) => `sub routine_${i} {\n  my $x = ${i};\n}\n`).join('');
app.docs.activeView().dispatch({changes: {from: 0, insert: text}});
app.commands.execute('language.set', {id: 'perl'}).then(() => app.commands.execute('functionList.toggle')).then(() => done());
""")
        rows = "return document.querySelector('.vl-fl')?.getAttribute('data-engine') === 'rules' && document.querySelectorAll('.vl-fl-row').length > 10"
        s.wait_for(rows)
        self.assertEqual(s.execute("return document.querySelector('.vl-fl-row').getAttribute('data-name')"), "routine_0")

    def test_workspace_shows_a_real_folder_and_follows_it(self):
        folder = os.path.join(self.sandbox.work, "project")
        os.makedirs(os.path.join(folder, "src"))
        for name in ("README.md", "src/main.c"):
            with open(os.path.join(folder, name), "w") as f:
                f.write("x\n")
        s = self.start()
        s.execute_async("__vl.commands.execute('workspace.addFolder', { path: arguments[0] }).then(() => done())",
                        folder)
        names = "return [...document.querySelectorAll('.vl-ws-name')].map((e) => e.textContent)"
        s.wait_for(names + ".includes('README.md') || null")
        self.assertEqual(s.execute(names)[:3], ["project", "src", "README.md"])
        # A file made by another program appears through the folder watch.
        with open(os.path.join(folder, "NOTES.txt"), "w") as f:
            f.write("new\n")
        s.wait_for(names + ".includes('NOTES.txt') || null")

    def test_replace_in_files_keeps_crlf_and_spares_a_file_changed_meanwhile(self):
        folder = os.path.join(self.sandbox.work, "replace")
        os.makedirs(folder)
        crlf = os.path.join(folder, "crlf.txt")
        busy = os.path.join(folder, "busy.txt")
        with open(crlf, "wb") as f:
            f.write(b"one x\r\ntwo x\r\n")
        with open(busy, "wb") as f:
            f.write(b"x before\n")
        s = self.start()
        # Hold the replace right after it has read busy.txt, so that this process can change it.
        s.execute("""
          const backend = __vl.backend;
          const open = backend.openFile.bind(backend);
          backend.openFile = async (path, options) => {
            const opened = await open(path, options);
            if (path.endsWith('busy.txt')) {
              window.__fifHeld = true;
              await new Promise((resume) => (window.__fifResume = resume));
            }
            return opened;
          };
          __vl.commands.execute('search.findInFilesExecute', {action: 'replace', search: 'x', replace: 'yy',
            directory: arguments[0], filters: ''}).then((ok) => (window.__fifDone = ok === true));
        """, folder)
        s.wait_for("return window.__fifHeld === true || null")
        with open(busy, "wb") as f:
            f.write(b"x changed by another program\n")
        self.record_notifications()
        s.execute("window.__fifResume()")
        s.wait_for("return window.__fifDone === true || null")
        with open(crlf, "rb") as f:
            self.assertEqual(f.read(), b"one yy\r\ntwo yy\r\n")
        with open(busy, "rb") as f:
            self.assertEqual(f.read(), b"x changed by another program\n")
        s.wait_for("return window.__vlNotes.some((n) => n.message.includes(arguments[0]))", DEADLINE,
                   "1 file could not be changed.")

    def test_hex_option_shows_the_file_bytes_from_disk(self):
        path = os.path.join(self.sandbox.work, "wide.txt")
        with open(path, "wb") as f:
            f.write("\ufeffhex view\n".encode("utf-16-le"))
        s = self.start("-hex", path)
        s.wait_for("return document.querySelector('.vl-hex-source')?.textContent === 'Disk' || null")
        shown = s.execute("return [document.querySelector('.vl-hex-badge').textContent,"
                          " document.querySelector('.vl-hex-size').textContent,"
                          " [...document.querySelectorAll('.vl-hex-byte')].slice(0, 4).map((e) => e.textContent)]")
        self.assertEqual(shown, ["UTF-16 LE", "20 B", ["FF", "FE", "68", "00"]])
        found = s.execute_async("__vlHost.invoke('hex_find_bytes', {path: arguments[0], needle: [10, 0],"
                                " startOffset: 0}).then(done, (e) => done(e))", path)
        self.assertEqual(found, 18)

    def test_large_bodies_and_replies_arrive_intact(self):
        s = self.start()
        self.assertEqual(s.execute("return typeof window.__vlHostExtension"), "undefined")
        result = s.execute_async("""
(async () => {
  const sizes = [1000, (1 << 20) + 3, 5 << 20];
  const out = [];
  for (const n of sizes) {
    let text = '';
    const unit = 'aé€😀\\n"';
    while (text.length < n) text += unit + text.length;
    await __vlHost.invoke('config_write', {name: 'big-' + n + '.txt', data: text});
    const back = await __vlHost.invoke('config_read', {name: 'big-' + n + '.txt'});
    out.push(back === text);
  }
  done(out);
})().catch((e) => done(String(e)));""")
        self.assertEqual(result, [True, True, True])
        size = os.path.getsize(os.path.join(self.sandbox.app_config, f"big-{5 << 20}.txt"))
        self.assertGreater(size, 5 << 20)

        # A large byte reply (a document's frame) arrives intact as well.
        path = os.path.join(self.sandbox.work, "big-doc.txt")
        text = "".join(f"line {i} é€😀\n" for i in range(200_000)).encode()
        with open(path, "wb") as f:
            f.write(text)
        digest = s.execute_async("""
__vlHost.invoke('file_open', {path: arguments[0]}).then(async (frame) => {
  const n = new DataView(frame.buffer, frame.byteOffset).getUint32(0, true);
  const payload = frame.subarray(4 + n);
  const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', payload));
  done([payload.length, Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('')]);
}, (e) => done(String(e)));""", path)
        self.assertEqual(digest, [len(text), hashlib.sha256(text).hexdigest()])

    def test_a_large_document_keeps_every_character_as_the_page_decodes_it(self):
        # Long ASCII stretches and non-ASCII characters around 64 KiB borders, after a byte order
        # mark followed by a U+FEFF that belongs to the text.
        text = ("\ufeff" + "ascii line\n" * 7000 + "é€😀\n" + "x" * 65533 + "é" + "y\n" * 40000
                + "".join(f"{i} ü\n" for i in range(20000)))
        path = os.path.join(self.sandbox.work, "mixed.txt")
        with open(path, "wb") as f:
            f.write(b"\xef\xbb\xbf" + text.encode())
        s = self.start()
        opened = s.execute_async("""
__vl.docs.open(arguments[0]).then(
  (doc) => done({ text: doc.text, bom: doc.meta.bom }), (e) => done({ error: String(e) }));""", path)
        self.assertEqual(opened.get("error"), None)
        self.assertTrue(opened["bom"])
        self.assertEqual(opened["text"][:1], "\ufeff")
        self.assertEqual(opened["text"], text)

    def test_a_large_document_shown_from_its_start_ends_whole_and_unmodified(self):
        # Past 4 MiB the page shows the file's start first: CR LF lines with characters of every
        # UTF-8 length in each, after a byte order mark.
        lines = [f"{i} é€😀" + "x" * (i % 50) for i in range(120_000)]
        text = "\n".join(lines) + "\n"
        raw = b"\xef\xbb\xbf" + "\r\n".join(lines).encode() + b"\r\n"
        self.assertGreater(len(raw), 4 << 20)
        path = os.path.join(self.sandbox.work, "start-first.txt")
        with open(path, "wb") as f:
            f.write(raw)
        s = self.start()
        opened = s.execute_async("""
(async () => {
  const path = arguments[0];
  const frame = await __vlHost.invokeTextFrame('file_open_head', { path, options: __vl.docs.openOptions(null) });
  const doc = await __vl.docs.open(path);
  done({ start: frame.text, text: doc.text, dirty: doc.isDirty(), eol: doc.meta.eol, bom: doc.meta.bom });
})().catch((e) => done({ error: String(e) }));""", path)
        self.assertEqual(opened.get("error"), None)
        self.assertTrue(text.startswith(opened["start"]))
        self.assertTrue(opened["start"].endswith("\n"))
        self.assertLess(len(opened["start"].encode()), 64 << 10)
        self.assertGreater(len(opened["start"]), 50_000)
        self.assertEqual(opened["text"], text)
        self.assertEqual([opened["dirty"], opened["eol"], opened["bom"]], [False, "crlf", True])

    def test_text_frames_become_strings_in_the_web_process_with_every_character(self):
        # Documents whose text the web process makes a string: small ones inside the reply
        # message, large ones from shared memory; each must equal the frame's own bytes decoded.
        cases = {
            "empty.txt": b"",
            "small.txt": b"\xef\xbb\xbf" + "\ufeffnul\0 é€😀\r\nend".encode(),
            "large.txt": ("\ufeff" + "".join(f"{i} ü €😀 \0\n" for i in range(120_000))).encode(),
            "ascii.txt": b"plain\n" * 300_000,
        }
        for name, data in cases.items():
            with open(os.path.join(self.sandbox.work, name), "wb") as f:
                f.write(data)
        s = self.start()
        results = s.execute_async("""
(async () => {
  const out = {};
  for (const path of arguments[0]) {
    const frame = await __vlHost.invokeTextFrame('file_open', { path });
    const bytes = await __vlHost.invoke('file_open', { path });
    const n = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0, true);
    const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes.subarray(4 + n));
    const head = new TextDecoder().decode(bytes.subarray(4, 4 + n));
    const opened = await __vl.backend.openFile(path);
    out[path.split('/').pop()] = {
      strings: typeof frame.head === 'string' && typeof frame.text === 'string',
      same: frame.text === text && frame.head === head && opened.text === text,
      length: opened.text.length,
      start: opened.text.slice(0, 2),
    };
  }
  done(out);
})().catch((e) => done(String(e)));""", [os.path.join(self.sandbox.work, n) for n in cases])
        self.assertIsInstance(results, dict, results)
        for name, data in cases.items():
            with self.subTest(name):
                got = results[name]
                self.assertTrue(got["strings"], got)
                self.assertTrue(got["same"], got)
                # The back end takes off the file's byte order mark, and only that one.
                text = data.decode().removeprefix("\ufeff")
                self.assertEqual(got["start"], text[:2])
                if "\r" not in text:
                    self.assertEqual(got["length"], len(text.encode("utf-16-le")) // 2)

    def test_string_replies_keep_a_leading_u_feff_on_every_path(self):
        # A stored text starting with two U+FEFF: read back small and large, as one message each
        # way and (with an argument over the message size) through the scheme.
        s = self.start()
        result = s.execute_async("""
(async () => {
  const out = [];
  for (const n of [10, 3 << 20]) {
    const text = '\\uFEFF\\uFEFFé' + 'x'.repeat(n);
    await __vlHost.invoke('config_write', { name: 'marks.txt', data: text });
    const message = await __vlHost.invoke('config_read', { name: 'marks.txt' });
    const scheme = await __vlHost.invoke('config_read', { name: 'marks.txt', pad: 'p'.repeat(2 << 20) });
    out.push([message === text, scheme === text, message.slice(0, 3), scheme.slice(0, 3)]);
  }
  done(out);
})().catch((e) => done(String(e)));""")
        marks = "\ufeff\ufeffé"
        self.assertEqual(result, [[True, True, marks, marks], [True, True, marks, marks]])

    def test_store_reads_see_every_earlier_write(self):
        s = self.start()
        # Writes and reads sent back to back, without waiting in between: each read must see
        # the write sent just before it, whichever thread answers it.
        seen = s.execute_async("""
(async () => {
  const out = [];
  for (let i = 0; i < 30; i++) {
    const w = __vlHost.invoke('config_write', {name: 'order.json', data: 'v' + i});
    const r = __vlHost.invoke('config_read', {name: 'order.json'});
    const l = __vlHost.invoke('config_list', {dir: ''});
    out.push([await r, (await l).includes('order.json')]);
    await w;
  }
  done(out);
})().catch((e) => done(String(e)));""")
        self.assertEqual(seen, [[f"v{i}", True] for i in range(30)])

    def test_clipboard_history_file_is_private_and_goes_when_no_longer_kept(self):
        s = self.start()
        path = os.path.join(self.sandbox.app_config, "clipboardHistory.json")
        s.execute("__vl.settings.set('clipboardHistory.persist', true)")
        s.execute_async("navigator.clipboard.writeText('secret one').then(() => done(), () => done())")
        deadline = time.time() + DEADLINE
        while time.time() < deadline:
            if os.path.exists(path) and "secret one" in read(path):
                break
            time.sleep(0.1)
        self.assertEqual(json.loads(read(path))["entries"][0], "secret one")
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        s.execute("__vl.settings.set('clipboardHistory.persist', false)")
        deadline = time.time() + DEADLINE
        while time.time() < deadline and os.path.exists(path):
            time.sleep(0.1)
        self.assertFalse(os.path.exists(path))

    def test_opener_opens_https_only_and_reveal_opens_the_folder(self):
        log = self.sandbox.install_fake_opener()
        s = self.start()

        def read_log():
            if not os.path.exists(log):
                return []
            with open(log) as f:
                return f.read().splitlines()

        def opened(expect_lines, timeout=DEADLINE):
            deadline = time.time() + timeout
            while time.time() < deadline and len(read_log()) < expect_lines:
                time.sleep(0.1)
            return read_log()

        refused = s.execute_async(
            "__vlHost.opener.openUrl('http://example.com/').then(() => done('opened'), (e) => done(e))")
        self.assertEqual(refused["code"], "invalidInput")
        self.assertIsNone(s.execute_async(
            "__vlHost.opener.openUrl('https://example.com/a b').then(() => done(null), (e) => done(e))"))
        self.assertEqual(opened(1), ["https://example.com/a%20b"])

        # Link clicks: a new-window https link goes to the opener; http, mailto and plain links do not.
        s.execute("""
for (const [id, href, target] of [['plain', 'https://example.com/plain', ''],
    ['http', 'http://example.com/http', '_blank'], ['mail', 'mailto:a@example.com', '_blank'],
    ['web', 'https://example.com/web', '_blank']]) {
  const a = document.createElement('a');
  a.id = id; a.href = href; a.textContent = id; a.style.display = 'block';
  if (target) a.target = target;
  if (id === 'plain') a.addEventListener('click', (e) => e.preventDefault());
  document.body.prepend(a);
}""")
        key = "element-6066-11e4-a52e-4f735466cecf"
        for link in ("plain", "http", "mail", "web"):
            el = s.cmd("POST", "/element", {"using": "css selector", "value": f"#{link}"})[key]
            s.cmd("POST", f"/element/{el}/click", {})
        self.assertEqual(opened(2), ["https://example.com/a%20b", "https://example.com/web"])

        # Reveal never hands the item itself to the opener: a launcher file stays unopened.
        launcher = os.path.join(self.sandbox.work, "run-me.desktop")
        with open(launcher, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=x\nExec=true\n")
        self.assertIsNone(s.execute_async(
            "__vlHost.opener.reveal(arguments[0]).then(() => done(null), (e) => done(e))", launcher))
        lines = opened(3)
        self.assertEqual([line.removeprefix("file://") for line in lines[2:]], [self.sandbox.work])

    def test_links_from_documents_reach_the_opener_only_as_https(self):
        log = self.sandbox.install_fake_opener()
        script = os.path.join(self.sandbox.work, "payload")
        with open(script, "w") as f:
            f.write("#!/bin/sh\ntouch /tmp/never\n")
        os.chmod(script, 0o755)
        s = self.start()
        # Links the document may hold that the system opener would run or hand to a URI handler.
        for url in ("file://" + script, "file:///tmp/x.sh", "smb://server/share/readme.txt",
                    "ssh://host/path", "git://host/repo", "x-custom:anything", "http://example.com/"):
            error = s.execute_async(
                "__vl.backend.openExternal(arguments[0]).then(() => done('opened'), (e) => done(String(e.code)))", url)
            self.assertEqual(error, "invalidInput", url)
        # The front end reports the refusal with the link.
        s.execute("void __vl.commands.execute('edit.openLink', {url: 'ssh://host/path'})")
        deadline = time.time() + DEADLINE
        while time.time() < deadline and "Could not open the link ssh://host/path" not in s.execute(
                "return document.body.innerText"):
            time.sleep(0.1)
        self.assertIn("Could not open the link ssh://host/path", s.execute("return document.body.innerText"))
        # An https link after them is the only line the opener ever saw.
        self.assertIsNone(s.execute_async(
            "__vl.backend.openExternal('https://example.com/ok').then(() => done(null), (e) => done(String(e)))"))
        deadline = time.time() + DEADLINE
        while time.time() < deadline and not os.path.exists(log):
            time.sleep(0.1)
        with open(log) as f:
            self.assertEqual(f.read().splitlines(), ["https://example.com/ok"])

    def test_open_containing_folder_names_the_folder_when_nothing_opens_folders(self):
        self.sandbox.remove_handlers("inode/directory")
        path = os.path.join(self.sandbox.work, "b.txt")
        with open(path, "w") as f:
            f.write("fine\n")
        s = self.start(path)
        s.wait_for("return !!document.querySelector('.vl-tab.active[data-tooltip=\"" + path + "\"]')")
        s.execute("__vl.commands.execute('file.revealInFolder', undefined, 'menu')")
        toasts = "return [...document.querySelectorAll('.vl-toast')].map((e) => e.textContent).join('\\n') || null"
        message = s.wait_for(toasts)
        self.assertIn(f'Could not open the folder "{self.sandbox.work}": no application is set up to open folders.',
                      message)
        self.assertNotIn("b.txt", message)

    def test_page_policy_blocks_inline_scripts(self):
        s = self.start()
        ran = s.execute_async("""
const el = document.createElement('script');
el.textContent = 'window.__inline = 1';
document.head.appendChild(el);
setTimeout(() => done(window.__inline === 1), 50);""")
        self.assertFalse(ran)

    def test_window_state_survives_a_restart(self):
        s = self.start()
        s.cmd("POST", "/window/rect", {"width": 900, "height": 650})
        s.wait_for("return window.outerWidth === 900 || window.innerWidth === 900")
        try:
            s.execute("setTimeout(() => __vlHost.invoke('app_quit'), 100)")
        except WebDriverError:
            pass  # on a busy machine the quit can end the session before its reply: the exit below is the check
        # A second start while the first is still exiting would hand over to it and leave.
        time_limit = time.time() + 60
        while editor_pids(BINARY, self.sandbox) and time.time() < time_limit:
            time.sleep(0.1)
        self.assertEqual(editor_pids(BINARY, self.sandbox), [], "the editor did not exit after app_quit")
        self.session.close()
        s = self.start()
        rect = s.cmd("GET", "/window/rect")
        self.assertEqual((rect["width"], rect["height"]), (900, 650))

    def test_only_the_top_page_with_the_token_may_call(self):
        s = self.start()
        # No token: refused before any command runs.
        status = s.execute_async("""
fetch('vl-ipc://localhost/config_write', {method: 'POST', body: JSON.stringify({name: 'x.json', data: 'x'})})
  .then((r) => r.text().then((t) => done([r.status, t])), (e) => done(['failed', String(e)]));""")
        self.assertEqual(status, [403, "forbidden"])
        self.assertFalse(os.path.exists(os.path.join(self.sandbox.app_config, "x.json")))
        # A sub-frame of our own origin gets no host bridge at all.
        frame = s.execute_async("""
const f = document.createElement('iframe');
f.src = 'vl-app://localhost/index.html';
f.onload = () => done([typeof f.contentWindow.__vlHost, typeof window.__vlHost]);
document.body.appendChild(f);""")
        self.assertEqual(frame, ["undefined", "object"])
        blob_frame = s.execute_async("""
const f = document.createElement('iframe');
f.src = URL.createObjectURL(new Blob(['<p>panel</p>'], {type: 'text/html'}));
f.onload = () => done([f.contentDocument.body.textContent, typeof f.contentWindow.__vlHost]);
document.body.appendChild(f);""")
        self.assertEqual(blob_frame, ["panel", "undefined"])
        # The main view never leaves our own pages.
        s.execute("location.href = 'https://example.com/'")
        time.sleep(0.5)
        self.assertEqual(s.execute("return location.origin"), "vl-app://localhost")
        # A worker cannot reach the commands either.
        worker = s.execute_async("""
const src = "fetch('vl-ipc://localhost/bootstrap', {method: 'POST', body: '{}'})" +
  ".then((r) => postMessage(r.status), (e) => postMessage('failed'))";
const w = new Worker(URL.createObjectURL(new Blob([src], {type: 'text/javascript'})));
w.onmessage = (e) => done(e.data);
w.onerror = (e) => done('error: ' + e.message);""")
        self.assertIn(worker, (403, "failed"))

    def test_second_launch_hands_over_its_files(self):
        s = self.start()
        lock = os.path.join(self.sandbox.app_config, "instance.lock")
        with open(lock, "w") as f:
            with self.assertRaises(BlockingIOError):
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        s.execute("window.__opens = []; __vlHost.listen('vl://open', (p) => window.__opens.push(p));")
        self.invoke("bootstrap")
        other = os.path.join(self.sandbox.root, "elsewhere")
        os.makedirs(other)
        env = dict(self.sandbox.env)
        env.pop("DISPLAY", None)  # a hand-over needs no display
        # It exits once the files are handed over: one that waited for the first to quit would
        # run out the deadline.
        with self.sandbox.log("second") as log:
            second = subprocess.run([BINARY, "b.txt", "-ro", "sub/c.txt:7"], cwd=other, env=env, timeout=DEADLINE,
                                    stdout=log, stderr=log)
        self.assertEqual(second.returncode, 0)
        opens = s.wait_for("return window.__opens.length ? window.__opens : null")
        self.assertEqual(opens, [[{"path": os.path.join(other, "b.txt")},
                                  {"path": os.path.join(other, "sub/c.txt"), "line": 7, "readOnly": True}]])
        # With -multiInst the process stays an instance of its own and hands nothing over.
        # Reaching set-up (its signal listener) shows it did not hand over and exit.
        with self.sandbox.log("extra") as log:
            extra = subprocess.Popen([BINARY, "-multiInst", "x.txt"], cwd=other, env=self.sandbox.env,
                                     stdout=log, stderr=log)
        if signal_before_page(extra, signal.SIGTERM):  # before its front end is ready: ends at once
            self.assertEqual(extra.wait(60), 143)
        else:
            extra.kill()
            extra.wait()
        self.assertEqual(s.execute("return window.__opens.length"), 1)

    def test_signals_start_the_quit_flow_and_app_quit_ends_it(self):
        s = self.start()
        pids = editor_pids(BINARY, self.sandbox)
        self.assertEqual(len(pids), 1)
        os.kill(pids[0], signal.SIGTERM)
        # The page's quit flow finds nothing unsaved and confirms with app_quit by itself.
        self.assertTrue(wait_gone(pids[0]))
        with open(os.path.join(self.sandbox.app_config, ".window-state.json")) as f:
            state = json.load(f)["main"]
        self.assertGreaterEqual(state["width"], 480)
        self.session.driver.terminate()

    def type_until_backed_up(self, text):
        """Starts the editor, types `text` into its active document and waits until the backup
        and the session hold it; returns the document's id, its backup and the session file."""
        s = self.start()
        doc_id = s.execute("""
const docs = globalThis.__vl.docs;
const doc = docs.active() ?? docs.newDocument('main');
doc.dispatch({changes: {from: 0, insert: arguments[0]}});
return doc.id;""", text)
        backup = os.path.join(self.sandbox.app_config, "backup", f"{doc_id}.txt")
        session = os.path.join(self.sandbox.app_config, "session.json")

        def backed_up():
            try:
                with open(backup, encoding="utf-8") as f, open(session, encoding="utf-8") as g:
                    return f.read() == text and doc_id in g.read()
            except OSError:
                return False

        deadline = time.time() + DEADLINE  # the backup timer runs every 7 s
        while not backed_up() and time.time() < deadline:
            time.sleep(0.2)
        self.assertTrue(backed_up())
        return doc_id, backup, session

    def test_unsaved_text_survives_sigkill(self):
        doc_id, backup, session = self.type_until_backed_up("typed before the crash\nsecond line")
        for pid in editor_pids(BINARY, self.sandbox):
            os.kill(pid, signal.SIGKILL)
            self.assertTrue(wait_gone(pid))
        self.session.close()
        self.session = None

        s = self.start()
        docs = s.execute("""
const docs = globalThis.__vl.docs;
return docs.ordered().map((d) => [d.id, d.text, d.isDirty(), docs.title(d)]);""")
        self.assertIn([doc_id, "typed before the crash\nsecond line", True, "new 1"], docs)
        self.assertTrue(os.path.exists(backup))

    def test_page_comes_back_with_its_session_after_its_web_process_dies(self):
        doc_id, backup, session = self.type_until_backed_up("typed before the page died")
        # The driver ends its session with the page, so the reloaded page is seen by what it
        # writes: session.json in a layout of our own that only a restored page rewrites.
        with open(session, encoding="utf-8") as f:
            marked = json.dumps(json.load(f), indent=3) + "\n\n"
        with open(session, "w", encoding="utf-8") as f:
            f.write(marked)
        editor = editor_pids(BINARY, self.sandbox)[0]
        # The web processes run in a sandbox of their own: found as the editor's descendants.
        pids = [pid for pid in descendants(editor) if comm(pid) == "WebKitWebProces"]  # cut to 15 characters
        self.assertTrue(pids)
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
            self.assertTrue(wait_gone(pid))

        def reloading():
            with open(self.session.log.name, errors="replace") as f:
                return "[fennimar-plus] the page's web process crashed: reloading the page" in f.read()

        def rewritten():
            try:
                with open(session, encoding="utf-8") as f:
                    text = f.read()
                return text != marked and doc_id in json.dumps(json.loads(text))
            except (OSError, ValueError):
                return False

        # A session write the page sent just before the kill may land after the mark and
        # before the editor hears of the crash: the crash report comes first.
        deadline = time.time() + DEADLINE
        while not reloading() and time.time() < deadline:
            time.sleep(0.2)
        self.assertTrue(reloading())
        while not rewritten() and time.time() < deadline:
            time.sleep(0.2)
        self.assertTrue(rewritten())
        self.assertEqual(editor_pids(BINARY, self.sandbox), [editor])
        with open(backup, encoding="utf-8") as f:
            self.assertEqual(f.read(), "typed before the page died")

    def test_signal_before_ready_ends_at_once(self):
        # The app is frozen once it catches SIGINT; while it has no child processes its page
        # cannot have started, so the signal is known to arrive before the page is ready,
        # however slow the machine is. A launch that got further is retried.
        for _ in range(5):
            with self.sandbox.log("editor") as log:
                proc = subprocess.Popen([BINARY], cwd=self.sandbox.work, env=self.sandbox.env, stdout=log,
                                        stderr=log)
            if signal_before_page(proc, signal.SIGINT):
                self.assertEqual(proc.wait(60), 130)
                return
            proc.kill()
            proc.wait()
        self.fail("every launch had started its page before it could be stopped")


def child_pids(pid):
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(") ", 1)[1].split()[1]) == pid:
                        children.append(int(entry))
            except (OSError, IndexError, ValueError):
                continue
    return children


def signal_before_page(proc, sig):
    """Sends `sig` to the app while it is stopped with no web process yet, then lets it go on.
    False (nothing sent) when it had already started one."""
    deadline = time.time() + DEADLINE
    while not catches_signal(proc.pid, sig) and time.time() < deadline:
        time.sleep(0.005)
    os.kill(proc.pid, signal.SIGSTOP)
    started = bool(child_pids(proc.pid))
    if not started:
        proc.send_signal(sig)
    os.kill(proc.pid, signal.SIGCONT)
    return not started


# Records every file-change question that reaches the page, with its classes.
WATCH_PROMPTS = """
window.__seenPrompts = [];
new MutationObserver(() => {
  for (const box of document.querySelectorAll('.vl-monitor-prompt')) {
    if (!box.dataset.seen) { box.dataset.seen = '1'; window.__seenPrompts.push(box.className); }
  }
}).observe(document.body, {childList: true, subtree: true});
"""

PROMPT = """
const box = document.querySelector('.vl-monitor-prompt');
return box && {classes: box.className, path: box.querySelector('.vl-monitor-prompt-path').textContent,
  text: box.querySelector('.vl-monitor-prompt-text').textContent,
  buttons: [...box.querySelectorAll('.vl-modal-footer.inline button')].map((b) => [b.dataset.button, b.textContent])};
"""


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def replace_whole(path, text):
    """Writes the file as one change, the way many programs save: a plain write first empties the
    file, and a check that reads it empty takes that as a change of its own."""
    temp = f"{path}.{os.getpid()}.tmp"
    write(temp, text)
    os.replace(temp, path)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class OutsideChanges(EditorCase):
    def active_text(self):
        return self.session.execute("return __vl.docs.active().text")

    def wait_text(self, text, timeout=DEADLINE):
        self.session.wait_for("return __vl.docs.active().text === arguments[0]", timeout, text)

    def answer(self, button):
        self.session.execute(f"document.querySelector('.vl-monitor-prompt [data-button=\"{button}\"]').click()")
        self.session.wait_for("return !document.querySelector('.vl-monitor-prompt')")

    def test_outside_changes_ask_and_the_editors_own_saves_do_not(self):
        path = os.path.join(self.sandbox.work, "a.txt")
        write(path, "one\n")
        s = self.start(path)
        self.wait_text("one\n")
        s.execute(WATCH_PROMPTS)

        # Another program rewrites the clean document.
        write(path, "two\n")
        prompt = s.wait_for(PROMPT)
        self.assertEqual(prompt["classes"].split(), ["vl-dialog", "vl-message", "warning", "vl-monitor-prompt",
                                                     "vl-monitor-prompt-modified"])
        self.assertEqual(prompt["path"], f"\u201c{path}\u201d")
        self.assertEqual(prompt["text"], "This file has been modified by another program.\nDo you want to reload it?")
        self.assertEqual(prompt["buttons"], [["yes", "Yes"], ["no", "No"]])
        self.answer("yes")
        self.wait_text("two\n")

        # Deleted and re-created at once: a modified question, never a deleted one.
        os.remove(path)
        write(path, "three\n")
        self.assertIn("vl-monitor-prompt-modified", s.wait_for(PROMPT)["classes"])
        self.answer("yes")
        self.wait_text("three\n")
        self.assertFalse(any("deleted" in c for c in s.execute("return window.__seenPrompts")))

        # The editor's own save raises no question.
        s.execute("const d = __vl.docs.active(); d.dispatch({changes: {from: d.state.doc.length, insert: 'mine\\n'}});")
        self.assertTrue(s.execute_async("__vl.commands.execute('file.save').then(done)"))
        self.assertEqual(read(path), "three\nmine\n")
        checked = s.execute_async("__vl.commands.execute('file.checkExternalChanges').then(done)")
        self.assertEqual(checked["prompts"], 0)

        # Rewritten just before the save: the save asks instead of overwriting.
        s.execute("const d = __vl.docs.active(); d.dispatch({changes: {from: d.state.doc.length, insert: 'more\\n'}});")
        # One change: an answer to the emptied file would leave the written one a new question.
        replace_whole(path, "outside\n")
        # The watcher may put its question up before the save starts, and the save command does not
        # run while a dialog is open: the save is started directly, so it joins that question either way.
        s.execute("window.__saved = __vl.docs.save(__vl.docs.active())")
        prompt = s.wait_for(PROMPT)
        self.assertEqual(prompt["classes"].split()[-2:], ["vl-monitor-prompt-modified", "dirty"])
        self.assertEqual(prompt["text"], "This file has been modified by another program.\n"
                                         "Do you want to reload it and lose the changes made in Fennimar+?")
        self.assertEqual(read(path), "outside\n")
        self.answer("no")
        try:
            s.wait_for("return __vl.docs.active().isDirty() === false")
        except WebDriverError:
            # Say where the save stopped: which questions came, what the save answered, what is on disk.
            state = s.execute("const d = __vl.docs.active(); return {prompts: window.__seenPrompts,"
                              " diskState: d.diskState, unsaved: d.hasUnsavedEdits()}")
            saved = s.execute_async("window.__saved.then(done, (e) => done(String(e)))")
            self.fail(f"the kept save did not finish: {state}, save answered {saved!r}, file {read(path)!r}")
        self.assertTrue(s.execute_async("window.__saved.then(done)"))
        self.assertEqual(read(path), "three\nmine\nmore\n")
        self.assertEqual(s.execute("return window.__seenPrompts.length"), 3)

    def test_a_link_is_watched_through_its_target_folder(self):
        target_dir = os.path.join(self.sandbox.root, "elsewhere")
        os.makedirs(target_dir)
        target = os.path.join(target_dir, "real.txt")
        write(target, "one\n")
        link = os.path.join(self.sandbox.work, "link.txt")
        os.symlink(target, link)
        s = self.start(link)
        self.wait_text("one\n")
        # The real path is resolved after the document opened and the target's folder then
        # joins the watch: the target is rewritten until the question comes.
        deadline = time.time() + DEADLINE
        prompt = None
        while prompt is None and time.time() < deadline:
            write(target, f"changed {time.time()}\n")
            try:
                prompt = s.wait_for(PROMPT, 2)
            except WebDriverError:
                prompt = None
        self.assertIsNotNone(prompt)
        self.assertEqual(prompt["path"], f"\u201c{link}\u201d")
        self.assertIn("vl-monitor-prompt-modified", prompt["classes"])

    def test_monitored_log_follows_appends_truncation_and_replacement(self):
        path = os.path.join(self.sandbox.work, "app.log")
        write(path, "start\n")
        s = self.start("-monitor", path)
        s.wait_for("const d = __vl.docs.findByPath(arguments[0]); return !!d && d.monitoring", DEADLINE, path)
        s.execute("__vl.docs.activate(__vl.docs.findByPath(arguments[0]))", path)
        s.wait_for("return !!document.querySelector('.vl-monitor-status[data-monitoring=\"true\"]')")
        self.assertEqual(s.execute("return document.querySelector('.vl-monitor-status').textContent"), "Monitoring")

        expected = "start\n"
        for n in range(30):
            with open(path, "a", encoding="utf-8") as f:
                f.write(f"line {n}\n")
            expected += f"line {n}\n"
            time.sleep(0.1)
        self.wait_text(expected)
        at_end = s.wait_for("""
const d = __vl.docs.active(); const v = d.view; const sc = v.scrollDOM;
return d.state.selection.main.head === d.state.doc.length
  && sc.scrollTop + sc.clientHeight >= sc.scrollHeight - v.defaultLineHeight * 2;""")
        self.assertTrue(at_end)

        # Truncated: reloaded whole.
        write(path, "fresh\n")
        self.wait_text("fresh\n")
        # Replaced by a rename: reloaded, and still followed.
        tmp = os.path.join(self.sandbox.work, "app.log.tmp")
        write(tmp, "other content\n")
        os.rename(tmp, path)
        self.wait_text("other content\n")
        with open(path, "a", encoding="utf-8") as f:
            f.write("after\n")
        self.wait_text("other content\nafter\n")
        self.assertTrue(s.execute("return __vl.docs.active().monitoring"))


def descendants(root):
    """The processes below `root`."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(") ", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def catches_signal(pid, sig):
    """Whether the process has a handler installed for `sig` (SigCgt in /proc)."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) & (1 << (sig - 1)))
    except OSError:
        pass
    return False


if __name__ == "__main__":
    BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
