// @vitest-environment jsdom
import { execFileSync } from 'node:child_process';
import { undo } from '@codemirror/commands';
import { javascript } from '@codemirror/lang-javascript';
import { EditorSelection, EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import type { Document } from '../../src/services/documents/document';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerLineOps } from '../../src/features/lineops/register';
import { blockUncommentTransaction } from '../../src/features/lineops/uncomment';
import { mapStore } from '../support/memory-store';
import { menuLabels, openInView } from '../support/app-views';
import { mark, parse } from '../support/marked-selection';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
  vi.restoreAllMocks();
});

// jsdom has no system clipboard; the browser tests use the real one.
let clipboard: { text: string; fail: boolean };
beforeEach(() => {
  clipboard = { text: '', fail: false };
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: {
      writeText: async (text: string) => {
        if (clipboard.fail) throw new Error('denied');
        clipboard.text = text;
      },
    },
  });
});

async function setup(settings: Record<string, unknown> = {}) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  app.settings.setMany(settings);
  // The commands the App has of its own (the editor's), apart from those registered here.
  const appCommands = new Set(app.commands.all().map((c) => c.id));
  registerLineOps(app);
  const lineOpsCommands = () => app.commands.all().filter((c) => !appCommands.has(c.id));
  app.context.set('editorWritable', () => app.docs.active()?.isReadOnly() === false);
  app.context.set('hasDocument', () => app.docs.active() !== null);
  app.context.set('hasFilePath', () => app.docs.active()?.path != null);
  return { app, backend, lineOpsCommands };
}

/** Shows a document with its text in a live view of the main pane. */
function open(app: App, text: string): { doc: Document; view: EditorView } {
  const { doc, view, detach } = openInView(app, text);
  detachers.push(detach);
  return { doc, view };
}

async function runOn(marked: string, command: string, args?: unknown, settings?: Record<string, unknown>) {
  const { app } = await setup(settings);
  const { text, ranges } = parse(marked);
  const { view } = open(app, text);
  view.dispatch({ selection: EditorSelection.create(ranges) });
  const result = await app.commands.execute(command, args);
  return { app, view, text, result };
}

