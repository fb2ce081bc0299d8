"""Desktop tests of the integrated terminal and the Run menu: a terminal tab runs a real shell
that takes typed keys (also the ones the editor binds elsewhere) and keeps up with long output;
a captured run shows its output and its exit in the Run Output panel.
Run with: xvfb-run -a python3 app/tests/desktop/terminal_run.py BUILD_BIN_DIR"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402

CTRL = "\ue009"
ENTER = "\ue007"

# The terminal's visible rows as text (the DOM renderer writes blanks as no-break spaces).
SCREEN = """
const rows = document.querySelector('.vl-terminal-instance:not([hidden]) .xterm-rows');
return rows ? [...rows.children].map((r) => r.textContent.replace(/\\u00a0/g, ' ').trimEnd()) : [];
"""

RUN_LINES = "return [...document.querySelectorAll('.vl-run-host .cm-line')].map((l) => l.textContent)"


class TerminalAndRun(smoke.EditorCase):

    def start_with_shell(self, shell):
        self.sandbox.env["SHELL"] = shell
        return self.start()

    def type_keys(self, text, ctrl=False):
        """Types through the window's keyboard into whatever has the focus."""
        actions = []
        if ctrl:
            actions.append({"type": "keyDown", "value": CTRL})
        for ch in text:
            actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
        if ctrl:
            actions.append({"type": "keyUp", "value": CTRL})
        self.session.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.session.cmd("DELETE", "/actions")

    def wait_running(self, name, timeout=smoke.DEADLINE):
        """Waits until a program of the name runs under the editor, as a terminal's shell starts it."""
        editor = smoke.editor_pids(smoke.BINARY, self.sandbox)[0]
        deadline = time.time() + timeout
        while not any(smoke.comm(pid) == name for pid in smoke.descendants(editor)):
            self.assertLess(time.time(), deadline, f"{name} did not start")
            time.sleep(0.1)

    def wait_line(self, wanted, timeout=smoke.DEADLINE):
        script = "const lines = (() => {" + SCREEN + "})();\nreturn lines.some((l) => l.endsWith(arguments[0])) ? lines : null;"
        return self.session.wait_for(script, timeout, wanted)

    def test_terminal_runs_the_shell_and_takes_typed_keys(self):
        s = self.start_with_shell("/bin/bash")
        s.execute("__vl.commands.execute('terminal.new')")
        s.wait_for("return document.activeElement?.classList.contains('xterm-helper-textarea')"
                   " && !!document.activeElement.closest('.vl-terminal-instance')")
        # The prompt shows that the shell reads its terminal.
        s.wait_for("return document.querySelector('.vl-terminal-tab.active')?.dataset.state === 'running'")

        # The shell computes the answer, so the line is its output and not the echo of the keys.
        self.type_keys("echo typed-$((6*7))" + ENTER)
        self.wait_line("typed-42")

        # Ctrl+W closes a document elsewhere; in the terminal it is the shell's delete-word.
        self.type_keys("echo one-$((1+1)) two")
        self.type_keys("w", ctrl=True)
        self.type_keys("three" + ENTER)
        self.wait_line("one-2 three")
        self.assertEqual(s.execute("return __vl.docs.all().length"), 1)

        # Ctrl+C reaches the program; output far beyond the unacknowledged window arrives whole.
        # The terminal drops typed input it holds when Ctrl+C comes, so the key waits until
        # sleep runs; else it may land while the shell still reads its line.
        self.type_keys("sleep 100" + ENTER)
        self.wait_running("sleep")
        self.type_keys("c", ctrl=True)
        self.type_keys("seq 1 30000; echo after-$((4+4))" + ENTER)
        lines = self.wait_line("after-8", 120)
        self.assertIn("30000", lines)

        # The shell's own exit with a code other than 0 leaves the tab with its exit line.
        self.type_keys("exit 3" + ENTER)
        self.wait_line("[Process exited with code 3]")
        self.assertEqual(s.execute("return document.querySelector('.vl-terminal-tab.active').dataset.state"), "exited")

        # Ctrl+` is one of the editor's keys that work inside the terminal: it hides the panel
        # and gives the editor the focus.
        self.type_keys("`", ctrl=True)
        s.wait_for("return !document.querySelector('.vl-terminal-panel')"
                   " && !!document.activeElement?.closest('.cm-editor')")

    def test_terminals_start_in_the_workspace(self):
        project = os.path.join(self.sandbox.work, "project")
        os.makedirs(os.path.join(project, "sub dir"))
        s = self.start_with_shell("/bin/sh")
        s.execute_async("__vl.commands.execute('workspace.addFolder', { path: arguments[0] }).then(() => done())",
                        project)
        row = "document.querySelector('.vl-ws-row[data-name=\"sub dir\"]')"
        s.wait_for(f"return !!{row}")

        # A new terminal starts in the workspace folder, not the home folder.
        s.execute("__vl.commands.execute('terminal.new')")
        s.wait_for("return document.querySelector('.vl-terminal-tab.active')?.dataset.state === 'running'")
        self.type_keys("pwd" + ENTER)
        self.wait_line(project)

        # The tree's context menu opens another one in the folder under the menu.
        s.execute(f"const r = {row}.getBoundingClientRect();"
                  f"{row}.dispatchEvent(new MouseEvent('contextmenu', {{bubbles: true, clientX: r.x + 5, clientY: r.y + 5}}))")
        item = s.wait_for("return [...document.querySelectorAll('.vl-context-menu [role=menuitem]')]"
                          ".find((e) => e.textContent.includes('Open in Integrated Terminal'))")
        s.cmd("POST", f"/element/{next(iter(item.values()))}/click", {})
        s.wait_for("return document.querySelectorAll('.vl-terminal-tab').length === 2"
                   " && document.querySelector('.vl-terminal-tab.active')?.dataset.state === 'running'")
        s.wait_for("return document.activeElement?.classList.contains('xterm-helper-textarea')")
        self.type_keys("pwd" + ENTER)
        self.wait_line(os.path.join(project, "sub dir"))

    def test_captured_run_shows_output_and_exit(self):
        s = self.start_with_shell("/bin/sh")
        s.execute("__vl.commands.execute('run.execute', {command: arguments[0], capture: true})",
                  "printf 'out-%s\\n' $((2+3)); printf 'err-line\\n' >&2; exit 3")
        s.wait_for("return !!document.querySelector('.vl-run-status.finished')")
        lines = s.execute(RUN_LINES)
        self.assertIn("out-5", lines)
        self.assertIn("err-line", lines)
        self.assertTrue(any(line.startswith("Process finished with exit code 3") for line in lines), lines)
        self.assertTrue(s.execute("return document.querySelector('.vl-run-status').textContent")
                        .startswith("Exit code 3"))

        # Far more output than the unacknowledged window holds: every line arrives, none skipped,
        # and the view follows the end.
        s.execute("__vl.commands.execute('run.execute', {command: 'seq 1 200000', capture: true})")
        s.wait_for("return document.querySelector('.vl-run-status.finished')?.textContent.startsWith('Exit code 0')", 120)
        lines = s.wait_for("const l = (() => {" + RUN_LINES + "})(); return l.includes('200000') ? l : null;")
        self.assertIn("199999", lines)
        self.assertFalse(any("skipped" in line for line in lines), lines)


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
