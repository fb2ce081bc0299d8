// @vitest-environment jsdom
// The search actions on a real App over the in-memory backend.
import { history, redo, undo } from '@codemirror/commands';
import { EditorSelection, EditorState, StateEffect, Text, type TransactionSpec } from '@codemirror/state';
import { describe, expect, it, vi } from 'vitest';
import type { App } from '../../src/services/app';
import type { Document } from '../../src/services/documents/document';
import {
  bookmarkedLines,
  bookmarkField,
  bookmarkUndo,
  setBookmarkedLines,
} from '../../src/services/editor/bookmark-state';
import { changeHistoryField, changeHistoryUndo, lineMark } from '../../src/features/bookmarks/change-history';
import { registerBookmarks } from '../../src/features/bookmarks/register';
import { findMarkEffect, findMarkField, markedRanges } from '../../src/services/editor/find-marks';
import { prepareChanges } from '../../src/services/editor/changed-ranges';
import { registerSearch } from '../../src/features/search/register';
import { COARSE_CHANGES } from '../../src/features/search/actions';
import type { SearchService } from '../../src/services/search/service';
import { makeMemoryApp } from '../support/frame-app';
import { parseTarget } from '../../src/features/search/GoToDialog';

async function setup(...texts: string[]): Promise<{ app: App; service: SearchService }> {
  const app = await makeMemoryApp();
  app.context.set('hasDocument', () => app.docs.active() !== null);
  const service = registerSearch(app);
  registerBookmarks(app);
  for (const text of texts) app.docs.activate(app.docs.newDocument('main', text));
  return { app, service };
}

const run = (app: App, action: string, query?: Record<string, unknown>) =>
  app.commands.execute('search.execute', { action, ...(query ? { query } : {}) });
const lastNotice = (app: App) => app.notifications.items.get().at(-1)?.message;
const selection = (app: App) => {
  const s = app.docs.active()!.state.selection.main;
  return [s.from, s.to];
};

/** A plain state with the same position-keeping features, for the edit as one change per match. */
const referenceState = (text: string, bookmarks: number[], selection?: EditorSelection) => {
  const state = EditorState.create({
    doc: Text.of(text.split('\n')),
    extensions: [
      EditorState.allowMultipleSelections.of(true),
      history(),
      bookmarkField,
      bookmarkUndo,
      changeHistoryField,
      changeHistoryUndo,
      findMarkField,
    ],
  });
  return state.update({ effects: setBookmarkedLines(state, bookmarks), ...(selection ? { selection } : {}) }).state;
};

const lineMarks = (state: EditorState) => {
  const out: (string | null)[] = [];
  for (let n = 1; n <= state.doc.lines; n++)
    out.push(lineMark(state.field(changeHistoryField), state.doc.line(n).from, state.doc.line(n).to));
  return out;
};

const undoView = (doc: { readonly state: EditorState; dispatch: (tr: TransactionSpec) => void }) => ({
  get state() {
    return doc.state;
  },
  dispatch: (tr: TransactionSpec) => doc.dispatch(tr),
});

/** The document's text, bookmarks, changed-line marks and selection are those of `expected`. */
function expectLike(doc: Document, expected: EditorState): void {
  expect(doc.text).toBe(expected.doc.toString());
  expect(bookmarkedLines(doc.state)).toEqual(bookmarkedLines(expected));
  expect(lineMarks(doc.state)).toEqual(lineMarks(expected));
  expect(doc.state.selection.toJSON()).toEqual(expected.selection.toJSON());
  expect(markedRanges(doc.state)).toEqual(markedRanges(expected));
}

/** Undo gives back the text and its bookmarks, with no changed-line marks. */
function expectUndone(doc: Document, text: string, bookmarks: number[]): void {
  expect(undo(undoView(doc))).toBe(true);
  expect(doc.text).toBe(text);
  expect(bookmarkedLines(doc.state)).toEqual(bookmarks);
  expect(lineMarks(doc.state).every((m) => m === null)).toBe(true);
}

