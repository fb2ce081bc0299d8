// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { App } from '../../src/services/app';
import { builtInRegistrations } from '../../src/registrations';
import { registerRun } from '../../src/features/run/register';
import { startParserServices } from '../../src/features/functionlist/parser-services';
import { runImport, type CategoryId } from '../../src/features/nppimport/import';
import { registerNppImport } from '../../src/features/nppimport/register';
import { registerPrefs } from '../../src/features/prefs/register';
import { appScanFs, scanFolder } from '../../src/features/nppimport/scan';
import { registerStyler } from '../../src/features/styler/register';
import { registerThemes } from '../../src/features/themes/register';
import { registerUdl } from '../../src/features/udl/register';
import { NPP_PARSER_IMPORT } from '../../src/services/points/functionlist';
import { NPP_STYLE_FILES } from '../../src/services/points/npp-styles';
import { THEME_REGISTRY, USER_THEMES } from '../../src/services/points/themes';
import { UDL_STORE } from '../../src/services/points/udl';
import { builtinLanguages } from '../../src/services/languages/builtin';
import { mapStore } from '../support/memory-store';
import { NPP, SHORTCUTS_XML, STYLERS_XML, config, writeFolder } from './fixtures';

afterEach(() => {
  vi.restoreAllMocks();
  const root = document.documentElement;
  root.removeAttribute('style');
  delete root.dataset.theme;
  delete root.dataset.themeKind;
});

const UDL_XML = `<NotepadPlus><UserLang name="Mini" ext="mini"><Settings /><KeywordLists /><Styles /></UserLang></NotepadPlus>`;
const PARSER_XML = `<NotepadPlus><functionList><parser id="ini_section" displayName="INI sections">
  <function mainExpr="^\\[[^\\]]+\\]" /></parser></functionList></NotepadPlus>`;

async function setup(options: { udl?: boolean; macros?: boolean; prefs?: boolean } = {}) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, { ...(await backend.bootstrap()), platform: 'linux' });
  for (const definition of builtinLanguages()) app.languages.register(definition);
  registerThemes(app);
  registerStyler(app);
  await app.service(NPP_STYLE_FILES)!.ready();
  if (options.udl !== false) registerUdl(app);
  void startParserServices(app);
  if (options.macros) {
    // Declared, its code not loaded: the import waits for it.
    await app.use(builtInRegistrations.macros!);
    registerRun(app);
  }
  if (options.prefs) registerPrefs(app);
  registerNppImport(app);
  const scan = () =>
    scanFolder(NPP, appScanFs(app), {
      styles: app.service(NPP_STYLE_FILES),
      udl: app.service(UDL_STORE),
      parsers: app.service(NPP_PARSER_IMPORT),
    });
  const importAll = async (categories: CategoryId[]) =>
    runImport(app, await scan(), { categories, useTheme: true, keepCtrl: false, builtinParsers: false });
  return { app, backend, scan, importAll };
}

