import { describe, expect, it } from 'vitest';
import { convertActions, DEFAULT_QUERY, importMacros } from '../../src/features/nppimport/macros';
import { MACROS_SERVICE } from '../../src/services/points/macros';
import type { NppAction } from '../../src/features/nppimport/types';
import { contentHash } from '../../src/features/nppimport/record';
import { emptyInput, lists, setup } from './support';

const act = (type: number, message: number, wParam = 0, lParam = 0, sParam = ''): NppAction => ({
  type,
  message,
  wParam,
  lParam,
  sParam,
});
const noKey = { ctrl: false, alt: false, shift: false, key: 0 };
const execute = (args: unknown) => ({ type: 'command', id: 'search.execute', args });

describe('macro actions into steps', () => {
  it.each([
    [
      'text merged',
      [act(1, 2170, 0, 0, 'ab'), act(0, 2001, 0, 0, 'c'), act(0, 2330), act(0, 2366)],
      [{ type: 'text', text: 'abc\f' }],
    ],
    [
      'go-to and editing messages',
      [act(0, 2024, 4), act(0, 2025, 17), act(0, 2300), act(2, 0, 42016)],
      [
        execute({ action: 'goTo', line: 5 }),
        execute({ action: 'goTo', offset: 17 }),
        { type: 'command', id: 'editor.cursorLineDown' },
        { type: 'command', id: 'edit.upperCase' },
      ],
    ],
    [
      'a backward regex search',
      [act(0, 2368, 2097152 | 4, 0, 'a+')],
      [
        execute({
          action: 'findNext',
          query: { ...DEFAULT_QUERY, search: 'a+', mode: 'regex', matchCase: true, wrapAround: false, backward: true },
        }),
      ],
    ],
    [
      'the find-and-replace dialog',
      [
        act(3, 1700),
        act(3, 1601, 0, 0, 'foo'),
        act(3, 1602, 0, 0, 'bar'),
        act(3, 1625, 0, 2),
        act(3, 1702, 0, 2 | 256 | 512 | 1024),
        act(3, 1701, 0, 1609),
        act(3, 1701, 0, 1721),
        act(3, 1701, 0, 1633),
      ],
      [
        execute({
          action: 'replaceAll',
          query: { ...DEFAULT_QUERY, search: 'foo', replace: 'bar', mode: 'regex', matchCase: true, dotAll: true },
        }),
        execute({
          action: 'findNext',
          query: {
            ...DEFAULT_QUERY,
            search: 'foo',
            replace: 'bar',
            mode: 'regex',
            matchCase: true,
            dotAll: true,
            backward: true,
          },
        }),
        { type: 'command', id: 'search.clearMarks' },
      ],
    ],
    [
      'flags without forward search backwards',
      [act(3, 1601, 0, 0, 'x'), act(3, 1702, 0, 1 | 4 | 16 | 128), act(3, 1701, 0, 1614)],
      [
        execute({
          action: 'count',
          query: {
            ...DEFAULT_QUERY,
            search: 'x',
            wholeWord: true,
            purge: true,
            bookmarkLine: true,
            inSelection: true,
            wrapAround: false,
            backward: true,
          },
        }),
      ],
    ],
  ])('%s', (_name, actions, steps) => {
    expect(convertActions(actions)).toEqual({ steps });
  });

  it.each([
    [
      'a search without string',
      [act(0, 2170, 0, 0, 'x'), act(0, 2367, 0, 0, '')],
      'macros.scintilla',
      { step: 2, message: 2367 },
    ],
    ['only 2366', [act(0, 2366)], 'macros.noSteps', {}],
    ['an unknown message', [act(1, 2999)], 'macros.scintilla', { step: 1, message: 2999 }],
    ['a negative line', [act(0, 2024, -1)], 'macros.scintilla', { step: 1, message: 2024 }],
    ['an unknown menu command', [act(2, 0, 99999)], 'macros.menu', { step: 1, id: 99999 }],
    ['a search action without replay', [act(3, 1701, 0, 1700)], 'macros.search', { step: 1, action: 1700 }],
    ['an unknown kind', [act(0, 2170, 0, 0, 'x'), act(7, 1)], 'macros.unknownType', { step: 2, type: 7 }],
  ])('skips %s', (_name, actions, problem, values) => {
    expect(convertActions(actions)).toEqual({ problem, values });
  });
});

