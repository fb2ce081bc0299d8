// Bookmarks and change marks through edits and undo, on plain editor states.
import { history, isolateHistory, moveLineDown, moveLineUp, redo, undo } from '@codemirror/commands';
import { ChangeSet, EditorSelection, EditorState, type StateCommand, type TransactionSpec } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import {
  bookmarkedLines,
  bookmarkField,
  bookmarkUndo,
  setBookmarkedLines,
} from '../../src/services/editor/bookmark-state';
import {
  changedLineRanges,
  changeHistoryField,
  changeHistoryUndo,
  clearHistoryEffect,
  lineMark,
  prepareChangeHistory,
  savedEffect,
} from '../../src/features/bookmarks/change-history';
import { prepareChanges } from '../../src/services/editor/changed-ranges';

const extensions = [history(), bookmarkField, bookmarkUndo, changeHistoryField, changeHistoryUndo];

function start(text: string, lines: number[] = [], selection?: EditorSelection): EditorState {
  const state = EditorState.create({ doc: text, extensions, selection });
  return state.update({ effects: setBookmarkedLines(state, lines), annotations: isolateHistory.of('full') }).state;
}

const apply = (state: EditorState, spec: TransactionSpec) => state.update(spec).state;

function run(state: EditorState, command: StateCommand): EditorState {
  let next = state;
  command({ state, dispatch: (tr) => void (next = tr.state) });
  return next;
}

function undoAll(state: EditorState): EditorState {
  for (let i = 0; i < 10_000; i++) {
    const next = run(state, undo);
    if (next === state) return state;
    state = next;
  }
  throw new Error('undo did not end');
}

const marks = (state: EditorState) =>
  Array.from({ length: state.doc.lines }, (_, i) => {
    const line = state.doc.line(i + 1);
    return lineMark(state.field(changeHistoryField), line.from, line.to);
  });

// one / two / (empty) / four / five: line starts 0, 4, 8, 9, 14.
const TEXT = 'one\ntwo\n\nfour\nfive';

