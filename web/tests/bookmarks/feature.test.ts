// @vitest-environment jsdom
// The registered feature on a real App: commands, menus, clipboard failures and the change
// history switch.
import { isolateHistory, undo } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { bookmarkedLines } from '../../src/services/editor/bookmark-state';
import { changeHistoryField, lineMark, savedEffect } from '../../src/features/bookmarks/change-history';
import { featureDeclarations } from '../../src/feature-declarations';
import { contributionRegistry } from '../../src/services/contributions/registry';
import { markStyleField } from '../../src/features/bookmarks/mark-styles';
import { registerBookmarks } from '../../src/features/bookmarks/register';
import { PREFS_DEFAULTS } from '../../src/features/prefs/defaults';
import { mapStore } from '../support/memory-store';

const clipboard = { text: '', fail: false };
Object.defineProperty(globalThis.navigator, 'clipboard', {
  configurable: true,
  value: {
    writeText: async (text: string) => {
      if (clipboard.fail) throw new Error('denied');
      clipboard.text = text;
    },
  },
});
afterEach(() => {
  clipboard.text = '';
  clipboard.fail = false;
});

async function setup(text: string) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  app.context.set('hasDocument', () => app.docs.active() !== null);
  app.context.set('editorWritable', () => app.docs.active()?.isReadOnly() === false);
  // The style-all options are the Preferences' settings.
  app.settings.registerDefaults({ ...PREFS_DEFAULTS });
  registerBookmarks(app);
  const doc = app.docs.newDocument('main', text);
  app.docs.activate(doc);
  const notes = () => app.notifications.items.get().map((n) => `${n.kind}: ${n.message}`);
  const run = (id: string, args?: unknown) => app.commands.execute(id, args);
  return { app, backend, doc, notes, run };
}

describe('bookmark commands', () => {
  it('copy and cut write the lines; a clipboard failure changes nothing and says so', async () => {
    const { doc, notes, run } = await setup('one\ntwo\nthree');
    await run('bookmark.toggle', { line: 1 });
    await run('bookmark.toggle', { line: 3 });
    expect(await run('bookmark.copyLines')).toBe(2);
    expect(clipboard.text).toBe('one\nthree');
    clipboard.fail = true;
    expect(await run('bookmark.cutLines')).toBe(0);
    expect(doc.text).toBe('one\ntwo\nthree');
    expect(notes()).toEqual(['error: Could not access the clipboard.']);
    clipboard.fail = false;
    expect(await run('bookmark.cutLines')).toBe(2);
    expect(doc.text).toBe('two');
    expect(bookmarkedLines(doc.state)).toEqual([]);
  });

  it('next and previous wrap; inverse and remove unmarked lines work on the other lines', async () => {
    const { doc, run } = await setup('a\nb\nc\nd\ne');
    await run('bookmark.toggle', { line: 2 });
    await run('bookmark.toggle', { line: 4 });
    const line = () => doc.state.doc.lineAt(doc.state.selection.main.head).number;
    const visited = [];
    for (const id of ['bookmark.next', 'bookmark.next', 'bookmark.next', 'bookmark.previous']) {
      await run(id);
      visited.push(line());
    }
    expect(visited).toEqual([2, 4, 2, 4]);
    await run('bookmark.inverse');
    expect(bookmarkedLines(doc.state)).toEqual([1, 3, 5]);
    expect(await run('bookmark.removeUnmarkedLines')).toBe(2);
    expect(doc.text).toBe('a\nc\ne');
    expect(await run('bookmark.pasteToLines', { text: 'X' })).toBe(3);
    expect(doc.text).toBe('X\nX\nX');
  });

  it('line commands do nothing on a read-only document', async () => {
    const { app, doc, run } = await setup('a\nb');
    await run('bookmark.toggle', { line: 1 });
    app.docs.setReadOnly(doc, true);
    expect(await app.commands.get('bookmark.removeLines')!.run(undefined, 'api')).toBe(0);
    expect(doc.text).toBe('a\nb');
  });
});

describe('reloading from disk', () => {
  it('keeps bookmark line numbers, drops those past the end, and starts the change history afresh', async () => {
    const { app, backend, run } = await setup('');
    backend.writeFiles({ '/w/a.txt': 'one\ntwo\nthree\nfour' });
    const doc = (await app.docs.open('/w/a.txt'))!;
    app.docs.activate(doc);
    for (const line of [2, 4]) await run('bookmark.toggle', { line });
    doc.dispatch({ changes: { from: 0, insert: 'edited ' } });
    expect(doc.state.field(changeHistoryField).modified.size).toBe(1);
    backend.writeFiles({ '/w/a.txt': 'new first\nnew second\nthird' });
    expect(await app.docs.reload(doc)).toBe(true);
    expect(doc.text).toBe('new first\nnew second\nthird');
    expect(bookmarkedLines(doc.state)).toEqual([2]);
    expect(doc.state.field(changeHistoryField).modified.size).toBe(0);
  });
});

