// The pieces behind the bookmark and style commands, on plain editor states.
import { history, undo } from '@codemirror/commands';
import { EditorSelection, EditorState, type StateCommand } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { findMarkEffect, findMarkField, rangesOf } from '../../src/services/editor/find-marks';
import {
  addBookmarksEffect,
  bookmarkedLines,
  bookmarkField,
  bookmarksOf,
  bookmarkUndo,
  findMarkBookmarks,
  normalisePositions,
  setBookmarkedLines,
  toggleBookmarkEffect,
} from '../../src/services/editor/bookmark-state';
import { lineBreakOf } from '../../src/services/documents/format';
import { bookmarkedText, pasteToLinesSpec, removeLinesSpec } from '../../src/features/bookmarks/line-commands';
import { addStyleEffect, clearStyleEffect, markStyleField } from '../../src/features/bookmarks/mark-styles';
import { diffLines, spanMarks } from '../../src/features/bookmarks/span-diff';
import { findOccurrences, styleToken } from '../../src/features/bookmarks/style-search';

const extensions = [history(), bookmarkField, bookmarkUndo, findMarkField, findMarkBookmarks, markStyleField];

function start(text: string, lines: number[] = [], selection?: EditorSelection): EditorState {
  const state = EditorState.create({ doc: text, extensions, selection });
  return state.update({ effects: setBookmarkedLines(state, lines) }).state;
}

function run(state: EditorState, command: StateCommand): EditorState {
  let next = state;
  command({ state, dispatch: (tr) => void (next = tr.state) });
  return next;
}

describe('bookmark effects', () => {
  it('normalises positions to sorted unique line starts and ignores non-numbers', () => {
    const state = start('ab\ncd\nef');
    expect(normalisePositions([7.4, 'x', Number.NaN, 4, -3, 99, 3], state.doc)).toEqual([0, 3, 6]);
  });

  it.each([
    { line: 0, expected: [1] },
    { line: 2, expected: [2] },
    { line: 99, expected: [3] },
  ])('toggling line $line', ({ line, expected }) => {
    const state = start('ab\ncd\nef');
    const on = state.update({ effects: toggleBookmarkEffect(state, line) }).state;
    expect(bookmarkedLines(on)).toEqual(expected);
    expect(bookmarkedLines(on.update({ effects: toggleBookmarkEffect(on, line) }).state)).toEqual([]);
  });

  it('adding more than 32 positions merges them with the present ones', () => {
    const text = Array.from({ length: 100 }, (_, i) => `l${i}`).join('\n');
    const state = start(text, [2, 50]);
    const starts = Array.from({ length: 40 }, (_, i) => state.doc.line(40 + i).from);
    const next = state.update({ effects: addBookmarksEffect.of(starts) }).state;
    expect(bookmarkedLines(next)).toEqual([2, ...Array.from({ length: 40 }, (_, i) => 40 + i)]);
  });

  it('the find mark effect with bookmarkLine bookmarks the lines of its ranges, purging first when asked', () => {
    const state = start('one two\nthree\nfour two', [2]);
    const ranges = [
      { from: 4, to: 7 },
      { from: 19, to: 22 },
    ];
    const kept = state.update({ effects: findMarkEffect.of({ ranges, purge: false, bookmarkLine: true }) }).state;
    expect(bookmarkedLines(kept)).toEqual([1, 2, 3]);
    expect(rangesOf(kept.field(findMarkField))).toEqual(ranges);
    const purged = kept.update({
      effects: findMarkEffect.of({ ranges: [{ from: 8, to: 13 }], purge: true, bookmarkLine: true }),
    }).state;
    expect(bookmarkedLines(purged)).toEqual([2]);
    expect(rangesOf(purged.field(findMarkField))).toEqual([{ from: 8, to: 13 }]);
    const marksOnly = state.update({ effects: findMarkEffect.of({ ranges, purge: false, bookmarkLine: false }) }).state;
    expect(bookmarkedLines(marksOnly)).toEqual([2]);
  });
});

