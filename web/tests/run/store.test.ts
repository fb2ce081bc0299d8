import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatRunCommands, parseRunCommands, RUN_COMMANDS_FILE, RunCommandStore } from '../../src/features/run/store';

function fakeConfig(initial: string | null) {
  const files = new Map<string, string>();
  if (initial !== null) files.set(RUN_COMMANDS_FILE, initial);
  const backend = {
    writes: 0,
    failWrites: false,
    async configRead(name: string) {
      return files.get(name) ?? null;
    },
    async configWrite(name: string, data: string) {
      if (backend.failWrites) throw new Error('disk full');
      backend.writes++;
      files.set(name, data);
    },
  };
  return { files, backend };
}

afterEach(() => vi.restoreAllMocks());

describe('runCommands.json', () => {
  it('keeps the later of two entries with one name, at its position, and drops bad parts', () => {
    const text = JSON.stringify({
      version: 1,
      commands: [
        { name: ' a ', command: 'first' },
        { name: 'b', command: 'keep', shortcut: 'Hyper-q', capture: 'yes' },
        { name: 'a', command: 'second', shortcut: 'Mod-Alt-Shift-x', capture: true },
        { name: '  ', command: 'x' },
        { name: 'c', command: '' },
        'not an entry',
      ],
    });
    expect(parseRunCommands(text, 'linux')).toEqual([
      { name: 'b', command: 'keep' },
      { name: 'a', command: 'second', shortcut: 'Mod-Alt-Shift-x', capture: true },
    ]);
  });

  it.each([
    ['[{"name":"x","command":"y"}]', 1],
    ['{"commands":{}}', null],
    ['{oops', null],
    ['"text"', null],
  ])('parses %s', (text, count) => {
    const parsed = parseRunCommands(text, 'linux');
    expect(parsed === null ? null : parsed.length).toBe(count);
  });

  it('writes keys in order, optional ones only when set, with a final line break', () => {
    expect(
      formatRunCommands([
        { name: 'n', command: 'c' },
        { name: 'm', command: 'd', shortcut: 'Alt-F1', capture: true },
      ]),
    ).toBe(
      '{\n  "version": 1,\n  "commands": [\n    {\n      "name": "n",\n      "command": "c"\n    },\n    {\n      "name": "m",\n      "command": "d",\n      "shortcut": "Alt-F1",\n      "capture": true\n    }\n  ]\n}\n',
    );
  });
});

describe('RunCommandStore', () => {
  it('creates and writes the Linux defaults when the file is missing', async () => {
    const { files, backend } = fakeConfig(null);
    const store = new RunCommandStore(backend, 'linux', (key) => `name:${key}`);
    await store.load();
    expect(store.list().map((c) => [c.name, c.command, c.shortcut])).toEqual([
      ['name:php', 'xdg-open "https://www.php.net/$(CURRENT_WORD)"', 'Alt-F1'],
      ['name:google', 'xdg-open "https://www.google.com/search?q=$(CURRENT_WORD)"', 'Alt-F2'],
      ['name:wikipedia', 'xdg-open "https://en.wikipedia.org/wiki/Special:Search?search=$(CURRENT_WORD)"', 'Alt-F3'],
      ['name:browser', 'xdg-open "$(FULL_CURRENT_PATH)"', undefined],
      ['name:firefox', 'firefox "$(FULL_CURRENT_PATH)"', 'Mod-Alt-Shift-x'],
      ['name:chrome', 'google-chrome "$(FULL_CURRENT_PATH)"', 'Mod-Alt-Shift-r'],
      ['name:edge', 'microsoft-edge "$(FULL_CURRENT_PATH)"', 'Mod-Alt-Shift-e'],
    ]);
    expect(parseRunCommands(files.get(RUN_COMMANDS_FILE)!, 'linux')).toEqual(store.list());
  });

  it('starts empty on an invalid file and replaces it on the next change', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { files, backend } = fakeConfig('{ not json');
    const store = new RunCommandStore(backend, 'linux', String);
    await store.load();
    expect(store.list()).toEqual([]);
    expect(errors).toHaveBeenCalledWith('[vantorel] runCommands.json is invalid; it is replaced on the next save');
    await store.save({ name: ' build ', command: 'make' });
    expect(JSON.parse(files.get(RUN_COMMANDS_FILE)!)).toEqual({
      version: 1,
      commands: [{ name: 'build', command: 'make' }],
    });
  });

  it('renames, removes and sets shortcuts, refusing what would clash', async () => {
    const { backend } = fakeConfig(
      JSON.stringify([
        { name: 'a', command: '1' },
        { name: 'b', command: '2', shortcut: 'Alt-F9' },
      ]),
    );
    const store = new RunCommandStore(backend, 'linux', String);
    await store.load();
    const fired = vi.fn();
    store.onDidChange(fired);
    expect(await store.rename('a', 'b')).toBe(false);
    expect(await store.rename('a', '  ')).toBe(false);
    expect(await store.rename('zz', 'y')).toBe(false);
    expect(await store.rename('a', 'a')).toBe(true);
    expect(backend.writes).toBe(0);
    expect(fired).not.toHaveBeenCalled();
    expect(await store.rename('a', ' c ')).toBe(true);
    expect(await store.setShortcut('b', null)).toBe(true);
    expect(await store.setShortcut('c', 'Mod-Alt-q')).toBe(true);
    expect(await store.remove('nope')).toBe(false);
    expect(store.list()).toEqual([
      { name: 'c', command: '1', shortcut: 'Mod-Alt-q' },
      { name: 'b', command: '2' },
    ]);
    expect(await store.remove('b')).toBe(true);
    expect(store.list().map((c) => c.name)).toEqual(['c']);
    expect(fired).toHaveBeenCalledTimes(4);
  });

  it('keeps a change in memory when writing fails and reports the failure', async () => {
    const { files, backend } = fakeConfig('[]');
    const store = new RunCommandStore(backend, 'linux', String);
    await store.load();
    backend.failWrites = true;
    await expect(store.save({ name: 'x', command: 'y' })).rejects.toThrow('disk full');
    expect(store.get('x')).toEqual({ name: 'x', command: 'y' });
    expect(files.get(RUN_COMMANDS_FILE)).toBe('[]');
  });
});