describe('line commands', () => {
  // Text before with the selection, the command, and the text after with the selection.
  it.each<[string, string, unknown, string]>([
    ['c\nb\na\n|', 'edit.sortLinesLexAscending', undefined, 'a\nb\nc\n|'],
    ['[c\nb\n]a\n', 'edit.sortLinesLexAscending', undefined, '[b\nc\n]a\n'],
    ['[c\nb\na]\n', 'edit.sortLinesLexDescending', undefined, '[c\nb\na]\n'],
    ['c\nb|x\na\n', 'edit.sortLinesLexAscending', undefined, 'a\nb|x\nc\n'],
    ['z\ny\n[x]\n', 'edit.sortLinesLexAscending', undefined, 'x\ny\nz|\n'],
    ['10\nx\n9\n-3|', 'edit.sortLinesIntegerAscending', undefined, '-3\n9\n10\nx|'],
    ['b|2\na|1\nc|0', 'edit.sortLinesLexAscending', undefined, 'c|0\na|1\nb|2'],
    ['x [b]\ny [c]\nz [a]', 'edit.sortLinesLexAscending', undefined, 'z [a]\nx [b]\ny [c]'],
    ['a\nb\na\n\nb\n|', 'edit.removeDuplicateLines', undefined, 'a\nb\n\n|'],
    ['a\n\n\nb|', 'edit.removeEmptyLines', undefined, 'a\nb|'],
    ['a\n \t\nb|', 'edit.removeBlankLines', undefined, 'a\nb|'],
    ['a\nb\nc|', 'edit.reverseLines', undefined, 'c\nb\na|'],
    ['[a  \n  b\n]  c', 'edit.joinLines', undefined, '[a b\n]  c'],
    ['[a  \n  b\n  ]c', 'edit.joinLines', undefined, '[a b c]'],
    ['one|\ntwo', 'edit.joinLines', undefined, 'one|\ntwo'],
    ['aaaa| bbbb cccc', 'edit.splitLines', { column: 10 }, 'aaaa| bbbb\ncccc'],
    ['aaaa| bbbb cccc', 'edit.splitLines', { column: 0 }, 'aaaa| bbbb cccc'],
    ['a  \n  b \t|', 'edit.trimTrailingSpace', undefined, 'a\n  b|'],
    ['  a\n\tb|', 'edit.trimLeadingSpace', undefined, 'a\nb|'],
    ['a \n b|', 'edit.eolToSpace', undefined, 'a |  b'],
    ['a\tb|', 'edit.tabToSpace', { tabSize: 4 }, 'a  | b'],
    ['a   b|', 'edit.spaceToTabAll', { tabSize: 4 }, 'a\tb|'],
    ['one\ntw|o', 'edit.transposeLine', undefined, 'two\non|e'],
    ['o|ne\ntwo', 'edit.transposeLine', undefined, 'o|ne\ntwo'],
    ['a|b\nc', 'edit.insertBlankLineAbove', undefined, '|\nab\nc'],
    ['a|b\nc|', 'edit.insertBlankLineBelow', undefined, 'ab\n|\nc\n|'],
    ['hello wor|ld', 'edit.upperCase', undefined, 'hello WOR|LD'],
    ['[hello] world', 'edit.properCase', undefined, '[Hello] world'],
    ['|i ı', 'edit.upperCase', { locale: 'tr' }, '|İ ı'],
    ['i| x', 'edit.upperCase', undefined, 'I| x'],
    ['straße|', 'edit.upperCase', undefined, 'STRAßE|'],
    ['[hello. world]', 'edit.sentenceCase', undefined, '[Hello. World]'],
    ['hello. wor|ld', 'edit.sentenceCase', undefined, 'hello. Wor|ld'],
  ])('%j %s %j', async (before, command, args, after) => {
    const { view, text } = await runOn(before, command, args);
    expect(mark(view)).toBe(after);
    const changed = view.state.doc.toString() !== text;
    expect(undo(view)).toBe(changed);
    expect(view.state.doc.toString()).toBe(text);
  });

  it('every editing command is undone by one Undo', async () => {
    const text =
      ['beta Alpha\t x', '  gAmma  delta', '', '    lead', 'x', 'x', '1,5 ' + 'word '.repeat(20), 'tail  '].join('\n') +
      '\n';
    const readOnlyOrElsewhere = new Set([
      'edit.lineCopy',
      'edit.copyFullPath',
      'edit.copyFileName',
      'edit.copyDirPath',
      'edit.copyAllFileNames',
      'edit.copyAllFilePaths',
      'edit.openSelectedFile',
      'edit.searchOnInternet',
      'edit.setCaseLocale',
      'edit.dateTimeFormat',
      'edit.changeSearchEngine',
    ]);
    // Nothing to do for these at a cursor in this text: no selection to join, a short cursor line,
    // no comment.
    const unchanged = new Set(['edit.joinLines', 'edit.splitLines', 'edit.blockUncomment']);
    const { app, lineOpsCommands } = await setup();
    const ids = lineOpsCommands()
      .map((c) => c.id)
      .filter((id) => !readOnlyOrElsewhere.has(id));
    expect(ids).toHaveLength(46);
    for (const id of ids) {
      const { view } = open(app, text);
      view.dispatch({ selection: EditorSelection.cursor(text.indexOf('gAmma') + 2) });
      await app.commands.execute(id);
      const changed = view.state.doc.toString() !== text;
      if (id !== 'edit.randomCase') expect(changed, id).toBe(!unchanged.has(id));
      if (!changed) continue;
      expect(undo(view), id).toBe(true);
      expect(view.state.doc.toString(), id).toBe(text);
    }
  });

  it('is one undo step with the user event "input." and the name', async () => {
    const { app, view } = await runOn('b\na\n|', 'edit.sortLinesLexAscending');
    void app;
    const events: string[] = [];
    const { app: second } = await setup();
    const { view: other } = open(second, 'x\n  y  \nz ');
    other.dispatch({ selection: EditorSelection.cursor(0) });
    const original = other.dispatch.bind(other);
    vi.spyOn(other, 'dispatch').mockImplementation((...specs: unknown[]) => {
      const spec = specs[0] as { userEvent?: string };
      if (spec?.userEvent) events.push(spec.userEvent);
      return (original as (...a: unknown[]) => void)(...specs);
    });
    await second.commands.execute('edit.trimLeadingAndTrailingSpace');
    expect(events).toEqual(['input.trimLeadingAndTrailingSpace']);
    // Typing right after the command still undoes on its own.
    other.dispatch({ changes: { from: 0, insert: 'q' }, userEvent: 'input.type' });
    undo(other);
    expect(other.state.doc.toString()).toBe('x\ny\nz');
    expect(view.state.doc.toString()).toBe('a\nb\n');
  });

  it('puts CR marks back by position in a document that keeps mixed endings', async () => {
    const { app } = await setup();
    const { doc, view } = open(app, 'b\r\nc\na\r\nlast');
    void doc;
    await app.commands.execute('edit.sortLinesLexAscending');
    // Lines sort without their CR; the marks stay with the positions they had.
    expect(view.state.doc.toString()).toBe('a\r\nb\nc\r\nlast');
    await app.commands.execute('edit.removeDuplicateLines');
    const dup = await setup();
    const shown = open(dup.app, 'a\r\na\nb');
    await dup.app.commands.execute('edit.removeDuplicateLines');
    expect(shown.view.state.doc.toString()).toBe('a\r\nb');
  });

  it('keeps CR characters inside lines on every edit path', async () => {
    const cases: Array<[string, string, unknown, string]> = [
      // Whole-run replacement: the line count changes and nothing is only removed.
      ['a\r\nb\r\nc', 'edit.splitLines', { column: 1 }, 'a\r\nb\r\nc'],
      ['x y\r\nz', 'edit.splitLines', { column: 1 }, 'x\r\ny\r\nz'],
      ['b\r\na\nc\r', 'edit.reverseLines', undefined, 'c\r\na\nb\r'],
      ['ab\r\ncd', 'edit.upperCase', undefined, 'ab\r\ncd'],
      ['a\r\n \r\nb', 'edit.eolToSpace', undefined, 'a   b'],
    ];
    for (const [text, command, args, expected] of cases) {
      const { app } = await setup();
      const { view } = open(app, text);
      if (command === 'edit.upperCase') view.dispatch({ selection: EditorSelection.range(0, text.length) });
      await app.commands.execute(command, args);
      const result = command === 'edit.upperCase' ? expected.toUpperCase() : expected;
      expect(JSON.stringify(view.state.doc.toString()), `${command} on ${JSON.stringify(text)}`).toBe(
        JSON.stringify(result),
      );
      expect(view.state.doc.lines).toBe(result.split('\n').length);
    }
    // More than 20,000 changed lines go through the merged ranges.
    const many = Array.from({ length: 20_005 }, (_, i) => `v${i} \r`);
    const { app } = await setup();
    const { view } = open(app, many.join('\n'));
    await app.commands.execute('edit.trimTrailingSpace');
    expect(view.state.doc.toString()).toBe(many.map((line) => line.replace(' \r', '\r')).join('\n'));
    expect(view.state.doc.lines).toBe(many.length);
  });

  it('does nothing on a read-only document', async () => {
    const { app } = await setup();
    const { doc, view } = open(app, 'b\na');
    app.docs.setReadOnly(doc, true);
    await app.commands.execute('edit.sortLinesLexAscending');
    expect(view.state.doc.toString()).toBe('b\na');
  });

  it('setCaseLocale accepts only the three rules and is checked when equal', async () => {
    const { app } = await setup();
    open(app, 'x');
    await app.commands.execute('edit.setCaseLocale', { locale: 'tr' });
    expect(app.settings.get('edit.caseLocale')).toBe('tr');
    expect(app.commands.isChecked('edit.setCaseLocale', { locale: 'tr' })).toBe(true);
    await expect(app.commands.execute('edit.setCaseLocale', { locale: 'de' })).rejects.toThrow();
    expect(app.settings.get('edit.caseLocale')).toBe('tr');
    const { view } = open(app, 'istanbul');
    await app.commands.execute('edit.upperCase');
    expect(view.state.doc.toString()).toBe('İSTANBUL');
  });

  it('more than 20,000 changed lines are replaced range by range with the same result', async () => {
    const lines = Array.from({ length: 25_000 }, (_, i) => `  line ${i}  `);
    const { app } = await setup();
    const { view } = open(app, lines.join('\n'));
    await app.commands.execute('edit.trimLeadingAndTrailingSpace');
    expect(view.state.doc.toString()).toBe(lines.map((l) => l.trim()).join('\n'));
    expect(undo(view)).toBe(true);
    expect(view.state.doc.toString()).toBe(lines.join('\n'));
  });

  it('Lex sort orders ASCII lines as LC_ALL=C sort -s does', async () => {
    let seed = 11;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const alphabet = 'aAbB zZ09-_.~!';
    const lines = Array.from({ length: 2000 }, () =>
      Array.from({ length: Math.floor(next() * 6) }, () => alphabet[Math.floor(next() * alphabet.length)]).join(''),
    );
    const expected = execFileSync('sort', ['-s'], {
      input: lines.join('\n') + '\n',
      env: { ...process.env, LC_ALL: 'C' },
      encoding: 'utf8',
    });
    const { app } = await setup();
    const { view } = open(app, lines.join('\n') + '\n');
    await app.commands.execute('edit.sortLinesLexAscending');
    expect(view.state.doc.toString()).toBe(expected);
  });
});