describe('importing a Notepad++ folder', () => {
  it('imports stylers.xml as the theme "Notepad++", uses it, and updates the same theme the second time', async () => {
    const { app, backend, importAll } = await setup();
    writeFolder(backend, { 'stylers.xml': STYLERS_XML });
    const first = await importAll(['themes']);
    const users = app.service(USER_THEMES)!;
    expect(users.all().map((t) => t.name)).toEqual(['Notepad++']);
    const id = users.all()[0]!.id;
    expect(first.categories).toEqual([
      {
        id: 'themes',
        imported: [
          {
            text: 'Notepad++',
            detail: 'Added from stylers.xml. 1 style has no counterpart. It is now the theme in use.',
          },
        ],
        skipped: [],
        unsupported: [],
      },
    ]);
    expect(app.service(THEME_REGISTRY)!.resolvedId()).toBe(id);
    const second = await importAll(['themes']);
    expect(users.all().map((t) => [t.id, t.name])).toEqual([[id, 'Notepad++']]);
    expect(second.categories[0]!.imported[0]!.detail).toMatch(/^Updated from stylers\.xml\./);
    expect(users.all()[0]!.font).toBeUndefined();
  });

  it('leaves the theme in use alone when Notepad++ uses a theme outside the folder', async () => {
    const { app, backend, importAll } = await setup();
    const path = 'C:\\Program Files\\Notepad++\\themes\\Obsidian.xml';
    writeFolder(backend, {
      'stylers.xml': STYLERS_XML,
      'config.xml': config(`<GUIConfig name="stylerTheme" path="${path}" />`),
    });
    const before = app.settings.get('theme.id');
    const report = await importAll(['themes']);
    expect(app.settings.get('theme.id')).toBe(before);
    expect(report.categories[0]!.imported.map((l) => l.detail)).toEqual([
      'Added from stylers.xml. 1 style has no counterpart.',
    ]);
    expect(report.categories[0]!.skipped).toEqual([
      {
        text: 'Obsidian',
        detail: `Notepad++ uses this theme, but ${path} is not on this computer (Notepad++ keeps its own themes in its program folder): the theme in use is not changed.`,
      },
    ]);
  });

  it('keeps importing the other categories when one throws', async () => {
    const { app, backend, importAll } = await setup();
    writeFolder(backend, {
      'stylers.xml': STYLERS_XML,
      'userDefineLangs/Mini.xml': UDL_XML,
      'config.xml': config('<GUIConfig name="Backup" snapshotBackupTiming="7000" />'),
    });
    app.settings.registerDefaults({ 'backup.intervalSeconds': 3 });
    vi.spyOn(app.service(USER_THEMES)!, 'save').mockRejectedValue(new Error('disk full'));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const report = await importAll(['themes', 'udl', 'options']);
    expect(report.categories.map((c) => c.id)).toEqual(['themes', 'udl', 'options']);
    expect(report.categories[0]!.skipped).toEqual([
      { text: 'The import of this part stopped with an error.', detail: 'disk full' },
    ]);
    expect(logged).toHaveBeenCalledWith('[vantorel] Notepad++ import of themes failed', expect.any(Error));
    expect(report.categories[1]!.imported).toEqual([{ text: 'Mini', detail: 'Added from userDefineLangs/Mini.xml.' }]);
    expect(await backend.configRead('userDefineLangs/Mini.xml')).toContain('Mini');
    expect(app.settings.get('backup.intervalSeconds')).toBe(7);
  });

  it('names a refused option by its row in the Preferences dialog, before the dialog was ever opened', async () => {
    const { app, backend, importAll } = await setup({ prefs: true });
    app.settings.registerDefaults({ 'editor.tabSize': 4 });
    writeFolder(backend, { 'config.xml': config('<GUIConfig name="TabSetting" size="40" />') });
    const report = await importAll(['options']);
    expect(report.categories[0]!.skipped).toEqual([{ text: 'Tab size: 40', detail: '40 is outside 1–16.' }]);
    expect(app.settings.get('editor.tabSize')).toBe(4);
  });

  it('reports a category whose feature is missing as not available', async () => {
    const { backend, importAll } = await setup({ udl: false });
    writeFolder(backend, { 'userDefineLangs/Mini.xml': UDL_XML });
    const report = await importAll(['udl']);
    expect(report.categories).toEqual([
      {
        id: 'udl',
        imported: [],
        skipped: [],
        unsupported: [{ text: 'This part of Fennimar+ is not available.', detail: '' }],
      },
    ]);
  });

  it('opens the session files that exist, activates the active one and counts unsaved documents', async () => {
    const { app, backend, importAll } = await setup();
    writeFolder(backend, {
      'a.txt': 'a',
      'b.txt': 'b',
      'session.xml': `<NotepadPlus><Session activeView="0"><mainView activeIndex="2">
        <File filename="${NPP}/a.txt" /><File filename="/nowhere/gone.txt" /><File filename="${NPP}/b.txt" /><File filename="new 3" />
      </mainView></Session></NotepadPlus>`,
    });
    const report = await importAll(['session']);
    expect(report.categories[0]).toEqual({
      id: 'session',
      imported: [
        { text: `${NPP}/a.txt`, detail: '' },
        { text: `${NPP}/b.txt`, detail: '' },
      ],
      skipped: [{ text: '/nowhere/gone.txt', detail: 'The file does not exist on this computer.' }],
      unsupported: [
        { text: '1 unsaved document', detail: "Unsaved Notepad++ documents exist only in Notepad++'s own backups." },
      ],
    });
    expect(app.docs.all().map((d) => d.path)).toEqual([`${NPP}/a.txt`, `${NPP}/b.txt`]);
    expect(app.docs.active()?.path).toBe(`${NPP}/b.txt`);
  });

  it.each([
    ['38', false, { imported: [{ text: 'INI sections', detail: 'Used for VHDL.' }], skipped: [] }],
    [
      '23',
      false,
      {
        imported: [],
        skipped: [
          {
            text: 'INI sections',
            detail:
              'Fennimar+ lists the functions of Lua itself; the parser would replace that (choose “Also import…” in the import dialog to import it).',
          },
        ],
      },
    ],
    ['23', true, { imported: [{ text: 'INI sections', detail: 'Used for Lua.' }], skipped: [] }],
  ])(
    'imports a parser for the language index %s of the override map (built-in parsers: %s)',
    async (langId, builtinParsers, expected) => {
      const { backend, scan, app } = await setup();
      writeFolder(backend, {
        'functionList/ini_section.xml': PARSER_XML,
        'functionList/overrideMap.xml': `<NotepadPlus><functionList><associationMap><association id="ini_section.xml" langID="${langId}" /></associationMap></functionList></NotepadPlus>`,
      });
      const report = await runImport(app, await scan(), {
        categories: ['functionList'],
        useTheme: true,
        keepCtrl: false,
        builtinParsers,
      });
      expect(report.categories[0]).toMatchObject(expected);
      const associations = await backend.configRead('functionList/associations.json');
      if (expected.imported.length > 0) expect(associations).toContain('ini_section');
      else expect(associations).toBeNull();
    },
  );

  it('hands shortcuts.xml to the shortcut, macro and Run-command conversions', async () => {
    const { app, backend, importAll } = await setup({ macros: true });
    for (const id of ['file.new', 'edit.trimTrailingSpace']) app.commands.register({ id, title: id, run: () => true });
    writeFolder(backend, { 'shortcuts.xml': SHORTCUTS_XML });
    const report = await importAll(['shortcuts', 'macros', 'runCommands']);
    expect(report.categories.map((c) => c.id)).toEqual(['shortcuts', 'macros', 'runCommands']);
    const [shortcuts, macros, run] = report.categories;
    expect(shortcuts!.imported.map((l) => l.text).join('\n')).toContain('file.new');
    expect(macros!.imported.map((l) => l.text)).toEqual(['Trim']);
    expect(run!.imported).toEqual([{ text: 'List', detail: 'ls -l' }]);
  });

  it('reports the shortcut parts as not available without their services', async () => {
    const { backend, importAll } = await setup();
    writeFolder(backend, { 'shortcuts.xml': SHORTCUTS_XML });
    const report = await importAll(['macros', 'runCommands']);
    for (const category of report.categories) {
      expect(category.unsupported).toEqual([{ text: 'This part of Fennimar+ is not available.', detail: '' }]);
    }
  });
});