describe('bookmarked lines', () => {
  it.each([
    { eol: 'crlf' as const, eolPreserved: false, expected: 'b\r\nd' },
    { eol: 'cr' as const, eolPreserved: false, expected: 'b\rd' },
    { eol: 'crlf' as const, eolPreserved: true, expected: 'b\nd' },
  ])(
    'their text uses the line break of a $eol document (preserved: $eolPreserved)',
    ({ eol, eolPreserved, expected }) => {
      expect(bookmarkedText(start('a\nb\nc\nd', [2, 4]), lineBreakOf({ eol, eolPreserved }))).toBe(expected);
      expect(bookmarkedText(start('a\nb\nc\nd', [2, 3]), '\n')).toBe('b\nc\n');
    },
  );

  it.each([
    { name: 'runs in the middle', lines: [2, 3, 5], expected: 'one\nfour\nsix', kept: [1] },
    {
      name: 'a run at the last line eats the break before it',
      lines: [5, 6],
      expected: 'one\ntwo\nthree\nfour',
      kept: [1],
    },
    { name: 'every line', lines: [1, 2, 3, 4, 5, 6], expected: '', kept: [] },
  ])('removing lines: $name', ({ lines, expected, kept }) => {
    const state = start('one\ntwo\nthree\nfour\nfive\nsix', [1, ...lines]);
    const removal = removeLinesSpec(state, lines, 'delete.bookmarked')!;
    const next = state.update(removal.spec).state;
    expect(removal.count).toBe(lines.length);
    expect(next.doc.toString()).toBe(expected);
    expect(bookmarkedLines(next)).toEqual(kept);
    const undone = run(next, undo);
    expect(undone.doc.toString()).toBe('one\ntwo\nthree\nfour\nfive\nsix');
    expect(bookmarkedLines(undone)).toEqual([...new Set([1, ...lines])]);
  });

  it('removing the last line takes the whole CR LF break before it', () => {
    const base = EditorState.create({ doc: 'a\r\nb', extensions: [extensions, EditorState.lineSeparator.of('\n')] });
    const state = base.update({ effects: setBookmarkedLines(base, [2]) }).state;
    expect(state.update(removeLinesSpec(state, [2], 'delete.bookmarked')!.spec).state.doc.toString()).toBe('a');
  });

  it('pasting replaces the content of every bookmarked line and keeps the bookmarks there', () => {
    const state = start('one\ntwo\nthree\nfour', [2, 4]);
    const next = state.update(pasteToLinesSpec(state, 'X\r\nY\r\n')).state;
    expect(next.doc.toString()).toBe('one\nX\nY\nthree\nX\nY');
    expect(bookmarkedLines(next)).toEqual([2, 5]);
    expect(bookmarkedLines(run(next, undo))).toEqual([2, 4]);
    expect(state.update(pasteToLinesSpec(state, '')).state.doc.toString()).toBe('one\n\nthree\n');
  });
});

