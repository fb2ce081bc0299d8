"""Desktop test of the security tools: password encryption runs in the WebKitGTK page (its Web
Crypto needs the page to be a secure context) and decrypts back to the text.
Run with: xvfb-run -a python3 app/tests/desktop/security_tools.py BUILD_BIN_DIR"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402

# Types the password into every field of the open dialog the way a user's input does (React reads
# the native value setter and the input event), then presses OK.
ANSWER = """
const dialog = document.querySelector('.vl-password-dialog');
const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
for (const input of dialog.querySelectorAll('input')) {
  setter.call(input, arguments[0]);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}
setTimeout(() => dialog.querySelector('button[data-primary="true"]').click(), 0);
"""

# Whether a notification with the message was shown (kept by `record_notifications`).
SHOWN = "return window.__vlNotes.some((n) => n.message === arguments[0])"


class SecurityTools(smoke.EditorCase):

    def test_encrypts_and_decrypts_in_the_page(self):
        path = os.path.join(self.sandbox.work, "notes.txt")
        text = "secret notes\nzweite Zeile ✓\n"
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        s = self.start(path)
        s.wait_for("return __vl.docs.active()?.text === arguments[0] && !!__vl.commands.get('tools.encryptText')",
                   smoke.DEADLINE, text)
        self.assertTrue(s.execute("return window.isSecureContext && !!crypto.subtle"))

        self.record_notifications()
        s.execute("void __vl.commands.execute('tools.encryptText')")
        s.wait_for("return !!document.querySelector('.vl-password-dialog input')")
        s.execute(ANSWER, "correct horse")
        s.wait_for("return __vl.docs.active().text.startsWith('-----BEGIN FENNIMAR ENCRYPTED-----')"
                   " || document.querySelector('.vl-toast.error') !== null")
        self.assertNotIn("Web Crypto API is unavailable in this environment.", self.notification_messages())
        block = s.execute("return __vl.docs.active().text")
        self.assertIn("\nKDF: PBKDF2-SHA256-250000\n\n", block)
        self.assertTrue(block.endswith("-----END FENNIMAR ENCRYPTED-----"))
        s.wait_for(SHOWN, smoke.DEADLINE, "Encrypted with AES-256-GCM.")

        s.execute("void __vl.commands.execute('tools.decryptText')")
        s.wait_for("return !!document.querySelector('.vl-password-dialog input')")
        s.execute(ANSWER, "correct horse")
        s.wait_for("return __vl.docs.active().text === arguments[0]", smoke.DEADLINE, text)
        s.wait_for(SHOWN, smoke.DEADLINE, "Decrypted successfully.")


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