describe('bookmarks following edits', () => {
  const cases: { name: string; lines: number[]; spec: TransactionSpec; cursor?: number; expected: number[] }[] = [
    {
      name: 'typing at the start of a bookmarked line',
      lines: [2],
      spec: { changes: { from: 4, insert: 'x' } },
      expected: [2],
    },
    {
      name: 'Enter at the start moves it down with the text',
      lines: [2],
      spec: { changes: { from: 4, insert: '\n' } },
      expected: [3],
    },
    {
      name: 'joining it to the previous line keeps it',
      lines: [2],
      spec: { changes: { from: 3, to: 4 } },
      expected: [1],
    },
    {
      name: 'deleting the line with the break after it',
      lines: [2],
      spec: { changes: { from: 4, to: 8 } },
      expected: [],
    },
    {
      name: 'deleting the line with the break before it',
      lines: [2],
      spec: { changes: { from: 3, to: 7 } },
      expected: [],
    },
    { name: 'deleting only its content', lines: [2], spec: { changes: { from: 4, to: 7 } }, expected: [2] },
    {
      name: 'replacing from the line start',
      lines: [2, 4],
      spec: { changes: { from: 4, to: 6, insert: 'X\nY' } },
      expected: [2, 5],
    },
    { name: 'deleting three selected lines', lines: [1, 2, 4], spec: { changes: { from: 0, to: 9 } }, expected: [1] },
    {
      name: 'joining an empty line to the line before',
      lines: [3],
      spec: { changes: { from: 7, to: 8 }, userEvent: 'delete' },
      expected: [2],
    },
    {
      name: 'deleting an empty line with its break',
      lines: [3],
      spec: { changes: { from: 8, to: 9 }, userEvent: 'delete' },
      expected: [],
    },
    {
      name: 'delete.line on an empty line inside the selection',
      lines: [3],
      cursor: 8,
      spec: { changes: { from: 8, to: 9 }, userEvent: 'delete.line' },
      expected: [],
    },
    {
      name: 'delete.line on an empty line outside the selection',
      lines: [3],
      cursor: 0,
      spec: { changes: { from: 8, to: 9 }, userEvent: 'delete.line' },
      expected: [3],
    },
    {
      name: 'a reload keeps line numbers',
      lines: [2, 5],
      spec: { changes: { from: 0, to: TEXT.length, insert: 'a\nb\nc' }, userEvent: 'reload' },
      expected: [2],
    },
    {
      name: 'text inserted before the line',
      lines: [4],
      spec: { changes: { from: 0, insert: 'new\nlines\n' } },
      expected: [6],
    },
  ];

  it.each(cases)('$name, and one undo brings them back', ({ lines, spec, cursor, expected }) => {
    const before = start(TEXT, lines, EditorSelection.single(cursor ?? 0));
    const after = apply(before, { ...spec, annotations: isolateHistory.of('full') });
    expect(bookmarkedLines(after)).toEqual(expected);
    const undone = run(after, undo);
    expect(undone.doc.toString()).toBe(TEXT);
    expect(bookmarkedLines(undone)).toEqual(lines);
    expect(bookmarkedLines(run(undone, redo))).toEqual(expected);
  });

  it('many changed ranges in one transaction give what the same edits give one at a time', () => {
    const text = Array.from({ length: 60 }, (_, i) => (i % 7 === 3 ? '' : `line ${i + 1}`)).join('\n');
    const lines = [1, 4, 5, 9, 10, 11, 20, 31, 32, 45, 60];
    const base = start(text, lines);
    // Every third line: odd ones get text at their start, even ones are deleted with the break after.
    const edits = Array.from({ length: 20 }, (_, k) => base.doc.line(k * 3 + 1)).map((line, k) =>
      k % 2 === 0 ? { from: line.from, insert: 'ab\n' } : { from: line.from, to: line.to + 1 },
    );
    const batch = apply(base, { changes: edits });
    let single = base;
    for (const edit of [...edits].reverse()) single = apply(single, { changes: edit });
    expect(batch.doc.toString()).toBe(single.doc.toString());
    expect(bookmarkedLines(batch)).toEqual(bookmarkedLines(single));
    expect(bookmarkedLines(run(batch, undo))).toEqual(lines);
    expect(marks(run(batch, undo)).every((m) => m === null)).toBe(true);
  });

  it('random edits, then undo of all of them, give the starting bookmarks and no change marks', () => {
    let seed = 20;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const pieces = ['', 'a', 'xyz', '\n', 'p\nq', '\n\n', 'word '];
    for (let round = 0; round < 40; round++) {
      const text = Array.from({ length: 12 + random(20) }, () =>
        random(4) === 0 ? '' : 'w'.repeat(1 + random(6)),
      ).join('\n');
      const lines = Array.from({ length: text.split('\n').length }, (_, i) => i + 1).filter(() => random(3) === 0);
      const initial = start(text, lines);
      let state = initial;
      for (let step = 0; step < 25; step++) {
        const count = random(5) === 0 ? 18 + random(6) : 1 + random(3);
        const changes = [];
        let at = 0;
        for (let c = 0; c < count && at <= state.doc.length; c++) {
          const from = Math.min(state.doc.length, at + random(6));
          const to = Math.min(state.doc.length, from + (random(2) ? random(8) : 0));
          changes.push({ from, to, insert: pieces[random(pieces.length)]! });
          at = to + 1;
        }
        const userEvent = ['input.type', 'delete', 'delete.line', 'input.paste'][random(4)]!;
        state = apply(state, { changes, userEvent, annotations: random(2) ? isolateHistory.of('full') : [] });
      }
      const undone = undoAll(state);
      expect(undone.doc.toString()).toBe(text);
      expect(bookmarkedLines(undone)).toEqual(lines);
      expect(changedLineRanges(undone.field(changeHistoryField), undone.doc)).toEqual([]);
    }
  });
});