describe('mark styles', () => {
  it('follow edits with nothing typed at their edges styled, and drop when emptied', () => {
    let state = start('alpha beta gamma');
    state = state.update({
      effects: addStyleEffect.of({
        style: 2,
        ranges: [
          { from: 6, to: 10 },
          { from: 0, to: 5 },
        ],
      }),
    }).state;
    state = state.update({
      changes: [
        { from: 6, insert: '[' },
        { from: 10, insert: ']' },
        { from: 0, to: 5 },
      ],
    }).state;
    expect(rangesOf(state.field(markStyleField)[1]!)).toEqual([{ from: 2, to: 6 }]);
    state = state.update({ effects: clearStyleEffect.of({ style: 'all' }) }).state;
    expect(state.field(markStyleField).every((set) => set.size === 0)).toBe(true);
  });

  it('many changed ranges map the styled ranges in one pass with the same result', () => {
    const text = 'word '.repeat(40);
    const base = start(text);
    const ranges = Array.from({ length: 40 }, (_, i) => ({ from: i * 5, to: i * 5 + 4 }));
    const styled = base.update({ effects: addStyleEffect.of({ style: 1, ranges }) }).state;
    const changes = Array.from({ length: 30 }, (_, i) => ({ from: i * 5 + 4, insert: 'x' }));
    const tr = styled.update({ changes });
    const mapped = rangesOf(tr.state.field(markStyleField)[0]!);
    expect(mapped).toEqual(rangesOf(styled.field(markStyleField)[0]!.map(tr.changes)));
    expect(mapped[0]).toEqual({ from: 0, to: 4 });
    expect(mapped[39]).toEqual({ from: 225, to: 229 });
  });

  it('the token is the selection, else the word at the cursor', () => {
    expect(styleToken(start('foo bar', [], EditorSelection.single(1, 6)))).toEqual({
      from: 1,
      to: 6,
      text: 'oo ba',
      wholeWord: false,
    });
    expect(styleToken(start('foo bar', [], EditorSelection.single(5)))).toEqual({
      from: 4,
      to: 7,
      text: 'bar',
      wholeWord: true,
    });
    expect(styleToken(start('foo  bar', [], EditorSelection.single(4)))).toBeNull();
  });

  it.each([
    {
      matchCase: false,
      wholeWord: true,
      expected: [
        [0, 3],
        [14, 17],
      ],
    },
    { matchCase: true, wholeWord: true, expected: [[0, 3]] },
    {
      matchCase: false,
      wholeWord: false,
      expected: [
        [0, 3],
        [4, 7],
        [14, 17],
      ],
    },
  ])('occurrences with matchCase $matchCase and wholeWord $wholeWord', ({ matchCase, wholeWord, expected }) => {
    const state = start('Foo foobar 😀 FOO😀');
    expect(findOccurrences(state, 'Foo', matchCase, wholeWord).map((r) => [r.from, r.to])).toEqual(expected);
  });
});

describe('line diff of a span', () => {
  it.each([
    { old: ['a', 'b', 'c'], new: ['a', 'c'], hunks: [{ a0: 1, a1: 2, b0: 1, b1: 1 }] },
    { old: ['a', 'c'], new: ['a', 'b', 'c'], hunks: [{ a0: 1, a1: 1, b0: 1, b1: 2 }] },
    {
      old: ['a', 'x', 'c', 'y'],
      new: ['a', 'c', 'z', 'y'],
      hunks: [
        { a0: 1, a1: 2, b0: 1, b1: 1 },
        { a0: 3, a1: 3, b0: 2, b1: 3 },
      ],
    },
    { old: ['same'], new: ['same'], hunks: [] },
  ])('hunks of $old -> $new', ({ old, new: next, hunks }) => {
    expect(diffLines(old, next)).toEqual(hunks);
  });

  it('gives up above 250,000 cells and falls back to one trimmed mark', () => {
    const old = Array.from({ length: 600 }, (_, i) => `o${i}`);
    const next = Array.from({ length: 600 }, (_, i) => `n${i}`);
    expect(diffLines(['keep', ...old], ['keep', ...next])).toBeNull();
    const marks = spanMarks(['keep', ...old, 'end'], ['keep', ...next, 'end'], true);
    expect(marks.map((m) => ({ ...m, former: m.former?.toString() }))).toEqual([
      { b0: 1, b1: 601, former: old.join('\n') },
    ]);
  });

  it('a deletion marks the following line, or the previous one at the end', () => {
    expect(spanMarks(['a', 'b', 'c'], ['a', 'c'], true)).toEqual([{ b0: 1, b1: 2, former: 'b\nc' }]);
    expect(spanMarks(['a', 'b'], ['a'], true)).toEqual([{ b0: 0, b1: 1, former: 'a\nb' }]);
    expect(spanMarks(null, ['new'], true)).toEqual([{ b0: 0, b1: 1, former: null }]);
  });
});

it('bookmarks of a state are shared while nothing changes', () => {
  const state = start('a\nb', [1]);
  expect(bookmarksOf(state.update({ selection: { anchor: 1 } }).state)).toBe(bookmarksOf(state));
});
