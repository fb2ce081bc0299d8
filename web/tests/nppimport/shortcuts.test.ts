import { describe, expect, it } from 'vitest';
import { importShortcuts } from '../../src/features/nppimport/shortcuts';
import { emptyInput, lists, setup } from './support';

const key = (code: number, mods = '') => ({
  ctrl: mods.includes('c'),
  alt: mods.includes('a'),
  shift: mods.includes('s'),
  key: code,
});
const options = { system: 'linux' };

const COMMANDS = [
  { id: 'search.find', title: 'Find…', keys: [{ key: 'Mod-f' }] },
  { id: 'file.save', title: 'Save', keys: [{ key: 'Mod-s' }] },
  { id: 'editor.deleteLine', title: 'Delete Line', keys: [{ key: 'Mod-Shift-k', when: 'editorFocus' }] },
  { id: 'editor.cursorLineDown', title: 'Line Down', keys: [{ key: 'ArrowDown' }] },
  { id: 'view.zoomIn', title: 'Zoom In', keys: [{ key: 'Mod-=' }, { key: 'Mod-+' }] },
  { id: 'search.styleAll', title: 'Style All', keys: [{ key: 'Mod-Alt-1', args: { style: 1 }, when: 'editorFocus' }] },
];

describe('importing shortcuts', () => {
  it('leaves a shortcut equal to the defaults as the defaults and writes nothing', async () => {
    const { app, writes } = await setup({ commands: COMMANDS });
    const report = lists();
    await importShortcuts(app, { ...emptyInput(), internal: [{ id: 43001, ...key(70, 'c') }] }, options, report);
    expect(app.keybindings.getUserBindings()).toEqual([]);
    expect(writes).not.toContain('keybindings.json');
    expect(report.imported).toEqual([{ text: 'Find…: Ctrl+F', detail: 'Notepad++: Ctrl+F.' }]);

    // A user's own key for the command goes: back to the defaults.
    await app.saveKeybindings([
      { key: 'F3', command: 'search.find' },
      { key: 'Mod-s', command: '-file.save' },
    ]);
    await importShortcuts(app, { ...emptyInput(), internal: [{ id: 43001, ...key(70, 'c') }] }, options, lists());
    expect(app.keybindings.getUserBindings()).toEqual([{ key: 'Mod-s', command: '-file.save' }]);
  });

  it('replaces default keys, reports conflicts and saves the bindings once', async () => {
    const { app, writes, read } = await setup({ commands: COMMANDS });
    const report = lists();
    await importShortcuts(
      app,
      {
        internal: [
          { id: 41006, ...key(75, 'cs') }, // Save on Ctrl+Shift+K, taken from Delete Line
          { id: 43022, ...key(49, 'cs') }, // Style All 1 with its arguments
          { id: 12345, ...key(81, 'c') },
          { id: 43002, ...key(65) },
          { id: 41003, ...key(87, 'c') }, // a command this set-up does not have
        ],
        scintilla: [
          { sciId: 2300, menuCmdId: 0, keys: [key(40, 'a'), key(40, 'a'), key(0)] },
          { sciId: 2333, menuCmdId: 0, keys: [key(107, 'c'), key(90, 'ca')] },
          { sciId: 2999, menuCmdId: 0, keys: [key(66, 'c')] },
          { sciId: 2338, menuCmdId: 0, keys: [key(65), key(32)] },
        ],
        macros: [],
        commands: [],
        pluginCommands: 3,
      },
      options,
      report,
    );
    expect(app.keybindings.getUserBindings()).toEqual([
      { key: 'Mod-s', command: '-file.save' },
      { key: 'Mod-Shift-k', command: 'file.save' },
      { key: 'Mod-Alt-1', command: '-search.styleAll' },
      { key: 'Mod-Shift-1', command: 'search.styleAll', args: { style: 1 }, when: 'editorFocus' },
      { key: 'ArrowDown', command: '-editor.cursorLineDown' },
      { key: 'Alt-ArrowDown', command: 'editor.cursorLineDown', when: 'editorFocus' },
      // Zoom in keeps its default keys; only the key that is not one of them is added.
      { key: 'Mod-Alt-z', command: 'view.zoomIn' },
    ]);
    expect(writes.filter((w) => w === 'keybindings.json')).toHaveLength(1);
    expect(JSON.parse((await read('keybindings.json'))!)).toEqual(app.keybindings.getUserBindings());
    expect(report.imported).toEqual([
      {
        text: 'Save: Ctrl+Shift+K',
        detail:
          'Notepad++: Ctrl+Shift+K. Ctrl+Shift+K was used by Delete Line; the imported shortcut takes precedence.',
      },
      { text: 'Style All (style: 1): Ctrl+Shift+1', detail: 'Notepad++: Ctrl+Shift+1.' },
      { text: 'Line Down: Alt+Down', detail: 'Notepad++: Alt+Down, Alt+Down.' },
      {
        text: 'Zoom In: Ctrl++, Ctrl+Alt+Z',
        detail:
          "Notepad++: Ctrl++, Ctrl+Alt+Z. Added to the command's other keys: the Notepad++ command is a variant of it.",
      },
    ]);
    expect(report.skipped).toEqual([
      { text: 'search.findNext', detail: 'A: a character key needs Ctrl, Alt or Cmd to be a shortcut.' },
      {
        text: 'Delete Line',
        detail:
          'A: a character key needs Ctrl, Alt or Cmd to be a shortcut. Space: a character key needs Ctrl, Alt or Cmd to be a shortcut.',
      },
    ]);
    expect(report.unsupported).toEqual([
      { text: 'Notepad++ command 12345 (Ctrl+Q)', detail: 'Fennimar+ has no counterpart of this command.' },
      { text: 'Scintilla command 2999 (Ctrl+B)', detail: 'Fennimar+ has no counterpart of this command.' },
      { text: 'file.close', detail: 'This command is not available in Fennimar+.' },
      { text: '3 plugin shortcuts', detail: 'Notepad++ plugins do not run in Fennimar+.' },
    ]);
  });

  it('clears keys for a shortcut without key, and an added default key takes back its removal', async () => {
    const { app } = await setup({ commands: COMMANDS });
    await app.saveKeybindings([{ key: 'Mod-=', command: '-view.zoomIn' }]);
    const report = lists();
    await importShortcuts(
      app,
      {
        ...emptyInput(),
        internal: [{ id: 41006, ...key(0) }],
        scintilla: [
          { sciId: 2333, menuCmdId: 0, keys: [key(187, 'c')] },
          { sciId: 2334, menuCmdId: 0, keys: [key(0)] },
        ],
      },
      options,
      report,
    );
    expect(app.keybindings.getUserBindings()).toEqual([{ key: 'Mod-s', command: '-file.save' }]);
    expect(report.imported.map((l) => l.text)).toEqual(['Save: no shortcut', 'Zoom In: Ctrl+=']);
  });
});