describe('change history', () => {
  const text = 'alpha\nbeta\ngamma\ndelta\nepsilon';
  const line = (state: EditorState, n: number) => state.doc.line(n);

  it('typing a character and deleting it again leaves no mark', () => {
    let state = start(text);
    state = apply(state, { changes: { from: line(state, 3).to, insert: 'x' } });
    expect(marks(state)).toEqual([null, null, 'unsaved', null, null]);
    state = apply(state, { changes: { from: line(state, 3).to - 1, to: line(state, 3).to } });
    expect(marks(state)).toEqual([null, null, null, null, null]);
  });

  it('deleting a line marks the next one, and typing the line back clears the mark', () => {
    let state = start(text);
    state = apply(state, { changes: { from: line(state, 2).from, to: line(state, 3).from } });
    expect(state.doc.toString()).toBe('alpha\ngamma\ndelta\nepsilon');
    expect(marks(state)).toEqual([null, 'unsaved', null, null]);
    for (const ch of 'beta\n')
      state = apply(state, { changes: { from: line(state, 2).from + 'beta\n'.indexOf(ch), insert: ch } });
    expect(state.doc.toString()).toBe(text);
    expect(marks(state)).toEqual([null, null, null, null, null]);
  });

  it('deleting the last line marks the line before it', () => {
    let state = start(text);
    state = apply(state, { changes: { from: line(state, 4).to, to: state.doc.length } });
    expect(marks(state)).toEqual([null, null, null, 'unsaved']);
  });

  it('a save turns marks green; a later edit makes only its line orange; undo past the save compares with the saved text', () => {
    let state = start(text);
    state = apply(state, { changes: { from: line(state, 2).to, insert: '!' }, annotations: isolateHistory.of('full') });
    state = apply(state, { effects: savedEffect.of(null) });
    expect(marks(state)).toEqual([null, 'saved', null, null, null]);
    state = apply(state, { changes: { from: line(state, 4).to, insert: '?' }, annotations: isolateHistory.of('full') });
    expect(marks(state)).toEqual([null, 'saved', null, 'unsaved', null]);
    state = run(state, undo);
    expect(marks(state)).toEqual([null, 'saved', null, null, null]);
    state = run(state, undo);
    expect(state.doc.toString()).toBe(text);
    // The text now differs from the saved one on line 2.
    expect(marks(state)).toEqual([null, 'unsaved', null, null, null]);
  });

  it('moving a line down and back up leaves no mark', () => {
    let state = start(text, [], EditorSelection.single(7));
    state = run(state, moveLineDown);
    expect(state.doc.toString()).toBe('alpha\ngamma\nbeta\ndelta\nepsilon');
    expect(marks(state)).not.toEqual([null, null, null, null, null]);
    state = run(state, moveLineUp);
    expect(state.doc.toString()).toBe(text);
    expect(marks(state)).toEqual([null, null, null, null, null]);
  });

  it('undo restores the marks exactly; clear and reload start afresh', () => {
    let state = start(text);
    state = apply(state, { changes: { from: 0, insert: 'A' }, annotations: isolateHistory.of('full') });
    const first = state.field(changeHistoryField).modified;
    state = apply(state, {
      changes: { from: line(state, 5).from, insert: 'E' },
      annotations: isolateHistory.of('full'),
    });
    state = run(state, undo);
    expect(state.field(changeHistoryField).modified).toBe(first);
    expect(marks(apply(state, { effects: clearHistoryEffect.of(null) }))).toEqual([null, null, null, null, null]);
    const reloaded = apply(state, { changes: { from: 0, to: state.doc.length, insert: 'other' }, userEvent: 'reload' });
    expect(marks(reloaded)).toEqual([null]);
  });

  it('an edit far from an earlier mark is diffed on its own', () => {
    let state = start(Array.from({ length: 40 }, (_, i) => `l${i + 1}`).join('\n'));
    state = apply(state, { changes: { from: line(state, 2).to, insert: 'x' } });
    state = apply(state, { changes: { from: line(state, 30).to, insert: 'y' } });
    expect(changedLineRanges(state.field(changeHistoryField), state.doc)).toEqual([
      { from: line(state, 2).from, to: line(state, 2).to },
      { from: line(state, 30).from, to: line(state, 30).to },
    ]);
  });

  it('many one-line changes on a text without marks mark each line as the same edits one at a time', () => {
    // Runs of changed lines longer than one range holds, a line longer than one range's
    // characters, lines whose changes give back their own text, insertions at line starts.
    const text = Array.from({ length: 240 }, (_, i) =>
      i % 50 === 7 ? 'ab-ba' : i % 37 === 5 ? 'quiet' : i === 120 ? `ab${'y'.repeat(9000)}ab` : `ab ${i} ab`,
    ).join('\n');
    const base = start(text);
    const edits: { from: number; to?: number; insert: string }[] = [];
    for (let n = 1; n <= base.doc.lines; n++) {
      const line = base.doc.line(n);
      if (line.text === 'ab-ba')
        edits.push({ from: line.from, to: line.from + 2, insert: 'a' }, { from: line.from + 2, insert: 'b' });
      else {
        if (n % 10 === 3) edits.push({ from: line.from, insert: '>' });
        for (const m of line.text.matchAll(/ab/g))
          if (m.index !== 0 || n % 10 !== 3)
            edits.push({ from: line.from + m.index, to: line.from + m.index + 2, insert: 'X' });
      }
    }
    const batch = apply(base, { changes: edits });
    let single = base;
    for (const edit of [...edits].reverse()) single = apply(single, { changes: edit });
    expect(batch.doc.toString()).toBe(single.doc.toString());
    const expected = marks(single);
    const changedLines = expected.flatMap((m, i) => (m === null ? [] : [i + 1]));
    expect(changedLines.length).toBeGreaterThan(200);
    expect(marks(batch)).toEqual(expected);
    // Runs of lines are few ranges, yet each line is a change of its own to step through.
    expect(batch.field(changeHistoryField).modified.size).toBeLessThan(changedLines.length / 10);
    expect(changedLineRanges(batch.field(changeHistoryField), batch.doc)).toEqual(
      changedLines.map((n) => ({ from: line(batch, n).from, to: line(batch, n).to })),
    );

    // A line in the middle of a run typed back to its former text loses its mark alone.
    const back = (state: EditorState) =>
      apply(state, { changes: { from: line(state, 30).from, to: line(state, 30).to, insert: 'ab 29 ab' } });
    expect(marks(back(batch))).toEqual(marks(back(single)));
    expect(marks(back(batch))[29]).toBeNull();
    expect(marks(back(batch))[28]).toBe('unsaved');

    const undone = run(batch, undo);
    expect(undone.doc.toString()).toBe(text);
    expect(marks(undone).every((m) => m === null)).toBe(true);
    expect(marks(run(undone, redo))).toEqual(expected);
  });

  it('many one-line changes on a text with marks mark each line as the same edits one at a time', () => {
    const text = Array.from({ length: 300 }, (_, i) => (i % 41 === 9 ? 'quiet' : `ab ${i} ab`)).join('\n');
    let base = start(text);
    // Marks of every kind before the batch: one line typed on, a block of two lines replaced by
    // two others in one edit, and runs of many lines from a first batch.
    base = apply(base, { changes: { from: line(base, 5).to, insert: '!' }, annotations: isolateHistory.of('full') });
    base = apply(base, {
      changes: { from: line(base, 200).from, to: line(base, 201).to, insert: 'new 199\nnew 200' },
      annotations: isolateHistory.of('full'),
    });
    const everyAb = (state: EditorState, lines: (n: number) => boolean, insert: string) => {
      const edits: { from: number; to: number; insert: string }[] = [];
      for (let n = 1; n <= state.doc.lines; n++) {
        if (!lines(n)) continue;
        const at = line(state, n);
        for (const m of at.text.matchAll(/ab/g))
          edits.push({ from: at.from + m.index, to: at.from + m.index + 2, insert });
      }
      return edits;
    };
    base = apply(base, {
      changes: everyAb(base, (n) => n % 3 !== 0 && n < 150, 'X'),
      annotations: isolateHistory.of('full'),
    });
    const before = marks(base);
    expect(before.filter((m) => m !== null).length).toBeGreaterThan(90);

    // The batch: part of the first batch's lines turned back (their marks go), others changed
    // again (they keep their first former text), lines without marks changed (the typed-on
    // line and lines after 150), the two-line block left alone.
    const back = (state: EditorState) => {
      const edits: { from: number; to: number; insert: string }[] = [];
      for (let n = 1; n < 150; n++) {
        const at = line(state, n);
        for (const m of at.text.matchAll(/X/g))
          edits.push({ from: at.from + m.index, to: at.from + m.index + 1, insert: n % 5 === 0 ? 'Y' : 'ab' });
      }
      return edits;
    };
    const edits = [...back(base), ...everyAb(base, (n) => n === 5 || (n > 150 && n % 4 === 0), 'Z')].sort(
      (x, y) => x.from - y.from,
    );
    const batch = apply(base, { changes: edits });
    let single = base;
    for (const edit of [...edits].reverse()) single = apply(single, { changes: edit });
    expect(batch.doc.toString()).toBe(single.doc.toString());
    const expected = marks(single);
    expect(marks(batch)).toEqual(expected);
    // Worked out in one pass: every range a run of lines, but the block no change reached.
    const ranges: { lines: number; eachLine: boolean }[] = [];
    for (let cursor = batch.field(changeHistoryField).modified.iter(); cursor.value; cursor.next())
      ranges.push({
        lines: batch.doc.lineAt(cursor.to).number - batch.doc.lineAt(cursor.from).number + 1,
        eachLine: cursor.value.eachLine,
      });
    expect(ranges.filter((r) => !r.eachLine)).toEqual([{ lines: 2, eachLine: false }]);
    // A line changed again still compares with its first former text.
    const typeBack = (state: EditorState) =>
      apply(state, { changes: { from: line(state, 20).from, to: line(state, 20).to, insert: 'ab 19 ab' } });
    expect(expected[19]).toBe('unsaved');
    expect(marks(typeBack(batch))[19]).toBeNull();
    expect(marks(typeBack(batch))).toEqual(marks(typeBack(single)));
    expect(marks(run(batch, undo))).toEqual(before);
    expect(marks(run(run(batch, undo), redo))).toEqual(expected);

    // A batch reaching the two-line block is worked out the general way, with the same result.
    const block = [...edits, { from: line(base, 200).from, to: line(base, 200).from + 3, insert: 'old' }].sort(
      (x, y) => x.from - y.from,
    );
    let blockSingle = base;
    for (const edit of [...block].reverse()) blockSingle = apply(blockSingle, { changes: edit });
    expect(marks(apply(base, { changes: block }))).toEqual(marks(blockSingle));
  });

  it('marks worked out ahead for a change set serve only the state they were worked out from', () => {
    const many = Array.from({ length: 200 }, (_, i) => `l${i} a`).join('\n');
    let state = EditorState.create({ doc: many, extensions: [extensions, prepareChangeHistory] });
    state = apply(state, { changes: { from: line(state, 2).to, insert: '?' }, annotations: isolateHistory.of('full') });
    const list = Array.from({ length: 100 }, (_, i) => ({ from: line(state, 2 * i + 1).to, insert: '!' }));
    const changes = ChangeSet.of(list, state.doc.length);
    const tr = state.update({ changes });
    for (const prepare of state.facet(prepareChanges)) for (const _ of prepare(tr));
    // The same change set from the same state, after a save, and after the marks were cleared;
    // the reference is an equal change set that nothing was worked out for.
    for (const base of [
      state,
      apply(state, { effects: savedEffect.of(null) }),
      apply(state, { effects: clearHistoryEffect.of(null) }),
    ]) {
      const expected = marks(apply(base, { changes: ChangeSet.of(list, base.doc.length) }));
      expect(expected.filter((m) => m !== null).length).toBeGreaterThanOrEqual(100);
      expect(marks(apply(base, { changes }))).toEqual(expected);
    }
  });
});