describe('a document in both panes', () => {
  it('keeps bookmarks, styles and saved change marks in step in the clone, also through undo', async () => {
    const { app, doc, run } = await setup('one\ntwo\nthree');
    app.docs.cloneToOtherView(doc);
    const clone = doc.clone!;
    await run('bookmark.toggle', { line: 2 });
    doc.dispatch({ selection: EditorSelection.cursor(0) });
    await run('search.styleOne', { style: 5 });
    expect(bookmarkedLines(clone.state)).toEqual([2]);
    expect(clone.state.field(markStyleField)[4]!.size).toBe(1);
    doc.current = clone;
    doc.dispatch({ changes: { from: 4, to: 8 }, annotations: isolateHistory.of('full') });
    expect(bookmarkedLines(doc.primary.state)).toEqual([]);
    app.docs.runHistory(undo, doc);
    expect(bookmarkedLines(clone.state)).toEqual([2]);
    expect(bookmarkedLines(doc.primary.state)).toEqual([2]);
    doc.dispatch({ changes: { from: 0, insert: 'x' } });
    doc.dispatch({ effects: savedEffect.of(null) });
    for (const slot of [doc.primary, clone]) {
      const history = slot.state.field(changeHistoryField);
      expect([history.unsaved.size, history.modified.size]).toEqual([0, 1]);
    }
  });
});

describe('style commands', () => {
  it('styles every whole-word occurrence in any case by default, jumps with wrap and copies', async () => {
    const { doc, run } = await setup('Word word words\nWORD');
    doc.dispatch({ selection: EditorSelection.cursor(1) });
    expect(await run('search.styleAll', { style: 2 })).toBe(3);
    const jumps = [];
    for (let i = 0; i < 4; i++) {
      await run('search.jumpDown', { style: 2 });
      jumps.push(doc.state.selection.main.from);
    }
    expect(jumps).toEqual([5, 16, 0, 5]);
    await run('search.jumpUp', { style: 2 });
    expect(doc.state.selection.main.from).toBe(0);
    expect(await run('search.copyStyled', { style: 2 })).toBe(3);
    expect(clipboard.text).toBe('Word\nword\nWORD');
    expect(await run('search.jumpDown', { style: 4 })).toBe(false);
    await run('search.clearStyle', { style: 2 });
    expect(await run('search.copyStyled')).toBe(0);
  });
});

describe('change history', () => {
  it('goes through changes, says when there are none, and is switched by its setting', async () => {
    const { app, doc, notes, run } = await setup('a\nb\nc\nd');
    expect(await run('changeHistory.next')).toBe(false);
    expect(notes()).toEqual(['info: There are no changes in this document.']);
    doc.dispatch({
      changes: [
        { from: 2, insert: 'x' },
        { from: 6, insert: 'y' },
      ],
    });
    const line = () => doc.state.doc.lineAt(doc.state.selection.main.head).number;
    await run('changeHistory.next');
    expect(line()).toBe(2);
    await run('changeHistory.next');
    expect(line()).toBe(4);
    await run('changeHistory.next');
    expect(line()).toBe(2);
    expect(doc.state.field(changeHistoryField, false)).toBeDefined();
    await run('view.toggleChangeHistory');
    expect(doc.state.field(changeHistoryField, false)).toBeUndefined();
    await run('view.toggleChangeHistory');
    expect(doc.state.field(changeHistoryField).modified.size).toBe(0);
    expect(app.menus.getMenu('search/changeHistory')).toBeDefined();
  });

  it('is not shown for a document in the restricted large-file mode', async () => {
    const { app } = await setup('');
    const large = app.docs.add(
      app.docs.createDocument({ text: 'a\nb', largeFile: { mode: 'restricted', size: 1 << 30 } }),
    );
    large.dispatch({ changes: { from: 0, insert: 'x' } });
    expect(large.state.field(changeHistoryField, false)).toBeUndefined();
    expect(large.state.field(changeHistoryField, false)).toBeUndefined();
  });
});

describe('change history whose code arrives after the first edits', () => {
  it('marks the edits made before it came, saved or not, and hears later saves once', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    backend.writeFiles({ '/w/a.txt': 'one\ntwo\nthree\nfour\n' });
    const app = new App(backend, await backend.bootstrap());
    await app.loadConfig();
    const registry = contributionRegistry(app);
    registry.declare(featureDeclarations.bookmarks!, async () => registerBookmarks);
    const doc = (await app.docs.open('/w/a.txt'))!;
    const lineAt = (n: number) => doc.state.doc.line(n);
    doc.dispatch({ changes: { from: lineAt(1).to, insert: '!' } });
    await app.docs.save(doc);
    doc.dispatch({ changes: { from: lineAt(3).to, insert: '?' } });
    expect(doc.state.field(changeHistoryField, false)).toBeUndefined();

    await registry.activate('bookmarks');
    const marks = () =>
      [1, 2, 3, 4].map((n) => lineMark(doc.state.field(changeHistoryField), lineAt(n).from, lineAt(n).to));
    expect(marks()).toEqual(['saved', null, 'unsaved', null]);
    // Edits go on from there, and a save now makes every mark a saved one.
    doc.dispatch({ changes: { from: lineAt(4).to, insert: '.' } });
    expect(marks()).toEqual(['saved', null, 'unsaved', 'unsaved']);
    await app.docs.save(doc);
    expect(marks()).toEqual(['saved', null, 'saved', 'saved']);
  });
});