describe('registration', () => {
  it('gives every command its English title and fills the Edit submenus in order', async () => {
    const { app, lineOpsCommands } = await setup();
    const commands = lineOpsCommands();
    expect(commands).toHaveLength(57);
    for (const command of commands) {
      expect(command.category).toBe('lineops:category');
      expect(app.t(command.title), command.id).not.toMatch(/^cmd\./);
    }
    expect(app.t(app.commands.get('edit.removeBlankLines')!.title)).toBe(
      'Remove Empty Lines (Containing Blank characters)',
    );
    expect(app.t(app.commands.get('edit.sortLinesDecimalCommaDescending')!.title)).toBe(
      'Sort Lines As Decimals (Comma) Descending',
    );
    expect(menuLabels(app, 'edit')).toEqual([
      'Insert',
      'Copy to Clipboard',
      'Indent',
      'Convert Case to',
      'Line Operations',
      'Comment/Uncomment',
      'Blank Operations',
      'On Selection',
    ]);
    const caseMenu = menuLabels(app, 'edit/convertCase');
    expect(caseMenu.slice(0, 3)).toEqual(['UPPERCASE', 'lowercase', 'Proper Case']);
    expect(caseMenu.slice(-2)).toEqual(['-', 'Case Conversion Rules']);
    const lineOps = menuLabels(app, 'edit/lineOps');
    expect(lineOps[0]).toBe('Duplicate Current Line');
    expect(lineOps.filter((label) => label.startsWith('Sort Lines'))).toHaveLength(14);
    expect(lineOps.slice(-4)).toEqual(['Transpose Current Line', 'Line Cut', 'Line Copy', 'Line Delete']);
    expect(
      app.keybindings
        .keysFor('edit.upperCase')
        .map((k) => k.key)
        .sort(),
    ).toEqual(['Ctrl-Shift-u', 'Ctrl-Shift-y'].sort());
  });
});