describe('change history of a whole-document replacement', () => {
  // Longer than a span the diff compares line by line, so the marks come from trimming equal lines.
  const numbered = (count: number) => Array.from({ length: count }, (_, i) => `line ${i + 1} ${'-'.repeat(40)}`);
  // Fewer lines than are compared at each end.
  const lines = numbered(1500);
  const marked = (state: EditorState) => {
    const out: { from: number; to: number; former: string | null }[] = [];
    for (let c = state.field(changeHistoryField).modified.iter(); c.value; c.next())
      out.push({ from: state.doc.lineAt(c.from).number, to: state.doc.lineAt(c.to).number, former: c.value.former });
    return out;
  };
  const replaceAll = (state: EditorState, next: string[]) =>
    apply(state, { changes: { from: 0, to: state.doc.length, insert: next.join('\n') } });
  const changed = (from: number, to: number, insert: string[]) => [
    ...lines.slice(0, from - 1),
    ...insert,
    ...lines.slice(to),
  ];

  it.each([
    { name: 'a block changed in the middle', from: 1201, to: 1210, insert: ['x', 'y'] },
    { name: 'lines inserted', from: 700, to: 699, insert: ['new a', 'new b'] },
    { name: 'the first line changed', from: 1, to: 1, insert: ['first'] },
    { name: 'the last lines changed', from: 1499, to: 1500, insert: ['end'] },
  ])('$name: one mark over the changed lines, remembering the old ones', ({ from, to, insert }) => {
    const state = replaceAll(start(lines.join('\n')), changed(from, to, insert));
    const removed = lines.slice(from - 1, to);
    // Pure insertions mark the inserted lines and remember nothing.
    expect(marked(state)).toEqual([
      { from, to: from + insert.length - 1, former: removed.length ? removed.join('\n') : null },
    ]);
  });

  it('beyond the lines compared at each end, the rest is one mark', () => {
    const long = numbered(5000);
    const next = long.map((l, i) => (i === 0 || i === 4999 ? `${l}!` : l));
    expect(marked(replaceAll(start(long.join('\n')), next))).toEqual([{ from: 1, to: 5000, former: long.join('\n') }]);
    const tail = long.map((l, i) => (i < 4000 ? l : `${l}!`));
    expect(marked(replaceAll(start(long.join('\n')), tail))).toEqual([
      { from: 2001, to: 5000, former: long.slice(2000).join('\n') },
    ]);
  });

  it('an earlier mark inside keeps its former line; undo and redo give the marks back', () => {
    let state = start(lines.join('\n'));
    state = apply(state, {
      changes: { from: line(state, 5).to, insert: '?' },
      annotations: isolateHistory.of('full'),
    });
    const typed = marked(state);
    const next = changed(1201, 1201, ['x']).map((l, i) => (i === 4 ? `${l}?` : l));
    state = apply(state, {
      changes: { from: 0, to: state.doc.length, insert: next.join('\n') },
      annotations: isolateHistory.of('full'),
    });
    const replaced = marked(state);
    expect(replaced).toEqual([{ from: 5, to: 1201, former: lines.slice(4, 1201).join('\n') }]);
    state = run(state, undo);
    expect(marked(state)).toEqual(typed);
    state = run(state, redo);
    expect(marked(state)).toEqual(replaced);
  });

  it('later edits inside the mark of a replaced document still compare with its first text', () => {
    const long = numbered(5000);
    const ended = long.map((l) => `${l}!`);
    let state = replaceAll(start(long.join('\n')), ended);
    const whole = [{ from: 1, to: 5000, former: long.join('\n') }];
    expect(marked(state)).toEqual(whole);
    // One change to step to, not one for each line.
    expect(changedLineRanges(state.field(changeHistoryField), state.doc)).toEqual([{ from: 0, to: state.doc.length }]);
    // Typing in the middle, and a block of lines replaced by fewer: the mark keeps the first text.
    state = apply(state, { changes: { from: line(state, 2500).from, insert: 'typed ' } });
    expect(marked(state)).toEqual(whole);
    state = apply(state, { changes: { from: line(state, 10).from, to: line(state, 20).to, insert: 'a\nb' } });
    expect(marked(state)).toEqual([{ ...whole[0], to: 4991 }]);
    // The first and last lines typed back to what they were before the replacement lose their marks.
    state = apply(state, {
      changes: [
        { from: 0, to: line(state, 1).to, insert: long[0]! },
        { from: line(state, 4991).from, to: state.doc.length, insert: long[4999]! },
      ],
      annotations: isolateHistory.of('full'),
    });
    const typedBack = [{ from: 2, to: 4990, former: long.slice(1, 4999).join('\n') }];
    expect(marked(state)).toEqual(typedBack);
    expect(marked(run(state, undo))).toEqual([{ ...whole[0], to: 4991 }]);
    // A second replacement compares with the first text: the first hundred lines come back unmarked.
    state = apply(state, {
      changes: { from: 0, to: state.doc.length, insert: long.slice(0, 100).join('\n') },
      annotations: isolateHistory.of('full'),
    });
    expect(marked(state)).toEqual([{ from: 100, to: 100, former: long.slice(99).join('\n') }]);
    expect(marked(run(state, undo))).toEqual(typedBack);
  });

  it('a replaced long line keeps its former line through a batch of edits on it', () => {
    // Too long to diff: the unchanged first line is trimmed off and the second one remembered.
    const before = 'a'.repeat(70_000);
    let state = replaceAll(start(`keep\n${before}`), ['keep', 'b'.repeat(70_000)]);
    expect(marked(state)).toEqual([{ from: 2, to: 2, former: before }]);
    const at = line(state, 2).from;
    state = apply(state, {
      changes: Array.from({ length: 40 }, (_, i) => ({ from: at + i * 1000, to: at + i * 1000 + 1, insert: 'c' })),
    });
    expect(marked(state)).toEqual([{ from: 2, to: 2, former: before }]);
    expect(marks(state)).toEqual([null, 'unsaved']);
  });

  function line(state: EditorState, n: number) {
    return state.doc.line(n);
  }
});
