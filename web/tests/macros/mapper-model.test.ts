import { describe, expect, it } from 'vitest';
import type { Command } from '../../src/services/commands/commands';
import type { Keybinding, UserKeybinding } from '../../src/services/keybindings/keybindings';
import { filterRows, mapperRows, tabOfCommand, type MapperInputs } from '../../src/features/macros/mapper/model';
import type { ShortcutMapperTab } from '../../src/services/keybindings/mapper-tabs';

const command = (id: string, extra: Partial<Command> = {}): Command => ({ id, title: id, run: () => true, ...extra });
const d = (key: string, cmd: string, extra: Partial<Keybinding> = {}): Keybinding => ({
  key,
  raw: key,
  command: cmd,
  source: 'default',
  ...extra,
});

const titles: Record<string, { en: string; tr: string }> = {
  'view.zoom': { en: 'Zoom', tr: 'Yakınlaştır' },
  'file.save': { en: 'Save', tr: 'Kaydet' },
  'edit.café': { en: 'Café Mode', tr: 'Kafe Kipi' },
  'cat.view': { en: 'View', tr: 'Görünüm' },
  'cat.file': { en: 'File', tr: 'Dosya' },
  'cat.edit': { en: 'édition', tr: 'Düzen' },
};

function inputs(
  commands: Command[],
  declared: Keybinding[],
  user: UserKeybinding[] = [],
  extra: Partial<MapperInputs> = {},
): MapperInputs {
  const bindings = [
    ...declared,
    ...user
      .filter((u) => !u.command.startsWith('-'))
      .map((u) => ({ ...d(u.key!, u.command), source: 'user' as const, args: u.args })),
  ];
  return {
    commands,
    bindings,
    declared,
    user,
    os: 'linux',
    locale: 'en',
    label: (text, language) => titles[text]?.[language ?? 'en'] ?? text,
    withArgs: (name, args) => `${name} (${args})`,
    conflictNames: () => [],
    tabs: {},
    ...extra,
  };
}

describe('the Shortcut Mapper rows', () => {
  it.each<[string, Command, boolean, string | null]>([
    ['macro.run belongs to no tab', command('macro.run'), false, null],
    ['a command from a macro belongs to no tab', command('m.x', { source: 'macro' }), true, null],
    ['out of the palette without default keys: no tab', command('edit.hidden', { palette: false }), false, null],
    ['out of the palette with default keys: main', command('edit.hidden', { palette: false }), true, 'main'],
    ['editor. commands go to the editor tab', command('editor.cursorLineDown'), false, 'editor'],
    ['run source', command('run.launch', { source: 'run' }), false, 'run'],
    ['plugin source', command('x.y', { source: 'plugin:acme' }), false, 'plugins'],
    ['anything else is main', command('file.save'), false, 'main'],
  ])('%s', (_, cmd, hasDefaults, tab) => {
    expect(tabOfCommand(cmd, hasDefaults)).toBe(tab);
  });

  it('gives one row per argument variant of the default and user bindings, each with its own keys', () => {
    const zoom = command('view.zoom', { title: 'view.zoom', category: 'cat.view' });
    const declared = [
      d('Ctrl-1', 'view.zoom', { args: { level: 1 } }),
      d('Ctrl-0', 'view.zoom'),
      d('Ctrl-Alt-1', 'view.zoom', { args: { level: 1 } }),
    ];
    const user: UserKeybinding[] = [
      { key: 'F7', command: 'view.zoom', args: { level: 2, smooth: true } },
      { key: 'Ctrl-0', command: '-view.zoom' },
    ];
    const rows = mapperRows('main', inputs([zoom], declared, user));
    expect(rows.map((r) => [r.name, r.keys, r.changed])).toEqual([
      ['Zoom', ['Ctrl-0'], true],
      ['Zoom (1)', ['Ctrl-1', 'Ctrl-Alt-1'], false],
      ['Zoom ({"level":2,"smooth":true})', ['F7'], true],
    ]);
    // Out of the palette, only the variants with arguments are listed.
    const hidden = mapperRows('main', inputs([{ ...zoom, palette: false }], declared));
    expect(hidden.map((r) => r.name)).toEqual(['Zoom (1)']);
  });

  it('sorts the main tab by category, ignoring case and accents and keeping the order within one', () => {
    const commands = [
      command('file.save', { title: 'file.save', category: 'cat.file' }),
      command('edit.café', { title: 'edit.café', category: 'cat.edit' }),
      command('view.zoom', { title: 'view.zoom', category: 'cat.view' }),
      command('file.other', { category: 'cat.file' }),
    ];
    expect(mapperRows('main', inputs(commands, [])).map((r) => r.command)).toEqual([
      'edit.café',
      'file.save',
      'file.other',
      'view.zoom',
    ]);
  });

  it('lists a registered tab’s entries with their shortcut, category and conflicts', () => {
    const source: ShortcutMapperTab = {
      id: 'run',
      command: 'run.command',
      category: () => 'Run',
      list: () => [{ name: 'build', shortcut: 'ctrl-f9' }, { name: 'test' }],
      setShortcut: () => {},
      remove: () => {},
      nameProblem: () => undefined,
      onDidChange: () => ({ dispose() {} }),
    };
    const rows = mapperRows(
      'run',
      inputs([], [], [], { tabs: { run: source }, conflictNames: (key) => (key === 'Ctrl-F9' ? ['Compile'] : []) }),
    );
    expect(rows.map((r) => [r.name, r.keys, r.category, r.conflicts])).toEqual([
      ['build', ['Ctrl-F9'], 'Run', ['Compile']],
      ['test', [], 'Run', []],
    ]);
    expect(mapperRows('plugins', inputs([], []))).toEqual([]);
  });
});

describe('the Shortcut Mapper filter', () => {
  const commands = [
    command('file.save', { title: 'file.save', category: 'cat.file', keys: [{ key: 'Ctrl-s' }] }),
    command('edit.café', { title: 'edit.café', category: 'cat.edit' }),
    command('view.zoom', { title: 'view.zoom', category: 'cat.view' }),
  ];
  const rows = mapperRows('main', inputs(commands, [d('Ctrl-s', 'file.save')]));

  it.each<[string, string, string[]]>([
    ['every word must occur', 'save file', ['file.save']],
    ['words in any order, any case', 'FILE Sav', ['file.save']],
    ['accents on either side are folded', 'cafe edition', ['edit.café']],
    ['the Turkish title, dotless i read as i', 'kaydet', ['file.save']],
    ['the dotless i in the query', 'yakınlaştır', ['view.zoom']],
    ['the key label', 'ctrl+s', ['file.save']],
    ['the raw key', 'ctrl-s', ['file.save']],
    ['the command id', 'view.zoom', ['view.zoom']],
    ['a word that matches nothing', 'save zzz', []],
    ['a blank query keeps all', '   ', ['edit.café', 'file.save', 'view.zoom']],
  ])('%s', (_, query, expected) => {
    expect(filterRows(rows, query, 'en').map((r) => r.command)).toEqual(expected);
  });
});