describe('line cut and copy', () => {
  it('copies and deletes the touched lines once; a last-line run takes the break before it', async () => {
    const { app, view } = await runOn('one\ntw|o t|wo\nthree\nfo|ur', 'edit.lineCut');
    void app;
    expect(clipboard.text).toBe('two two\nfour\n');
    expect(view.state.doc.toString()).toBe('one\nthree');
    undo(view);
    expect(view.state.doc.toString()).toBe('one\ntwo two\nthree\nfour');
  });

  it('a selection ending at a line start does not take that line; the document line break ends each line', async () => {
    const { app } = await setup();
    const { doc, view } = open(app, 'a\nb\nc');
    doc.meta.eol = 'crlf';
    view.dispatch({ selection: EditorSelection.range(0, 2) });
    await app.commands.execute('edit.lineCopy');
    expect(clipboard.text).toBe('a\r\n');
    expect(view.state.doc.toString()).toBe('a\nb\nc');
  });

  it('keeps the lines when the clipboard write fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    clipboard.fail = true;
    const { app, view } = await runOn('a\nb|\nc', 'edit.lineCut');
    expect(view.state.doc.toString()).toBe('a\nb\nc');
    expect(errors).toHaveBeenCalledWith('[vantorel] clipboard write failed', expect.any(Error));
    expect(app.notifications.items.get().map((n) => n.message)).toContain('Could not write to the clipboard.');
  });

  it('copies all names joined with LF on Linux', async () => {
    const { app } = await setup();
    open(app, 'x');
    open(app, 'y');
    await app.commands.execute('edit.copyAllFileNames');
    expect(clipboard.text.split('\n')).toHaveLength(2);
  });
});