describe('importing macros', () => {
  const commands = [{ id: 'search.execute' }, { id: 'edit.upperCase' }];
  const text = (t: string) => ({ name: 'Tidy', keys: noKey, actions: [act(1, 2170, 0, 0, t)] });

  it('keeps the user own macros and updates only what the import owns', async () => {
    const { app, read, writes } = await setup({ commands });
    const macros = app.service(MACROS_SERVICE)!;
    await macros.save({ name: 'Tidy', steps: [{ type: 'text', text: 'mine' }] });

    // Same name, other steps: saved beside it.
    let report = lists();
    await importMacros(app, { ...emptyInput(), macros: [text('one')] }, { system: 'linux' }, report);
    expect(report.imported).toEqual([
      { text: 'Tidy (Notepad++)', detail: '1 step. Saved under a new name: Fennimar+ already has a different “Tidy”.' },
    ]);
    expect(JSON.parse((await read('nppimport.json'))!)).toEqual({
      version: 2,
      macros: [{ name: 'Tidy (Notepad++)', hash: contentHash([{ type: 'text', text: 'one' }]) }],
      runCommands: [],
    });

    // Importing again updates the copy the import owns.
    report = lists();
    await importMacros(app, { ...emptyInput(), macros: [text('two')] }, { system: 'linux' }, report);
    expect(report.imported.map((l) => l.text)).toEqual(['Tidy (Notepad++)']);
    expect(macros.list().map((m) => [m.name, m.steps])).toEqual([
      ['Tidy', [{ type: 'text', text: 'mine' }]],
      ['Tidy (Notepad++)', [{ type: 'text', text: 'two' }]],
    ]);

    // The user edits the copy: it is theirs now, and the next import adds another one.
    await macros.save({ name: 'Tidy (Notepad++)', steps: [{ type: 'text', text: 'edited' }] });
    report = lists();
    await importMacros(app, { ...emptyInput(), macros: [text('two')] }, { system: 'linux' }, report);
    expect(report.imported.map((l) => l.text)).toEqual(['Tidy (Notepad++) 2']);
    expect(macros.list().map((m) => m.name)).toEqual(['Tidy', 'Tidy (Notepad++)', 'Tidy (Notepad++) 2']);
    expect(JSON.parse((await read('nppimport.json'))!).macros).toEqual([
      { name: 'Tidy (Notepad++) 2', hash: contentHash([{ type: 'text', text: 'two' }]) },
    ]);

    // Nothing changed: the record is not written again.
    const before = writes.filter((w) => w === 'nppimport.json').length;
    await importMacros(app, { ...emptyInput(), macros: [text('two')] }, { system: 'linux' }, lists());
    expect(writes.filter((w) => w === 'nppimport.json')).toHaveLength(before);

    // The user's own macro under another name holds the same steps: not imported twice.
    report = lists();
    await importMacros(
      app,
      { ...emptyInput(), macros: [{ ...text('mine'), name: 'Other' }] },
      { system: 'linux' },
      report,
    );
    expect(report.skipped).toEqual([{ text: 'Other', detail: 'Fennimar+ already has the same: “Tidy”.' }]);
  });

  it('saves the shortcut, notes a key problem and skips what cannot run', async () => {
    const { app } = await setup({
      commands: [...commands, { id: 'clash', title: 'Clash', keys: [{ key: 'Mod-Alt-u' }] }],
    });
    const report = lists();
    await importMacros(
      app,
      {
        ...emptyInput(),
        macros: [
          {
            name: ' Upper ',
            keys: { ctrl: true, alt: true, shift: false, key: 85 },
            actions: [act(2, 0, 42016), act(2, 0, 42016)],
          },
          {
            name: 'Plain',
            keys: { ctrl: false, alt: false, shift: false, key: 85 },
            actions: [act(1, 2170, 0, 0, 'u')],
          },
          { name: 'Bookmark', keys: noKey, actions: [act(2, 0, 43005)] },
          { name: 'Empty', keys: noKey, actions: [act(0, 2366)] },
        ],
      },
      { system: 'linux' },
      report,
    );
    expect(app.service(MACROS_SERVICE)!.list()).toEqual([
      {
        name: 'Upper',
        shortcut: 'Mod-Alt-u',
        steps: [
          { type: 'command', id: 'edit.upperCase' },
          { type: 'command', id: 'edit.upperCase' },
        ],
      },
      { name: 'Plain', steps: [{ type: 'text', text: 'u' }] },
    ]);
    expect(report.imported).toEqual([
      {
        text: 'Upper',
        detail: '2 steps. Shortcut: Ctrl+Alt+U. Ctrl+Alt+U was used by Clash; the imported shortcut takes precedence.',
      },
      { text: 'Plain', detail: '1 step. U: a character key needs Ctrl, Alt or Cmd to be a shortcut.' },
    ]);
    expect(report.skipped).toEqual([
      { text: 'Bookmark', detail: 'A step needs “bookmark.toggle”, which is not available.' },
      { text: 'Empty', detail: 'The macro has no steps.' },
    ]);
  });

  it('says so when the macros are not available', async () => {
    const { app } = await setup({ macros: false });
    const report = lists();
    await importMacros(app, { ...emptyInput(), macros: [text('x')] }, { system: 'linux' }, report);
    expect(report.unsupported).toEqual([{ text: 'This part of Fennimar+ is not available.', detail: '' }]);
  });
});
