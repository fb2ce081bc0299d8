import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { App } from '../../src/services/app';
import { applyOptions, deriveOptions } from '../../src/features/nppimport/options';
import { registerNppImport } from '../../src/features/nppimport/register';
import type { GuiConfig, ScanConfig } from '../../src/features/nppimport/scan';
import { addPreferenceItems } from '../../src/services/preferences/model';
import { mapStore } from '../support/memory-store';
import { lists } from './support';

const gui = (name: string, attributes: Record<string, string> = {}, text = ''): GuiConfig => ({
  name,
  attributes,
  text,
});
const settingsOf = (config: ScanConfig) =>
  Object.fromEntries(deriveOptions(config).changes.map((c) => [c.key, c.value]));

async function setup() {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, { ...(await backend.bootstrap()), platform: 'linux' });
  registerNppImport(app);
  app.settings.registerDefaults({
    'backup.intervalSeconds': 7,
    'editor.tabSize': 4,
    'newDocument.language': 'text',
    'newDocument.encoding': 'utf-8',
    'newDocument.bom': false,
    'search.history': [],
    'findInFiles.options': { inSubfolders: false, matchCase: true },
    'view.splitOrientation': 'horizontal',
  });
  addPreferenceItems(app, [
    { key: 'editor.tabSize', kind: 'number', category: 'editing', label: () => 'Tab size', min: 1, max: 16 },
  ]);
  return app;
}

describe('Notepad++ options', () => {
  it.each([
    [gui('Backup', { snapshotbackuptiming: '400' }), { 'backup.intervalSeconds': 1 }],
    [
      gui('backup', { snapshotbackuptiming: '7000', issnapshotmode: 'no' }),
      { 'backup.enabled': false, 'backup.intervalSeconds': 7 },
    ],
    [gui('backup', { snapshotbackuptiming: '0' }), {}],
    [
      gui('Auto-detection', {}, 'autoUpdate2EndOld'),
      { 'files.autoDetect': 'all', 'files.updateSilently': true, 'files.scrollToEndAfterUpdate': true },
    ],
    [
      gui('auto-detection', {}, 'AUTO'),
      { 'files.autoDetect': 'active', 'files.updateSilently': true, 'files.scrollToEndAfterUpdate': false },
    ],
    [gui('auto-detection', {}, 'no'), { 'files.autoDetect': 'off' }],
    [gui('auto-detection', {}, 'sometimes'), {}],
    [
      gui('NewDocDefaultSettings', { format: '2', encoding: '6', lang: '22' }),
      {
        'newDocument.eol': 'lf',
        'newDocument.encoding': 'utf-16be',
        'newDocument.bom': false,
        'newDocument.language': 'python',
      },
    ],
    [gui('maitainIndent', {}, '2'), { 'editor.autoIndent': 'basic' }],
    [gui('auto-insert', { quotes: 'no', brackets: 'yes' }), { 'editor.autoCloseBrackets': true }],
    [
      gui('ScintillaPrimaryView', {
        edgemulticolumnpos: '80, 40 80 -3 x',
        currentlinehilitingshow: 'hide',
        isedgebgmode: 'yes',
      }),
      { 'editor.edgeColumns': [40, 80], 'editor.highlightActiveLine': false, 'editor.edgeMode': 'background' },
    ],
    [gui('caret', { blinkrate: '600' }), { 'editor.cursorBlinkRate': 1200 }],
    [
      gui('SearchEngine', { searchenginechoice: '2' }),
      { 'edit.searchEngineUrl': 'https://www.google.com/search?q=$(CURRENT_WORD)' },
    ],
    [
      gui('SearchEngine', { searchenginechoice: '0', searchenginecustom: ' https://x.test/?q=$(CURRENT_WORD) ' }),
      { 'edit.searchEngineUrl': 'https://x.test/?q=$(CURRENT_WORD)' },
    ],
    [
      gui('Print', { printoption: '4', headerfontstyle: '3', margetop: '0', margeleft: '5' }),
      {
        'print.colourMode': 'noBackground',
        'print.headerBold': true,
        'print.headerItalic': true,
        'print.marginTop': 0,
        'print.marginLeft': 5,
      },
    ],
    [gui('Print', { margetop: '0', margeleft: '0' }), {}],
    [gui('LargeFileRestriction', { filesizemb: '300', isenabled: 'no' }), {}],
  ])('%j gives %j', (entry, expected) => {
    expect(settingsOf({ gui: [entry] })).toEqual(expected);
  });

  it('lets a later value replace an earlier one and collects names without a rule', () => {
    const derived = deriveOptions({
      gui: [
        gui('TabSetting', { size: '2' }),
        gui('noSuchThing'),
        gui('DarkMode', { enable: 'yes' }),
        gui('tabSetting', { size: '8' }),
      ],
    });
    expect(derived.changes).toEqual([{ key: 'editor.tabSize', value: 8, source: 'tabSetting' }]);
    expect(derived.unsupported).toEqual(['noSuchThing']);
    expect(derived.darkMode).toBe(true);
  });

  it('writes accepted values once and reports the refused ones', async () => {
    const app = await setup();
    app.settings.set('search.history', ['a', 'b']);
    const writes: unknown[] = [];
    const setMany = app.settings.setMany.bind(app.settings);
    app.settings.setMany = (map) => {
      writes.push(map);
      setMany(map);
    };
    const report = lists();
    applyOptions(
      app,
      deriveOptions({
        gui: [
          gui('TabSetting', { size: '40' }),
          gui('NewDocDefaultSettings', { encoding: '0', lang: '84' }),
          gui('Backup', { snapshotbackuptiming: '2500' }),
          gui('ScintillaViewsSplitter', {}, 'Vertical'),
          gui('Toolbar', {}, 'hide'),
          gui('Mystery'),
          gui('Other'),
        ],
        findHistory: {
          find: ['b', ...Array.from({ length: 25 }, (_, i) => `f${i}`)],
          replace: [],
          filter: [],
          path: [],
          attributes: { fifrecuisive: 'yes' },
        },
      }),
      report,
    );
    expect(writes).toHaveLength(1);
    expect(app.settings.get('backup.intervalSeconds')).toBe(3);
    expect(app.settings.get('newDocument.encoding')).toBe('windows-1252');
    expect(app.settings.get('editor.tabSize')).toBe(4);
    expect(app.settings.get<string[]>('search.history')).toEqual([
      'a',
      'b',
      ...Array.from({ length: 18 }, (_, i) => `f${i}`),
    ]);
    expect(app.settings.get('findInFiles.options')).toEqual({ inSubfolders: true, matchCase: true });
    expect(report.imported).toEqual(
      expect.arrayContaining([
        { text: 'newDocument.encoding: windows-1252', detail: 'NewDocDefaultSettings' },
        { text: 'Split view: side by side', detail: 'ScintillaViewsSplitter' },
        { text: 'Find history: 20 entries', detail: 'FindHistory' },
      ]),
    );
    expect(report.skipped).toEqual([
      { text: 'Tab size: 40', detail: '40 is outside 1–16.' },
      { text: 'newDocument.language: visual-prolog', detail: 'Unknown language: visual-prolog.' },
    ]);
    expect(report.unsupported).toEqual([
      { text: 'view.toolbar (Toolbar)', detail: 'Fennimar+ has no setting for it.' },
      { text: '2 options have no setting in Fennimar+', detail: 'Mystery, Other' },
    ]);
  });
});
