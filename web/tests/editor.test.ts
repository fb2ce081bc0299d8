// @vitest-environment jsdom
import { EditorSelection, EditorState, type Transaction } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../src/services/app';
import type { Document } from '../src/services/documents/document';
import { cursorLineDown, insertNewlineAndIndent, insertTab, lineComment } from '../src/services/editor/editor-commands';
import { autoIndentFacet } from '../src/services/editor/editor-service';
import { registerEditorCommands } from '../src/features/editorcommands';
import { MemoryBackend } from '../src/backend/memory/memory-backend';
import { mapStore } from './support/memory-store';

async function setup(settings: Record<string, unknown> = {}) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  app.settings.setMany(settings);
  return app;
}

const views: EditorView[] = [];
afterEach(() => {
  while (views.length) views.pop()!.destroy();
});

/** Shows a document in a live view of the main pane. */
function show(app: App, doc: Document): EditorView {
  const parent = document.createElement('div');
  document.body.append(parent);
  const detach = app.views.attach('main', parent, doc, doc.primary);
  const view = app.views.view('main')!;
  views.push({ destroy: detach } as unknown as EditorView);
  return view;
}

const withComments = EditorState.languageData.of(() => [{ commentTokens: { line: '//' } }]);

function run(state: EditorState, command: (t: { state: EditorState; dispatch: (tr: Transaction) => void }) => boolean) {
  let result = state;
  command({ state, dispatch: (tr) => (result = tr.state) });
  return result;
}

describe('editor commands', () => {
  it('registers the 66 commands with their titles, when-clauses and editor-focus keys', async () => {
    const app = await setup();
    registerEditorCommands(app);
    const commands = app.commands.all().filter((c) => c.id.startsWith('editor.'));
    expect(commands).toHaveLength(66);
    const byId = new Map(commands.map((c) => [c.id, c]));
    expect(app.t(byId.get('editor.cursorSubwordForward')!.title)).toBe('Move to next word part');
    expect(byId.get('editor.lineComment')!.when).toBe('editorWritable');
    expect(byId.get('editor.addCursorAbove')!.when).toBe('hasDocument && multiCursorEnabled');
    expect(byId.get('editor.selectAll')!.when).toBe('hasDocument');
    expect(byId.get('editor.undo')!.keys).toEqual([
      { key: 'Mod-z', when: 'editorFocus' },
      { key: 'Alt-Backspace', mac: '', when: 'editorFocus' },
    ]);
    expect(byId.get('editor.splitLine')!.keys).toEqual([{ key: '', mac: 'Ctrl-o', when: 'editorFocus' }]);
    expect(app.context.get('multiCursorEnabled')).toBe(true);
    app.settings.set('editor.multiCursor', false);
    expect(app.context.get('multiCursorEnabled')).toBe(false);
  });

  it('undo started in the clone acts on the primary history', async () => {
    const app = await setup();
    registerEditorCommands(app);
    // The frame's context keys, as they stand with a writable active document.
    app.context.set('editorWritable', true);
    const doc = app.docs.newDocument();
    doc.dispatch({ changes: { from: 0, insert: 'abc' }, userEvent: 'input.type' });
    app.docs.cloneToOtherView(doc);
    expect(app.docs.active()).toBe(doc);
    expect(doc.current).toBe(doc.clone);
    await app.commands.execute('editor.undo');
    expect(doc.primary.state.doc.toString()).toBe('');
    expect(doc.clone!.state.doc.toString()).toBe('');
  });

  it('Tab pads to the next tab stop with blanks and indents a selected line', async () => {
    const app = await setup({ 'editor.insertSpaces': true, 'editor.tabSize': 4 });
    const doc = app.docs.newDocument('main', 'abcdef');
    const atSix = run(doc.state.update({ selection: EditorSelection.cursor(6) }).state, insertTab);
    expect(atSix.doc.toString()).toBe('abcdef  ');
    expect(atSix.selection.main.head).toBe(8);
    const selected = run(doc.state.update({ selection: EditorSelection.range(1, 3) }).state, insertTab);
    expect(selected.doc.toString()).toBe('    abcdef');
  });

  it('Enter follows editor.autoIndent; unknown modes count as advanced', async () => {
    const app = await setup({ 'editor.autoIndent': 'basic' });
    const doc = app.docs.newDocument('main', '    foo  bar');
    const basic = run(doc.state.update({ selection: EditorSelection.cursor(7) }).state, insertNewlineAndIndent);
    expect(basic.doc.toString()).toBe('    foo\n    bar');
    app.settings.set('editor.autoIndent', 'none');
    const none = run(doc.state.update({ selection: EditorSelection.cursor(7) }).state, insertNewlineAndIndent);
    expect(none.doc.toString()).toBe('    foo\n  bar');
    app.settings.set('editor.autoIndent', 'smart');
    expect(doc.state.facet(autoIndentFacet)).toBe('advanced');
  });

  it('Down with a selection on the last line collapses it to the end of that line', async () => {
    const app = await setup();
    const doc = app.docs.newDocument('main', 'one\ntwo words');
    const view = show(app, doc);
    view.dispatch({ selection: EditorSelection.range(4, 7) });
    cursorLineDown(view);
    expect(view.state.selection.main.empty).toBe(true);
    expect(view.state.selection.main.head).toBe(13);
  });

  it('lineComment puts the token at the smallest indentation and skips blank lines', () => {
    const state = EditorState.create({
      doc: '    a\n  b\n\n   c\nd',
      extensions: withComments,
      selection: EditorSelection.range(0, 15),
    });
    expect(run(state, lineComment).doc.toString()).toBe('  //   a\n  // b\n\n  //  c\nd');
    const blank = EditorState.create({ doc: '    ', extensions: withComments });
    expect(run(blank, lineComment).doc.toString()).toBe('    // ');
  });

  it('a language can replace the comment commands through vlCommands', () => {
    const calls: string[] = [];
    const state = EditorState.create({
      doc: 'echo',
      extensions: EditorState.languageData.of(() => [{ vlCommands: { lineComment: () => (calls.push('rem'), true) } }]),
    });
    expect(lineComment({ state, dispatch: () => undefined })).toBe(true);
    expect(calls).toEqual(['rem']);
  });
});

