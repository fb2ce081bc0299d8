// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { App } from '../../src/services/app';
import { registerStyler } from '../../src/features/styler/register';
import { NPP_STYLE_FILES } from '../../src/services/points/npp-styles';
import { appScanFs, MAX_SETTINGS_FILE, scanFolder } from '../../src/features/nppimport/scan';
import { mapStore } from '../support/memory-store';
import { NPP, SHORTCUTS_XML, STYLERS_XML, config, writeFolder } from './fixtures';

async function scan(files: Record<string, string | Uint8Array>) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, { ...(await backend.bootstrap()), platform: 'linux' });
  registerStyler(app);
  await app.service(NPP_STYLE_FILES)!.ready();
  writeFolder(backend, files);
  return scanFolder(NPP, appScanFs(app), { styles: app.service(NPP_STYLE_FILES) });
}

describe('scanning a Notepad++ settings folder', () => {
  it('reads shortcuts.xml alone, matching the file name ignoring case', async () => {
    const result = await scan({ 'Shortcuts.XML': SHORTCUTS_XML });
    expect(result.shortcuts).toEqual({
      internal: [{ id: 41001, ctrl: true, alt: false, shift: true, key: 78 }],
      scintilla: [],
      macros: [
        {
          name: 'Trim',
          keys: { ctrl: false, alt: false, shift: false, key: 0 },
          actions: [{ type: 2, message: 0, wParam: 42024, lParam: 0, sParam: '' }],
        },
      ],
      commands: [{ name: 'List', keys: { ctrl: false, alt: false, shift: false, key: 0 }, command: 'ls -l' }],
      pluginCommands: 0,
    });
    expect(result.themes).toEqual([]);
    expect(result.udl).toEqual([]);
    expect(result.parsers).toEqual([]);
    expect(result.config).toBeUndefined();
    expect(result.session).toBeUndefined();
    expect(result.problems).toEqual([]);
  });

  it.each([
    ['absent', config(), { activeTheme: 'stylers.xml' }],
    [
      'stylers.xml',
      config('<GUIConfig name="stylerTheme" path="C:\\npp\\stylers.xml" />'),
      { activeTheme: 'stylers.xml' },
    ],
    [
      'in the themes folder',
      config('<GUIConfig name="stylerTheme" path="C:\\x\\themes\\DARK.xml" />'),
      { activeTheme: 'themes/Dark.xml' },
    ],
    [
      'in the program folder',
      config('<GUIConfig name="stylerTheme" path="C:\\Program Files\\Notepad++\\themes\\Obsidian.xml" />'),
      { missingTheme: 'C:\\Program Files\\Notepad++\\themes\\Obsidian.xml' },
    ],
  ])('finds the theme in use when stylertheme is %s', async (_, configXml, expected) => {
    const result = await scan({ 'config.xml': configXml, 'stylers.xml': STYLERS_XML, 'themes/Dark.xml': STYLERS_XML });
    expect(result.themes.map((t) => [t.file, t.stylers])).toEqual([
      ['stylers.xml', true],
      ['themes/Dark.xml', false],
    ]);
    expect({ activeTheme: result.activeTheme, missingTheme: result.missingTheme }).toEqual({
      activeTheme: undefined,
      missingTheme: undefined,
      ...expected,
    });
  });

  it('reads an absolute theme path outside the folder as an extra theme', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    const app = new App(backend, { ...(await backend.bootstrap()), platform: 'linux' });
    registerStyler(app);
    await app.service(NPP_STYLE_FILES)!.ready();
    writeFolder(backend, { 'config.xml': config('<GUIConfig name="stylertheme" path="/opt/npp/themes/Zen.xml" />') });
    writeFolder(backend, { 'Zen.xml': STYLERS_XML }, '/opt/npp/themes');
    const result = await scanFolder(NPP, appScanFs(app), { styles: app.service(NPP_STYLE_FILES) });
    expect(result.themes.map((t) => t.file)).toEqual(['/opt/npp/themes/Zen.xml']);
    expect(result.activeTheme).toBe('/opt/npp/themes/Zen.xml');
  });

  it('lists files that are too large, unreadable or invalid as problems and goes on', async () => {
    // The large file last: the memory back end stores every file again on each write.
    const result = await scan({
      'config.xml': '<NotepadPlus><GUIConfigs>',
      'themes/Broken.xml': '<NotepadPlus>',
      'session.xml':
        '<NotepadPlus><Session activeView="0"><mainView activeIndex="0"></mainView></Session></NotepadPlus>',
      'shortcuts.xml': new Uint8Array(MAX_SETTINGS_FILE + 1),
    });
    expect(result.problems.map((p) => [p.file, p.code])).toEqual([
      ['config.xml', 'invalid'],
      ['themes/Broken.xml', 'invalid'],
      ['shortcuts.xml', 'tooLarge'],
    ]);
    expect(result.problems.every((p) => p.code === 'tooLarge' || p.detail !== '')).toBe(true);
    expect(result.session).toEqual({ files: [], existing: [] });
  });

  it('reads the session: views in order, unsaved documents, the active file and the files that exist', async () => {
    const result = await scan({
      'session.xml': `<NotepadPlus><Session activeView="1">
        <mainView activeIndex="0"><File filename="${NPP}/a.txt" /><File filename="new 1" /></mainView>
        <subView activeIndex="1"><File filename="C:\\gone.txt" /><File filename=" ${NPP}/b.txt " /><File filename="${NPP}/a.txt" /></subView>
      </Session></NotepadPlus>`,
      'a.txt': 'a',
      'b.txt': 'b',
    });
    expect(result.session).toEqual({
      files: [
        { path: `${NPP}/a.txt`, unsaved: false },
        { path: 'new 1', unsaved: true },
        { path: 'C:\\gone.txt', unsaved: false },
        { path: `${NPP}/b.txt`, unsaved: false },
        { path: `${NPP}/a.txt`, unsaved: false },
      ],
      active: `${NPP}/b.txt`,
      existing: [`${NPP}/a.txt`, `${NPP}/b.txt`],
    });
  });

  it('reads the options of config.xml with attribute names in lower case', async () => {
    const result = await scan({
      'config.xml': `<NotepadPlus><History nbMaxFile="15" /><FindHistory fifRecuisive="yes"><Find name="foo" /><Replace name="bar" /></FindHistory>
        <GUIConfigs><GUIConfig name="Backup" isSnapshotMode="yes" snapshotBackupTiming="7000" /><GUIConfig name=" ">x</GUIConfig>
        <GUIConfig name="TabBar">  hide </GUIConfig></GUIConfigs></NotepadPlus>`,
    });
    expect(result.config).toEqual({
      gui: [
        { name: 'Backup', attributes: { issnapshotmode: 'yes', snapshotbackuptiming: '7000' }, text: '' },
        { name: 'TabBar', attributes: {}, text: 'hide' },
      ],
      historyMax: 15,
      findHistory: { find: ['foo'], replace: ['bar'], filter: [], path: [], attributes: { fifrecuisive: 'yes' } },
    });
  });
});
