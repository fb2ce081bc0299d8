import { describe, expect, it } from 'vitest';
import { convertKey, nppKeyLabel } from '../../src/features/nppimport/keys';
import { COMMAND_TABLE, SCINTILLA_VARIANTS } from '../../src/features/nppimport/tables';
import { contentHash, fnv1a, parseRecord, serializeRecord } from '../../src/features/nppimport/record';

const key = (code: number, mods = '') => ({
  ctrl: mods.includes('c'),
  alt: mods.includes('a'),
  shift: mods.includes('s'),
  key: code,
});

describe('Notepad++ keys', () => {
  it.each([
    ['Ctrl+Shift+K', key(75, 'cs'), 'linux', false, { kind: 'key', binding: 'Mod-Shift-k' }],
    ['Ctrl+Shift+K on macOS', key(75, 'cs'), 'macos', false, { kind: 'key', binding: 'Mod-Shift-k' }],
    ['Ctrl+Shift+K keeping Ctrl', key(75, 'cs'), 'macos', true, { kind: 'key', binding: 'Ctrl-Shift-k' }],
    ['keepCtrl off macOS', key(75, 'cs'), 'linux', true, { kind: 'key', binding: 'Mod-Shift-k' }],
    ['Alt+Left', key(37, 'a'), 'linux', false, { kind: 'key', binding: 'Alt-ArrowLeft' }],
    ['F12 alone', key(123), 'linux', false, { kind: 'key', binding: 'F12' }],
    ['F24', key(135, 's'), 'linux', false, { kind: 'key', binding: 'Shift-F24' }],
    ['keypad 5', key(101, 'c'), 'linux', false, { kind: 'key', binding: 'Mod-5' }],
    ['keypad plus', key(107, 'c'), 'linux', false, { kind: 'key', binding: 'Mod-+' }],
    ['OEM minus', key(189, 'ca'), 'linux', false, { kind: 'key', binding: 'Mod-Alt--' }],
    ['backquote', key(192, 'c'), 'linux', false, { kind: 'key', binding: 'Mod-`' }],
    ['quote', key(222, 'a'), 'linux', false, { kind: 'key', binding: "Alt-'" }],
    ['no key', key(0, 'c'), 'linux', false, { kind: 'none' }],
    ['A alone', key(65), 'linux', false, { kind: 'problem', problem: 'needsModifier', label: 'A' }],
    ['Shift+Space', key(32, 's'), 'linux', false, { kind: 'problem', problem: 'needsModifier', label: 'Shift+Space' }],
    ['unnamed code', key(255, 'c'), 'linux', false, { kind: 'problem', problem: 'unknownKey', label: 'Ctrl+#255' }],
    [
      'Ctrl+Space kept on macOS',
      key(32, 'c'),
      'macos',
      true,
      { kind: 'problem', problem: 'reserved', label: 'Ctrl+Space' },
    ],
    [
      'Ctrl+Space as Cmd on macOS',
      key(32, 'c'),
      'macos',
      false,
      { kind: 'problem', problem: 'reserved', label: 'Ctrl+Space' },
    ],
    ['Ctrl+Space elsewhere', key(32, 'c'), 'linux', false, { kind: 'key', binding: 'Mod-Space' }],
    [
      'Ctrl+Shift+4 on macOS',
      key(52, 'cs'),
      'macos',
      false,
      { kind: 'problem', problem: 'reserved', label: 'Ctrl+Shift+4' },
    ],
    ['Ctrl+Up kept on macOS', key(38, 'c'), 'macos', true, { kind: 'problem', problem: 'reserved', label: 'Ctrl+Up' }],
    ['Ctrl+Q on Linux', key(81, 'c'), 'linux', false, { kind: 'key', binding: 'Mod-q' }],
  ])('%s', (_name, input, system, keepCtrl, expected) => {
    expect(convertKey(input, { system, keepCtrl })).toEqual(expected);
  });

  it('shows keys as Notepad++ does', () => {
    expect([key(75, 'cs'), key(40, 'a'), key(255), key(13, 'csa')].map(nppKeyLabel)).toEqual([
      'Ctrl+Shift+K',
      'Alt+Down',
      '#255',
      'Ctrl+Alt+Shift+Enter',
    ]);
  });
});