describe('editor service', () => {
  it('turns off wrapping, folding, bracket and smart highlighting for restricted large files', async () => {
    const app = await setup({ 'editor.wordWrap': true });
    const normal = app.docs.createDocument({ text: 'x' });
    const large = app.docs.createDocument({ text: 'x', largeFile: { mode: 'restricted', size: 20 << 20 } });
    const c = app.editor.compartments;
    for (const name of ['wrap', 'fold', 'brackets', 'smartHighlight'] as const) {
      expect(c[name].get(normal.state)).not.toEqual([]);
      expect(c[name].get(large.state)).toEqual([]);
    }
  });

  it('reconfigures open documents when an editor setting changes', async () => {
    const app = await setup();
    const doc = app.docs.newDocument();
    expect(doc.state.tabSize).toBe(4);
    app.settings.set('editor.tabSize', 8);
    expect(doc.state.tabSize).toBe(8);
    doc.meta = { ...doc.meta, readOnly: true };
    app.editor.reconfigure(doc);
    expect(doc.state.readOnly).toBe(true);
  });

  it('keeps the language of the later setLanguage call when an earlier load finishes last', async () => {
    const app = await setup();
    const doc = app.docs.newDocument();
    await new Promise((ok) => setTimeout(ok, 0));
    let releaseSlow!: () => void;
    const slow = new Promise<void>((ok) => (releaseSlow = ok));
    const marker = (name: string) => EditorState.languageData.of(() => [{ marker: name }]);
    doc.meta = { ...doc.meta, languageId: 'slow' };
    const first = app.editor.setLanguage(doc, async () => (await slow, { extension: marker('slow') }) as never);
    doc.meta = { ...doc.meta, languageId: 'fast' };
    await app.editor.setLanguage(doc, async () => ({ extension: marker('fast') }) as never);
    releaseSlow();
    await first;
    expect(doc.state.languageDataAt('marker', 0)).toEqual(['fast']);
  });

  it('handles typing in a very long line itself, one transaction per input', async () => {
    const app = await setup();
    const doc = app.docs.newDocument('main', 'a'.repeat(5000));
    const view = show(app, doc);
    view.dispatch({ selection: EditorSelection.cursor(5000) });
    const seen: boolean[] = [];
    app.views.onDidUpdate(({ transactions }) => {
      for (const tr of transactions) if (tr.docChanged) seen.push(tr.isUserEvent('input.type'));
    });
    const event = new InputEvent('beforeinput', {
      inputType: 'insertText',
      data: 'Z',
      cancelable: true,
      bubbles: true,
    });
    view.contentDOM.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(doc.state.doc.length).toBe(5001);
    expect(seen).toEqual([true]);
    app.settings.set('editor.wordWrap', true);
    const wrapped = new InputEvent('beforeinput', {
      inputType: 'insertText',
      data: 'Y',
      cancelable: true,
      bubbles: true,
    });
    view.contentDOM.dispatchEvent(wrapped);
    expect(wrapped.defaultPrevented).toBe(false);
  });
});

describe('pane views', () => {
  it('builds a pane view with the latest state of a document shown in the other pane, and empties that pane', async () => {
    const app = await setup();
    const doc = app.docs.newDocument('main', 'one\ntwo\n');
    const main = show(app, doc);
    main.dispatch({ changes: { from: 0, insert: 'zero\n' }, selection: { anchor: 2 } });
    const parent = document.createElement('div');
    document.body.append(parent);
    const detach = app.views.attach('sub', parent, doc, doc.primary);
    views.push({ destroy: detach } as unknown as EditorView);
    const sub = app.views.view('sub')!;
    // A pane without a height yet keeps the scroll for when it gets one.
    expect(doc.primary.pendingScroll).not.toBeNull();
    expect(sub.state.doc.toString()).toBe('zero\none\ntwo\n');
    expect(sub.state.selection.main.head).toBe(2);
    expect(main.state.doc.length).toBe(0);
    expect([app.views.shownIn('main'), app.views.shownIn('sub')]).toEqual([null, doc]);
    // Edits in the new view reach the document, and go back with it to the first pane.
    sub.dispatch({ changes: { from: 0, insert: '>' } });
    expect(doc.text).toBe('>zero\none\ntwo\n');
    app.views.show('main', doc, doc.primary);
    expect(main.state.doc.toString()).toBe('>zero\none\ntwo\n');
    expect(sub.state.doc.length).toBe(0);
  });
});
