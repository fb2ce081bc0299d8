"""Desktop theme tests: the system appearance of GTK reaches the page's colour-scheme media query,
so the theme engine's "auto" preference resolves by it.
Run with: xvfb-run -a python3 app/tests/desktop/themes.py BUILD_BIN_DIR"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from smoke import EditorCase  # noqa: E402
import smoke  # noqa: E402

THEME = """return {
  theme: document.documentElement.dataset.theme,
  kind: document.documentElement.dataset.themeKind,
  dark: matchMedia('(prefers-color-scheme: dark)').matches,
};"""


class DesktopThemes(EditorCase):

    def gtk_settings(self, **values):
        folder = os.path.join(self.sandbox.config, "gtk-3.0")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "settings.ini"), "w") as f:
            f.write("[Settings]\n" + "".join(f"{k.replace('_', '-')}={v}\n" for k, v in values.items()))

    def desktop_style(self, scheme):
        """The desktop-wide style choice, in a settings key file GIO reads instead of dconf."""
        self.sandbox.env["GSETTINGS_BACKEND"] = "keyfile"
        folder = os.path.join(self.sandbox.config, "glib-2.0", "settings")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "keyfile")
        with open(path + ".new", "w") as f:
            f.write(f"[org/gnome/desktop/interface]\ncolor-scheme='{scheme}'\n")
        os.replace(path + ".new", path)

    def shown(self):
        self.start()
        return self.session.execute(THEME)

    def test_dark_gtk_theme_resolves_the_dark_default(self):
        self.sandbox.env["GTK_THEME"] = "Adwaita:dark"
        self.assertEqual(self.shown(), {"theme": "kelda-deep-sea", "kind": "dark", "dark": True})

    def test_gtk_dark_preference_resolves_the_dark_default(self):
        self.sandbox.env.pop("GTK_THEME", None)
        self.gtk_settings(gtk_application_prefer_dark_theme=1)
        self.assertEqual(self.shown(), {"theme": "kelda-deep-sea", "kind": "dark", "dark": True})

    def test_desktop_dark_style_resolves_the_dark_default_and_is_followed(self):
        self.sandbox.env.pop("GTK_THEME", None)
        self.desktop_style("prefer-dark")
        self.assertEqual(self.shown(), {"theme": "kelda-deep-sea", "kind": "dark", "dark": True})
        self.desktop_style("default")
        self.session.wait_for("return document.documentElement.dataset.theme === 'kelda-deep-sea-light'")
        self.desktop_style("prefer-dark")
        self.session.wait_for("return document.documentElement.dataset.theme === 'kelda-deep-sea'")

    def test_light_gtk_theme_resolves_the_light_default(self):
        self.sandbox.env["GTK_THEME"] = "Adwaita"
        self.assertEqual(self.shown(), {"theme": "kelda-deep-sea-light", "kind": "light", "dark": False})


if __name__ == "__main__":
    smoke.BINARY = os.path.join(os.path.abspath(sys.argv.pop(1)), "fennimar-plus")
    unittest.main()
