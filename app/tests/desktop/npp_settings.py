"""Desktop test of the Notepad++ settings import: a settings folder on disk is scanned through the
real back end, its theme, language, options and session are imported, and the report comes back.
Run with: xvfb-run -a python3 app/tests/desktop/npp_settings.py BUILD_BIN_DIR"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import smoke  # noqa: E402

STYLERS = """<?xml version="1.0" encoding="UTF-8" ?>
<NotepadPlus><GlobalStyles>
  <WidgetStyle name="Default Style" styleID="32" fgColor="000000" bgColor="FFFFFF" />
  <WidgetStyle name="Unknown Thing" styleID="0" fgColor="123456" />
</GlobalStyles></NotepadPlus>
"""
UDL = """<NotepadPlus><UserLang name="Mini" ext="mini"><Settings /><KeywordLists /><Styles /></UserLang></NotepadPlus>"""
CONFIG = """<NotepadPlus><GUIConfigs>
  <GUIConfig name="TabSetting" size="3" replaceBySpace="yes" />
  <GUIConfig name="Backup" isSnapshotMode="yes" snapshotBackupTiming="400" />
</GUIConfigs></NotepadPlus>
"""

RUN = """__vl.commands.execute('settings.importNppSettings',
  {folder: arguments[0], categories: ['themes', 'udl', 'options', 'session'], report: false}, 'api')
  .then((r) => done(r), (e) => done({error: String(e)}))"""


class NppSettingsImport(smoke.EditorCase):

    def write(self, folder, name, text):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def test_imports_a_folder_from_disk(self):
        folder = os.path.join(self.sandbox.work, "Notepad++")
        self.write(folder, "stylers.xml", STYLERS)
        self.write(folder, "userDefineLangs/Mini.xml", UDL)
        self.write(folder, "config.xml", CONFIG)
        kept = self.write(self.sandbox.work, "kept.txt", "hello\n")
        self.write(folder, "session.xml", f"""<NotepadPlus><Session activeView="0"><mainView activeIndex="0">
  <File filename="{kept}" /><File filename="{self.sandbox.work}/gone.txt" /><File filename="new 1" />
</mainView></Session></NotepadPlus>""")
        with open(os.path.join(folder, "shortcuts.xml"), "wb") as f:
            f.truncate(16 * 1024 * 1024 + 1)

        s = self.start()
        report = s.execute_async(RUN, folder)
        self.assertNotIn("error", report or {})
        self.assertEqual(report["folder"], folder)
        categories = {c["id"]: c for c in report["categories"]}
        self.assertEqual([c["id"] for c in report["categories"]], ["themes", "udl", "options", "session"])
        self.assertEqual(categories["themes"]["imported"],
                         [{"text": "Notepad++",
                           "detail": "Added from stylers.xml. 1 style has no counterpart. It is now the theme in use."}])
        self.assertEqual(categories["udl"]["imported"], [{"text": "Mini", "detail": "Added from userDefineLangs/Mini.xml."}])
        self.assertEqual(categories["session"]["imported"], [{"text": kept, "detail": ""}])
        self.assertEqual([line["detail"] for line in categories["session"]["skipped"]],
                         ["The file does not exist on this computer."])
        self.assertEqual([line["text"] for line in categories["session"]["unsupported"]], ["1 unsaved document"])
        self.assertEqual(report["problems"], [{"file": "shortcuts.xml", "code": "tooLarge", "detail": ""}])

        self.assertEqual(s.execute("return [__vl.settings.get('editor.tabSize'), __vl.settings.get('backup.intervalSeconds')]"),
                         [3, 1])
        self.assertTrue(os.path.isfile(os.path.join(self.sandbox.app_config, "userDefineLangs", "Mini.xml")))
        themes = os.listdir(os.path.join(self.sandbox.app_config, "themes"))
        self.assertEqual(len(themes), 1)
        # Nothing is written into the Notepad++ folder.
        self.assertEqual(sorted(os.listdir(folder)),
                         ["config.xml", "session.xml", "shortcuts.xml", "stylers.xml", "userDefineLangs"])


if __name__ == "__main__":
    smoke.BINARY = os.path.abspath(os.path.join(sys.argv.pop(1), "fennimar-plus"))
    unittest.main(verbosity=2)