describe('block uncomment', () => {
  const cBlock = EditorState.languageData.of(() => [
    { commentTokens: { line: '//', block: { open: '/*', close: '*/' } } },
  ]);
  it.each<[string, string]>([
    ['a /* one t|wo three */ b', 'a one two three b'],
    ['a /*one |two*/ b', 'a one two b'],
    ['/* x */ |y', '/* x */ y'],
    ['a /* one |two', 'a /* one two'],
    ['/* p| */ q /* r| */', 'p q r'],
  ])('without a syntax tree, by text: %j', (marked, expected) => {
    const { text, ranges } = parse(marked);
    const state = EditorState.create({
      doc: text,
      selection: EditorSelection.create(ranges),
      extensions: [cBlock, EditorState.allowMultipleSelections.of(true)],
    });
    const spec = blockUncommentTransaction(state, 'blockUncomment');
    expect(spec ? state.update(spec).state.doc.toString() : text).toBe(expected);
  });

  it.each([
    ['short', 'a = 1; /* x */ b = 2;', 10],
    // Past the part of the text parsed when the document was shown: the tree is parsed on demand.
    ['far down', 'x;\n'.repeat(4000) + 'a = 1; /* x */ b = 2;', 12_010],
  ])('with a syntax tree, in a %s document, removes the markers around the cursor', (_, text, cursor) => {
    const state = EditorState.create({
      doc: text,
      selection: EditorSelection.cursor(cursor),
      extensions: javascript(),
    });
    const spec = blockUncommentTransaction(state, 'blockUncomment');
    expect(spec && state.update(spec).state.doc.toString()).toBe(text.replace('/* x */', 'x'));
  });

  it('removes the markers of the C block comment around the cursor', async () => {
    const { app } = await setup();
    const { view } = open(app, 'a = 1; /* x */ b = 2;');
    view.dispatch({
      effects: app.editor.compartments.language.reconfigure(javascript()),
      selection: EditorSelection.cursor(10),
    });
    await app.commands.execute('edit.blockUncomment');
    expect(view.state.doc.toString()).toBe('a = 1; x b = 2;');
  });
});

describe('search on the internet', () => {
  it.each<[unknown, Record<string, unknown>, string | null]>([
    [{}, {}, 'https://duckduckgo.com/?q=needle'],
    [
      { text: 'a b' },
      { 'edit.searchEngineUrl': 'https://www.bing.com/search?q=$(CURRENT_WORD)' },
      'https://www.bing.com/search?q=a%20b',
    ],
    [{ url: 'javascript:alert(1)//' }, {}, null],
    [{}, { 'edit.searchEngineUrl': 'file:///etc/passwd#' }, null],
    [{ text: '   ' }, {}, null],
  ])('args %j with settings %j opens %s', async (args, settings, url) => {
    const { app, backend } = await setup(settings);
    const opened = vi.spyOn(backend, 'openExternal');
    const { view } = open(app, 'find the needle here');
    view.dispatch({ selection: EditorSelection.cursor(11) });
    await app.commands.execute('edit.searchOnInternet', args);
    if (url) expect(opened).toHaveBeenCalledWith(url);
    else expect(opened).not.toHaveBeenCalled();
  });
});

describe('open file at the cursor', () => {
  it('opens the name relative to the document folder; warns without a name', async () => {
    const { app } = await setup();
    const { view } = open(app, 'see src/main.c:12:5 here\n   ');
    const opened = vi.spyOn(app.docs, 'open').mockResolvedValue(null);
    vi.spyOn(app, 'activeDocumentFolder').mockReturnValue('/proj');
    view.dispatch({ selection: EditorSelection.cursor(8) });
    await app.commands.execute('edit.openSelectedFile');
    expect(opened).toHaveBeenCalledWith('/proj/src/main.c');
    view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length - 1) });
    await app.commands.execute('edit.openSelectedFile');
    expect(opened).toHaveBeenCalledTimes(1);
    expect(app.notifications.items.get().map((n) => n.message)).toContain('There is no file name at the cursor.');
  });
});