describe('command table', () => {
  it.each([
    [43020, 'bookmark.pasteToLines', undefined],
    [43021, 'bookmark.removeLines', undefined],
    [43022, 'search.styleAll', { style: 1 }],
    [43030, 'search.styleAll', { style: 5 }],
    [43023, 'search.clearStyle', { style: 1 }],
    [43031, 'search.clearStyle', { style: 5 }],
    [43032, 'search.clearAllStyles', undefined],
    [43033, 'search.jumpUp', { style: 1 }],
    [43037, 'search.jumpUp', { style: 5 }],
    [43038, 'search.jumpUp', { style: 'find' }],
    [43039, 'search.jumpDown', { style: 1 }],
    [43043, 'search.jumpDown', { style: 5 }],
    [43044, 'search.jumpDown', { style: 'find' }],
    [43054, 'search.mark', undefined],
    [43055, 'search.copyStyled', { style: 1 }],
    [43059, 'search.copyStyled', { style: 5 }],
    [43060, 'search.copyStyled', { style: 'all' }],
    [43061, 'search.copyStyled', { style: 'find' }],
    [43062, 'search.styleOne', { style: 1 }],
    [43066, 'search.styleOne', { style: 5 }],
    [43067, 'changeHistory.next', undefined],
    [42090, 'edit.multiSelectAll', { matchCase: false, wholeWord: false }],
    [42091, 'edit.multiSelectAll', { matchCase: true, wholeWord: false }],
    [42093, 'edit.multiSelectAll', { matchCase: true, wholeWord: true }],
    [42094, 'edit.multiSelectNext', { matchCase: false, wholeWord: false }],
    [42096, 'edit.multiSelectNext', { matchCase: false, wholeWord: true }],
    [42097, 'edit.multiSelectNext', { matchCase: true, wholeWord: true }],
    [44051, 'view.collapseLevel1', undefined],
    [44058, 'view.collapseLevel8', undefined],
    [44061, 'view.uncollapseLevel1', undefined],
    [44068, 'view.uncollapseLevel8', undefined],
    [44085, 'workspace.togglePanel', undefined],
    [44086, 'window.goToTab', { index: 1 }],
    [44094, 'window.goToTab', { index: 9 }],
    [44095, 'window.nextTab', undefined],
    [46002, 'language.set', { language: 'c' }],
    [46057, 'language.set', { language: 'json' }],
    [46058, 'language.set', { language: 'fortran-fixed' }],
    [46093, 'language.set', { language: 'errorlist' }],
    [45005, 'encoding.encodeIn', { encoding: 'utf-8', bom: true }],
  ])('%i runs %s', (id, command, args) => {
    expect(COMMAND_TABLE.get(id)).toEqual(args ? { command, args } : { command });
  });

  it.each([43012, 44050, 44059, 44069, 46015, 46094, 42074])('%i has no entry', (id) => {
    expect(COMMAND_TABLE.has(id)).toBe(false);
  });

  it('marks Scintilla ids as variants when another entry has their command, except the listed ones', () => {
    // 2333 zooms in like menu command 44023; 2308 moves like 2439 but is on the exception list;
    // 2300 is the only entry of its command.
    expect([2333, 2373, 2439, 2345, 2308, 2326, 2451, 2300, 2180].map((id) => SCINTILLA_VARIANTS.has(id))).toEqual([
      true,
      true,
      true,
      true,
      false,
      false,
      false,
      false,
      false,
    ]);
  });
});

describe('import record', () => {
  it('hashes with 32-bit FNV-1a over UTF-16 code units', () => {
    expect(fnv1a('')).toBe('811c9dc5');
    expect(fnv1a('a')).toBe('e40c292c');
    expect(fnv1a('foobar')).toBe('bf9cf968');
    // One code unit 0x20ac, not the three UTF-8 bytes of "€".
    expect(fnv1a('€')).toBe((((2166136261n ^ 0x20acn) * 16777619n) % 2n ** 32n).toString(16).padStart(8, '0'));
    expect(contentHash([{ type: 'text', text: 'x' }])).toBe(fnv1a('[{"type":"text","text":"x"}]'));
  });

  it('reads missing, damaged and bare-name files leniently and writes version 2', () => {
    expect(parseRecord(null)).toEqual({ macros: [], runCommands: [] });
    expect(parseRecord('{"macros": [')).toEqual({ macros: [], runCommands: [] });
    expect(parseRecord('[1,2]')).toEqual({ macros: [], runCommands: [] });
    expect(
      parseRecord(
        '{"version":1,"macros":["Old", {"name":" Kept ","hash":"0123abcd"}, {"hash":"x"}, 3],"runCommands":{}}',
      ),
    ).toEqual({ macros: [{ name: 'Old' }, { name: 'Kept', hash: '0123abcd' }], runCommands: [] });
    expect(serializeRecord({ macros: [{ name: 'A', hash: '00000001' }], runCommands: [] })).toBe(
      '{\n  "version": 2,\n  "macros": [\n    {\n      "name": "A",\n      "hash": "00000001"\n    }\n  ],\n  "runCommands": []\n}\n',
    );
  });
});