/** Calls `act` once, when Replace All first marks the page busy (its first pause). */
function onFirstPause(act: () => void): () => void {
  let done = false;
  const observer = new MutationObserver(() => {
    if (done || !document.body.classList.contains('vl-busy')) return;
    done = true;
    act();
  });
  observer.observe(document.body, { attributes: true });
  return () => observer.disconnect();
}

describe('search actions', () => {
  it('steps over an empty regex match instead of staying put', async () => {
    const { app } = await setup('ab\ncd');
    const seen: number[] = [];
    for (let i = 0; i < 4; i++) {
      await run(app, 'findNext', { search: '^|$', mode: 'regex' });
      seen.push(selection(app)[0]!);
    }
    expect(seen).toEqual([0, 2, 3, 5]);
  });

  it('repeats the last query, and asks for a text when there is none', async () => {
    const { app } = await setup('x y x');
    await app.commands.execute('search.findNext');
    expect(lastNotice(app)).toBe('Type the text to find first.');
    await run(app, 'findNext', { search: 'x' });
    expect(selection(app)).toEqual([0, 1]);
    await app.commands.execute('search.findNext');
    expect(selection(app)).toEqual([4, 5]);
    await app.commands.execute('search.findNext');
    expect(selection(app)).toEqual([0, 1]);
    expect(lastNotice(app)).toBe(
      'Find: Found the 1st occurrence from the top. The end of the document has been reached.',
    );
    expect(app.settings.get('search.history')).toEqual(['x']);
  });

  it('lists at most 20,000 lines over all documents and counts every match', async () => {
    const big = Array.from({ length: 15_000 }, (_, i) => `line ${i} hit`).join('\n');
    const { app, service } = await setup(big, big);
    await run(app, 'findAllInAll', { search: 'hit' });
    const [set] = service.results.sets.get();
    expect(set!.matches).toBe(30_000);
    expect(set!.truncated).toBe(true);
    expect(set!.files.map((f) => f.hits.length)).toEqual([15_000, 5_000]);
    expect(lastNotice(app)).toBe('Find All: 30000 hits in 2 files');
  });

  it('replaces 20,000 matches on the busy path as one undo step', async () => {
    const text = 'ab '.repeat(20_000);
    const { app } = await setup(text);
    let sawBusy = false;
    const observer = new MutationObserver(() => (sawBusy ||= document.body.classList.contains('vl-busy')));
    observer.observe(document.body, { attributes: true });
    await run(app, 'replaceAll', { search: 'ab', replace: 'c' });
    observer.disconnect();
    expect(sawBusy).toBe(true);
    expect(document.body.classList.contains('vl-busy')).toBe(false);
    const doc = app.docs.active()!;
    expect(doc.text).toBe('c '.repeat(20_000));
    expect(lastNotice(app)).toBe('Replace All: 20000 occurrences were replaced in the entire file.');
    doc.dispatch({});
    const view = { state: doc.state, dispatch: (tr: Parameters<typeof doc.dispatch>[0]) => doc.dispatch(tr) };
    undo(view);
    expect(doc.text).toBe(text);
  });

  it('keeps bookmarks, changed lines, the selection and one undo step when many matches apply as large spans', async () => {
    // Lines with one to three matches and lines without; each replacement adds a line break.
    // Some lines keep a carriage return at their end, as lines of a file with mixed line endings do.
    const lines = Array.from(
      { length: 3000 },
      (_, i) =>
        (i % 4 === 3
          ? `plain ${i}`
          : `k${i} ${Array.from({ length: 1 + (i % 3) }, (_, j) => `a${j}b`).join(' ')} end`) +
        (i % 5 === 0 ? '\r' : ''),
    );
    const text = lines.join('\n');
    expect(text).toContain('\r\n');
    const fine = [...text.matchAll(/a(\d)b/g)].map((m) => ({ from: m.index, to: m.index + 3, insert: `${m[1]}\n` }));
    expect(fine.length).toBeGreaterThan(COARSE_CHANGES);
    const bookmarks = [1, 2, 4, 700, 1501, 2999, 3000];
    const selection = EditorSelection.create(
      [EditorSelection.range(30, 5), EditorSelection.cursor(fine[1500]!.from + 1), EditorSelection.cursor(text.length)],
      1,
    );
    // Find marks around, on and between matches, one ending where a match starts.
    const marks = findMarkEffect.of({
      ranges: [
        { from: 0, to: 8 },
        { from: fine[10]!.from - 1, to: fine[10]!.to + 1 },
        { from: fine[11]!.from, to: fine[11]!.to },
        { from: fine[1200]!.from - 4, to: fine[1200]!.from },
        { from: text.length - 9, to: text.length },
      ],
      purge: false,
      bookmarkLine: false,
    });
    const { app } = await setup(text);
    const doc = app.docs.active()!;
    expect(doc.text).toBe(text);
    doc.dispatch({ effects: [setBookmarkedLines(doc.state, bookmarks), marks], selection });
    expect(markedRanges(doc.state)).toHaveLength(5);

    // The same edit as one change per match, on a plain state with the same marks.
    const expected = referenceState(text, bookmarks, selection)
      .update({ effects: marks })
      .state.update({ changes: fine }).state;
    await run(app, 'replaceAll', { search: 'a(\\d)b', replace: '\\1\\n', mode: 'regex' });
    expect(lastNotice(app)).toBe(`Replace All: ${fine.length} occurrences were replaced in the entire file.`);
    expectLike(doc, expected);
    expectUndone(doc, text, bookmarks);
    const view = undoView(doc);
    expect(redo(view)).toBe(true);
    expect(doc.text).toBe(expected.doc.toString());
    expect(bookmarkedLines(doc.state)).toEqual(bookmarkedLines(expected));
    expect(lineMarks(doc.state)).toEqual(lineMarks(expected));
  });

  it('maps a selection moved while the large spans are prepared through each match, in one undo step', async () => {
    const text = 'ab '.repeat(30_000);
    const bookmarks = [1];
    const { app } = await setup(text);
    const doc = app.docs.active()!;
    // Inside the 1001st match to the start of the 2001st: each end follows its own match.
    const moved = EditorSelection.single(3001, 6000);
    doc.dispatch({
      effects: StateEffect.appendConfig.of(
        prepareChanges.of(function* () {
          yield;
          doc.dispatch({ selection: moved });
        }),
      ),
    });
    doc.dispatch({ effects: setBookmarkedLines(doc.state, bookmarks) });
    const fine = [...text.matchAll(/ab/g)].map((m) => ({ from: m.index, to: m.index + 2, insert: 'c' }));
    const expected = referenceState(text, bookmarks, moved).update({ changes: fine }).state;
    await run(app, 'replaceAll', { search: 'ab', replace: 'c' });
    expect(lastNotice(app)).toBe(`Replace All: ${fine.length} occurrences were replaced in the entire file.`);
    expectLike(doc, expected);
    expectUndone(doc, text, bookmarks);
    expect(undo(undoView(doc))).toBe(false);
  });

  it('replaces each match once when the replacement holds the search text, and undo and redo give the exact texts', async () => {
    const text = 'ab '.repeat(5000) + 'a\r\nb ab\r\n';
    const { app } = await setup(text);
    const doc = app.docs.active()!;
    await run(app, 'replaceAll', { search: 'ab', replace: 'xaby', matchCase: true });
    const replaced = text.replaceAll('ab', 'xaby');
    expect(lastNotice(app)).toBe('Replace All: 5001 occurrences were replaced in the entire file.');
    expect(doc.text).toBe(replaced);
    expectUndone(doc, text, []);
    expect(redo(undoView(doc))).toBe(true);
    expect(doc.text).toBe(replaced);
  });

  it('works a long Replace All out in steps: line breaks, bookmarks, changed lines and one undo step as with one change per match', async () => {
    // More changes than one step handles; some lines end in a carriage return and every
    // replacement brings a CR LF, which the editor reads as one line break.
    const lines = Array.from({ length: 40_000 }, (_, i) =>
      i % 9 === 4 ? `quiet ${i}${i % 5 === 0 ? '\r' : ''}` : `t${i} the x the${i % 5 === 0 ? '\r' : ''}`,
    );
    const text = lines.join('\n');
    const bookmarks = [1, 5, 17_001, 39_999, 40_000];
    const { app } = await setup(text);
    const doc = app.docs.active()!;
    doc.dispatch({ effects: setBookmarkedLines(doc.state, bookmarks), selection: EditorSelection.cursor(100_003) });
    const fine = [...text.matchAll(/the/g)].map((m) => ({ from: m.index, to: m.index + 3, insert: 'A\nB' }));
    expect(fine.length).toBeGreaterThan(65_536);
    const expected = referenceState(text, bookmarks, EditorSelection.single(100_003)).update({ changes: fine }).state;

    await run(app, 'replaceAll', { search: 'the', replace: 'A\\r\\nB', mode: 'extended', matchCase: true });
    expect(lastNotice(app)).toBe(`Replace All: ${fine.length} occurrences were replaced in the entire file.`);
    expectLike(doc, expected);
    expectUndone(doc, text, bookmarks);
    expect(undo(undoView(doc))).toBe(false);
  }, 120_000);

  it('starts over on the new text when the document is edited while Replace All pauses', async () => {
    const text = 'ab '.repeat(30_000) + '\nend';
    const { app } = await setup(text);
    const doc = app.docs.active()!;
    // An edit in the middle that adds two matches and breaks one.
    const stop = onFirstPause(() => doc.dispatch({ changes: { from: 3000, to: 3001, insert: 'ab ab a' } }));
    await run(app, 'replaceAll', { search: 'ab', replace: 'c' });
    stop();
    const edited = text.slice(0, 3000) + 'ab ab a' + text.slice(3001);
    expect(doc.text).toBe(edited.replaceAll('ab', 'c'));
    expect(lastNotice(app)).toBe(
      `Replace All: ${edited.split('ab').length - 1} occurrences were replaced in the entire file.`,
    );
    expect(document.body.classList.contains('vl-busy')).toBe(false);
    // The replacement is one step on top of the edit.
    const view = undoView(doc);
    expect(undo(view)).toBe(true);
    expect(doc.text).toBe(edited);
  });

  it('keeps a selection scope on the text it covered when an edit before it arrives meanwhile', async () => {
    const text = 'ab '.repeat(30_000);
    const { app } = await setup(text);
    const doc = app.docs.active()!;
    doc.dispatch({ selection: EditorSelection.single(300, 90_000 - 300) });
    const stop = onFirstPause(() => doc.dispatch({ changes: { from: 0, to: 0, insert: 'ab ' } }));
    await run(app, 'replaceAll', { search: 'ab', replace: 'c', inSelection: true });
    stop();
    const edited = 'ab ' + text;
    expect(doc.text).toBe(
      edited.slice(0, 303) + edited.slice(303, 90_003 - 300).replaceAll('ab', 'c') + edited.slice(90_003 - 300),
    );
  });

  it('stops without a change when the document closes while Replace All pauses', async () => {
    const text = 'ab '.repeat(30_000);
    const { app } = await setup(text, 'other');
    const [doc, other] = app.docs.ordered();
    app.docs.activate(doc!);
    const stop = onFirstPause(() => void app.docs.closeMany([doc!], true));
    await run(app, 'replaceAll', { search: 'ab', replace: 'c' });
    stop();
    expect(app.docs.get(doc!.id)).toBeUndefined();
    expect(doc!.text).toBe(text);
    expect(other!.text).toBe('other');
    expect(document.body.classList.contains('vl-busy')).toBe(false);
  });

  it('counts the text as it stood when asked, over the blocks the search reads', async () => {
    // Lines across the blocks the search reads (a few hundred KiB), matches at line starts and ends.
    const text = Array.from({ length: 60_000 }, (_, i) => `ab${'x'.repeat(i % 50)} ab ab${i % 3 ? '\r' : ''}`).join(
      '\n',
    );
    const { app } = await setup(text);
    const doc = app.docs.active()!;
    // The actions' code arrives with the first search, as it does once start-up is done.
    await run(app, 'count', { search: 'x' });
    const count = run(app, 'count', { search: 'ab', matchCase: true });
    doc.dispatch({ changes: { from: 0, to: 0, insert: 'ab ab ' } });
    await count;
    expect(lastNotice(app)).toBe(`Count: ${text.split('ab').length - 1} matches`);
  });

  it('changes nothing when every replacement equals its match, yet counts each match', async () => {
    const { app } = await setup('same same');
    await run(app, 'replaceAll', { search: 'same', replace: 'same' });
    expect(lastNotice(app)).toBe('Replace All: 2 occurrences were replaced in the entire file.');
    expect(app.docs.active()!.hasUnsavedEdits()).toBe(false);
  });

  it.each([
    { text: 'hello world', search: 'l', replace: 'l', mode: 'normal', count: 3, after: 'hello world' },
    { text: 'hello world', search: '(\\w)(\\w)', replace: '\\2\\1', mode: 'regex', count: 4, after: 'ehllo owlrd' },
    { text: 'hello world', search: 'o', replace: '0', mode: 'normal', count: 2, after: 'hell0 w0rld' },
    { text: 'hello world', search: 'z', replace: 'y', mode: 'normal', count: 0, after: 'hello world' },
  ])('counts every match replaced: $search -> $replace', async ({ text, search, replace, mode, count, after }) => {
    const { app } = await setup(text);
    await run(app, 'replaceAll', { search, replace, mode, matchCase: true });
    expect(lastNotice(app)).toBe(`Replace All: ${count} occurrences were replaced in the entire file.`);
    expect(app.docs.active()!.text).toBe(after);
  });

  it('replaces in all documents but the read-only ones', async () => {
    const { app } = await setup('a a', 'a', 'b');
    const [first] = app.docs.ordered();
    app.docs.setReadOnly(first!, true);
    await run(app, 'replaceAllInAll', { search: 'a', replace: 'z' });
    expect(app.docs.ordered().map((d) => d.text)).toEqual(['a a', 'z', 'b']);
    expect(lastNotice(app)).toBe(
      'Replace All in All Opened Documents: 1 occurrence replaced in 1 document. 1 read-only document was skipped.',
    );
  });

  it('scopes to the selection and refuses without one', async () => {
    const { app } = await setup('x x x x');
    await run(app, 'count', { search: 'x', inSelection: true });
    expect(lastNotice(app)).toBe('In selection: nothing is selected.');
    app.docs.active()!.dispatch({ selection: { anchor: 2, head: 5 } });
    await run(app, 'count', { search: 'x', inSelection: true });
    expect(lastNotice(app)).toBe('Count: 2 matches');
  });

  it('goes to a line or a clamped offset, and refuses anything else', async () => {
    const { app } = await setup('one\ntwo\nthree');
    expect(await app.commands.execute('search.goToLine', { line: 2.4 })).toBe(true);
    expect(selection(app)).toEqual([4, 4]);
    expect(await app.commands.execute('search.goToLine', { offset: 99 })).toBe(true);
    expect(selection(app)).toEqual([13, 13]);
    expect(await run(app, 'goTo')).toBe(false);
    expect(parseTarget(' 12 ')).toEqual({ value: 12, invalid: false });
    expect(parseTarget('1e3')).toEqual({ value: null, invalid: true });
    expect(parseTarget('  ')).toEqual({ value: null, invalid: false });
  });
});

describe('the Find dialog', () => {
  it('shows with the command that opens it, and at once when opened again', async () => {
    const { app, service } = await setup('one two');
    await app.commands.execute('search.find');
    expect(app.overlays.isShown('search.dialog')).toBe(true);
    service.close();
    expect(app.overlays.isShown('search.dialog')).toBe(false);
    service.open('replace');
    expect(app.overlays.isShown('search.dialog')).toBe(true);
  });

  it('opened by another feature before its code has come, shows once it has', async () => {
    const { app, service } = await setup('one two');
    service.open('find');
    await vi.waitFor(() => expect(app.overlays.isShown('search.dialog')).toBe(true), { timeout: 30_000 });
  });
});
