// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { App } from '../../src/services/app';
import { choiceModel } from '../../src/features/nppimport/choice';
import type { ImportReport } from '../../src/features/nppimport/import';
import { registerNppImport } from '../../src/features/nppimport/register';
import { appScanFs, MAX_SETTINGS_FILE, scanFolder } from '../../src/features/nppimport/scan';
import { registerStyler } from '../../src/features/styler/register';
import { registerThemes } from '../../src/features/themes/register';
import { registerUdl } from '../../src/features/udl/register';
import { NPP_STYLE_FILES } from '../../src/services/points/npp-styles';
import { UDL_STORE } from '../../src/services/points/udl';
import { until } from '../support/dialogs';
import { NPP, SHORTCUTS_XML, STYLERS_XML, config, writeFolder } from './fixtures';
import { mapStore } from '../support/memory-store';

afterEach(() => {
  vi.restoreAllMocks();
  const root = document.documentElement;
  root.removeAttribute('style');
  delete root.dataset.theme;
  delete root.dataset.themeKind;
});

async function setup(os = 'linux') {
  const map = new Map<string, string>();
  const backend = new MemoryBackend({ store: mapStore(map) });
  const app = new App(backend, { ...(await backend.bootstrap()), platform: os });
  registerThemes(app);
  registerStyler(app);
  await app.service(NPP_STYLE_FILES)!.ready();
  registerUdl(app);
  registerNppImport(app);
  const run = (args: unknown) => app.commands.execute('settings.importNppSettings', args) as Promise<unknown>;
  const topDialog = () => app.dialogs.stack.get().at(-1);
  const model = async () =>
    choiceModel(
      app,
      await scanFolder(NPP, appScanFs(app), { styles: app.service(NPP_STYLE_FILES), udl: app.service(UDL_STORE) }),
    );
  return { app, backend, map, run, topDialog, model };
}

describe('the choice dialog', () => {
  it('offers only the shortcut, macro and Run-command rows for a folder with shortcuts.xml alone', async () => {
    const { backend, model } = await setup();
    writeFolder(backend, { 'shortcuts.xml': SHORTCUTS_XML });
    const { rows, keepCtrl } = await model();
    expect(rows.map((r) => [r.id, r.name, r.count, r.source, r.enabled, r.checked, r.notes])).toEqual([
      ['themes', 'Themes', 0, 'stylers.xml, themes', false, false, ['Nothing found']],
      ['udl', 'User Defined Languages', 0, 'userDefineLangs', false, false, ['Nothing found']],
      ['functionList', 'Function List parsers', 0, 'functionList', false, false, ['Nothing found']],
      ['shortcuts', 'Keyboard shortcuts', 1, 'shortcuts.xml', true, true, []],
      ['macros', 'Macros', 1, 'shortcuts.xml', true, true, ['Trim']],
      ['runCommands', 'Run commands', 1, 'shortcuts.xml', true, true, ['List']],
      ['options', 'Preferences', 0, 'config.xml', false, false, ['Nothing found']],
      ['session', 'Open the files of the last Notepad++ session', 0, 'session.xml', false, false, ['Nothing found']],
    ]);
    expect(keepCtrl).toBe(false);
  });

  it('names the themes, notes a theme in use outside the folder, and lists files that cannot be used', async () => {
    const { backend, model } = await setup();
    const themes = Object.fromEntries(
      ['A', 'B', 'C', 'D', 'E', 'Monokai', 'G'].map((n) => [`themes/${n}.xml`, STYLERS_XML]),
    );
    writeFolder(backend, {
      ...themes,
      'stylers.xml': STYLERS_XML,
      'config.xml': config('<GUIConfig name="stylertheme" path="C:\\npp\\themes\\Obsidian.xml" />'),
      'session.xml': new Uint8Array(MAX_SETTINGS_FILE + 1),
    });
    const result = await model();
    const themesRow = result.rows[0]!;
    expect(themesRow.notes).toEqual([
      'Notepad++, A, B, C, D, E and 2 more',
      'Notepad++ uses the theme “Obsidian”, which is not in this folder (Notepad++ keeps its own themes in its program folder): the theme in use stays as it is.',
    ]);
    expect(result.useThemeName).toBeUndefined();
    expect(result.problems).toEqual(['session.xml — is too large to be a settings file']);
  });

  it('offers to use the theme Notepad++ uses when it is in the folder, marking a built-in name', async () => {
    const { backend, model } = await setup('macos');
    writeFolder(backend, {
      'themes/Monokai.xml': STYLERS_XML,
      'config.xml': config('<GUIConfig name="stylertheme" path="C:\\npp\\themes\\monokai.xml" />'),
    });
    const result = await model();
    expect(result.useThemeName).toBe('Monokai (Notepad++)');
    expect(result.keepCtrl).toBe(true);
  });

  it('changes nothing when cancelled', async () => {
    const { app, backend, map, run, topDialog } = await setup();
    writeFolder(backend, {
      'stylers.xml': STYLERS_XML,
      'shortcuts.xml': SHORTCUTS_XML,
      'config.xml': config('<GUIConfig name="TabSetting" size="2" replaceBySpace="yes" />'),
    });
    const before = new Map(map);
    const settings = app.settings.serialize();
    const result = run({ folder: NPP });
    await until(() => topDialog() !== undefined);
    topDialog()!.close(null);
    expect(await result).toBeUndefined();
    expect(new Map(map)).toEqual(before);
    expect(app.settings.serialize()).toBe(settings);
  });
});

describe('the import command', () => {
  it('reports a path that is not a folder', async () => {
    const { app, backend, run } = await setup();
    writeFolder(backend, { 'file.txt': 'x' });
    const error = vi.spyOn(app.notifications, 'error');
    expect(await run({ folder: `${NPP}/file.txt` })).toBeUndefined();
    expect(error).toHaveBeenCalledWith(`${NPP}/file.txt is not a folder.`);
  });

  it('says when the folder holds no Notepad++ settings', async () => {
    const { app, backend, run } = await setup();
    writeFolder(backend, { 'notes.txt': 'x' });
    const message = vi.spyOn(app.dialogs, 'message').mockResolvedValue('ok');
    expect(await run({ folder: NPP })).toBeUndefined();
    expect(message).toHaveBeenCalledWith(
      expect.objectContaining({
        title: 'Import Notepad++ Settings',
        message: `No Notepad++ settings were found in ${NPP}.`,
      }),
    );
  });

  it('imports the given categories without dialogs, one import at a time, and remembers the folder', async () => {
    const { app, backend, run } = await setup();
    writeFolder(backend, { 'stylers.xml': STYLERS_XML });
    const show = vi.spyOn(app.dialogs, 'show');
    const [first, second] = await Promise.all([
      run({ folder: NPP, categories: ['themes', 'nonsense'], report: false }),
      run({ folder: NPP, categories: ['themes'], report: false }),
    ]);
    expect(second).toBeUndefined();
    expect((first as ImportReport).categories.map((c) => [c.id, c.imported.map((l) => l.text)])).toEqual([
      ['themes', ['Notepad++']],
    ]);
    expect(show).not.toHaveBeenCalled();
    const dialog = vi.spyOn(backend, 'showOpenDialog').mockResolvedValue(null);
    expect(await run({})).toBeUndefined();
    expect(dialog).toHaveBeenCalledWith(expect.objectContaining({ directory: true, defaultPath: NPP }));
  });

  it('shows the report after an import unless told not to', async () => {
    const { app, backend, run, topDialog } = await setup();
    writeFolder(backend, { 'stylers.xml': STYLERS_XML });
    const result = run({ folder: NPP, categories: ['themes'] });
    await until(() => topDialog() !== undefined);
    topDialog()!.close();
    expect(((await result) as ImportReport).folder).toBe(NPP);
    expect(app.dialogs.stack.get()).toEqual([]);
  });
});
