// Recomputing an open compare after edits: the line index spliced per edit and the hunks found
// again only around the edited lines must give what a compare built from scratch gives.
import { Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { lineDiff } from '../../src/base/line-diff';
import type { CompareBackend } from '../../src/backend/types';
import { CompareModel } from '../../src/features/compare/model/compare-model';
import { rediffAround } from '../../src/features/compare/model/engine';
import { IGNORED, LineIndex } from '../../src/features/compare/model/line-index';
import type { CompareOptions, CompareResult } from '../../src/features/compare/model/types';

const pageOnly: CompareBackend = { diffLines: () => Promise.reject(new Error('the back end was called')) };
const PLAIN: CompareOptions = { ignoreSpaces: 'none', ignoreCase: false, ignoreEmptyLines: false, detectMoves: true };

/** Source-like lines: mostly unique, with the blank and brace lines real code repeats. */
function sourceLines(count: number, seed: number): string[] {
  let state = seed;
  const next = (n: number) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) % n;
  };
  return Array.from({ length: count }, (_, i) => {
    const roll = next(10);
    if (roll === 0) return '';
    if (roll === 1) return '  }';
    return `${'  '.repeat(next(3))}value${next(50)} = item${i} + ${next(1000)};`;
  });
}

/** A pair a few percent apart, as a compare usually starts. */
function startingPair(): [string, string] {
  const left = sourceLines(3000, 11);
  const right = left.filter((_, i) => i % 97 !== 5).map((line, i) => (i % 89 === 3 ? `${line} // changed` : line));
  right.splice(1500, 0, 'inserted one', 'inserted two');
  return [left.join('\n') + '\n', right.join('\n')];
}

interface Edit {
  name: string;
  side: 0 | 1;
  /** Where the edit starts, as a share of the text. */
  at: number;
  /** Characters taken out from there. */
  remove: number;
  insert: string;
}

// In order, on the same pair: each edit starts from the texts the ones before left.
const EDITS: Edit[] = [
  { name: 'a character typed mid-line', side: 1, at: 0.5, remove: 0, insert: 'x' },
  { name: 'the same character taken out again', side: 1, at: 0.5, remove: 1, insert: '' },
  { name: 'a line break typed', side: 1, at: 0.5, remove: 0, insert: '\n' },
  { name: 'a line break typed earlier than the last edit', side: 1, at: 0.2, remove: 0, insert: 'y\n' },
  { name: 'two lines joined', side: 0, at: 0.7, remove: 60, insert: '' },
  { name: 'a block of 40 lines pasted', side: 1, at: 0.3, remove: 0, insert: 'pasted line\n'.repeat(40) },
  { name: 'a block of about 300 lines deleted', side: 0, at: 0.1, remove: 9000, insert: '' },
  { name: 'a line replaced by a brace line', side: 1, at: 0.8, remove: 30, insert: '\n  }\n' },
  { name: 'a CRLF break typed', side: 0, at: 0.4, remove: 0, insert: 'crlf\r\n' },
  { name: 'an edit at the very start', side: 1, at: 0, remove: 3, insert: 'head ' },
  { name: 'an edit at the very end', side: 0, at: 1, remove: 0, insert: '\ntail line' },
  { name: 'both ends of a side replaced', side: 1, at: 0, remove: Infinity, insert: 'all new\ntext' },
];

/** The edit on `text`, at a line start where it is not at either end. */
function place(text: string, edit: Edit): { from: number; toA: number; after: string } {
  const from = Math.min(text.length, Math.floor(text.length * edit.at));
  const toA = Math.min(text.length, from + edit.remove);
  return { from, toA, after: text.slice(0, from) + edit.insert + text.slice(toA) };
}

const brief = (result: CompareResult) =>
  result.segments.map(
    (s) => `${s.kind} ${s.fromA}-${s.toA} ${s.fromB}-${s.toB}${s.inline ? JSON.stringify(s.inline) : ''}`,
  );

describe('recompute after edits', () => {
  it('keeps an index equal to one built from the texts, and gives a fresh compare’s result', async () => {
    const texts = startingPair();
    const model = new CompareModel(pageOnly);
    await model.compute({ textA: texts[0], textB: texts[1], options: PLAIN });
    for (const edit of EDITS) {
      const before = texts[edit.side];
      const { from, toA, after } = place(before, edit);
      model.applyEdit(edit.side, before, after, { from, toA, toB: from + edit.insert.length });
      texts[edit.side] = after;
      const result = await model.compute({ textA: texts[0], textB: texts[1], options: PLAIN });

      const fresh = new LineIndex(PLAIN);
      fresh.prepare(texts[0], texts[1]);
      const index = model.lineIndex!;
      for (const side of [0, 1] as const) {
        const keysOf = (of: LineIndex) => of.cached(side)!.ids.map((id) => (id === IGNORED ? null : of.keys[id]));
        expect(index.cached(side)!.lines, edit.name).toEqual(fresh.cached(side)!.lines);
        expect(keysOf(index), edit.name).toEqual(keysOf(fresh));
      }
      const whole = await new CompareModel(pageOnly).compute({ textA: texts[0], textB: texts[1], options: PLAIN });
      expect(brief(result), edit.name).toEqual(brief(whole));
      expect(result.stats, edit.name).toEqual(whole.stats);
    }
  });

  it('finds the hunks again around the edit as a whole diff finds them', () => {
    const texts = startingPair();
    const index = new LineIndex(PLAIN);
    let prepared = index.prepare(texts[0], texts[1]);
    let previous = {
      seqA: prepared.a.seq,
      seqB: prepared.b.seq,
      diff: { hunks: lineDiff(prepared.a.seq, prepared.b.seq), approximate: false },
    };
    for (const edit of EDITS.slice(0, -1)) {
      const { after } = place(texts[edit.side], edit);
      texts[edit.side] = after;
      prepared = new LineIndex(PLAIN).prepare(texts[0], texts[1]);
      const again = rediffAround(previous, prepared.a.seq, prepared.b.seq);
      expect(again, edit.name).not.toBeNull();
      expect(again!.hunks, edit.name).toEqual(lineDiff(prepared.a.seq, prepared.b.seq));
      previous = { seqA: prepared.a.seq, seqB: prepared.b.seq, diff: again! };
    }
  });

  it.each([
    {
      name: 'an edit touching the hunk before it',
      a: [1, 2, 3, 4, 5, 6],
      b: [1, 9, 3, 4, 5, 6],
      next: [1, 9, 8, 4, 5, 6],
    },
    {
      name: 'an edit touching the hunk after it',
      a: [1, 2, 3, 4, 5, 6],
      b: [1, 2, 3, 9, 5, 6],
      next: [1, 2, 8, 9, 5, 6],
    },
    { name: 'a line taken out between two hunks', a: [1, 2, 3, 4, 5], b: [1, 7, 3, 8, 5], next: [1, 7, 8, 5] },
    { name: 'a change undone', a: [1, 2, 3, 4], b: [1, 2, 9, 4], next: [1, 2, 3, 4] },
    { name: 'a line added at the end', a: [1, 2, 3], b: [1, 2, 3], next: [1, 2, 3, 4] },
    { name: 'the first line changed', a: [1, 2, 3], b: [5, 2, 3], next: [6, 2, 3] },
  ])('re-diffs $name as a whole diff does', ({ a, b, next }) => {
    const seqA = Uint32Array.from(a);
    const previous = { seqA, seqB: Uint32Array.from(b), diff: { hunks: lineDiff(a, b), approximate: false } };
    expect(rediffAround(previous, seqA, Uint32Array.from(next))!.hunks).toEqual(lineDiff(a, next));
    // The same edit made on the other side.
    const mirrored = { seqA: Uint32Array.from(b), seqB: seqA, diff: { hunks: lineDiff(b, a), approximate: false } };
    expect(rediffAround(mirrored, Uint32Array.from(next), seqA)!.hunks).toEqual(lineDiff(next, a));
  });

  it('leaves a whole compare to the engine when the earlier one was cut short or the change is large', () => {
    const seq = (values: number[]) => Uint32Array.from(values);
    const a = seq([1, 2, 3, 4]);
    const b = seq([1, 9, 3, 4]);
    const hunks = [{ fromA: 1, toA: 2, fromB: 1, toB: 2 }];
    expect(rediffAround({ seqA: a, seqB: b, diff: { hunks, approximate: true } }, a, seq([1, 8, 3, 4]))).toBeNull();
    const many = seq(Array.from({ length: 30_000 }, (_, i) => i));
    const reversed = seq(Array.from({ length: 30_000 }, (_, i) => 30_000 - i));
    expect(
      rediffAround({ seqA: many, seqB: many, diff: { hunks: [], approximate: false } }, many, reversed),
    ).toBeNull();
    // Nothing changed: the same hunks, as copies.
    const same = rediffAround({ seqA: a, seqB: b, diff: { hunks, approximate: false } }, a, b)!;
    expect(same.hunks).toEqual(hunks);
    expect(same.hunks[0]).not.toBe(hunks[0]);
  });

  it('splices in place once no compare holds the arrays, and copies while one does', async () => {
    const [textA, textB] = startingPair();
    const model = new CompareModel(pageOnly);
    await model.compute({ textA, textB, options: PLAIN });
    const held = model.lineIndex!.cached(1)!.lines;
    const typed = textB.slice(0, 10) + 'z' + textB.slice(10);
    model.applyEdit(1, textB, typed, { from: 10, toA: 10, toB: 11 });
    // The compare above has finished: its arrays are edited where they are.
    expect(model.lineIndex!.cached(1)!.lines).toBe(held);

    const index = model.lineIndex!;
    const running = index.prepare(textA, typed);
    const snapshot = [...running.b.allLines];
    const again = typed.slice(0, 10) + typed.slice(11);
    index.applyEdit(1, typed, again, { from: 10, toA: 11, toB: 10 });
    expect(running.b.allLines).toEqual(snapshot);
    index.release(running);
  });
});

/** A pair with a block moved down, a block and a single line moved up, and a block removed. */
function pairWithMoves(): [string, string] {
  const left = sourceLines(2000, 23);
  const right = left.filter((_, i) => i % 101 !== 7).map((line, i) => (i % 83 === 5 ? `${line} // changed` : line));
  const block = (name: string, count: number) => Array.from({ length: count }, (_, k) => `${name} line ${k}`);
  left.splice(300, 0, ...block('moved block', 6));
  right.splice(1500, 0, ...block('moved block', 6));
  left.splice(1200, 0, ...block('dropped', 5));
  left.splice(1700, 0, ...block('climbing', 4), 'single mover line');
  right.splice(200, 0, 'single mover line');
  right.splice(600, 0, ...block('climbing', 4));
  right.splice(900, 0, 'Mixed Case Line', '   indented line');
  left.splice(950, 0, 'mixed case line', 'indented line   ');
  // The same lines at the same place on both sides: after one unique line.
  const anchor = left.findIndex((line, i) => i > 1100 && line.includes('item'));
  right.splice(right.indexOf(left[anchor]!) + 1, 0, 'swap one', 'swap two', 'keep a', 'keep b', 'keep c');
  left.splice(anchor + 1, 0, 'swap one', 'swap two', 'keep a', 'keep b', 'keep c');
  return [left.join('\n') + '\n', right.join('\n') + '\n'];
}

interface PlacedEdit {
  name: string;
  side: 0 | 1;
  /** Where the edit starts in the current text. */
  at: (text: string) => number;
  remove: number;
  insert: string;
}

function before(needle: string) {
  return (text: string) => {
    const at = text.indexOf(needle);
    if (at === -1) throw new Error(`no "${needle}" to edit`);
    return at;
  };
}
const after = (needle: string) => (text: string) => before(needle)(text) + needle.length;
const share = (part: number) => (text: string) => Math.floor(text.length * part);
const dropped = Array.from({ length: 5 }, (_, k) => `dropped line ${k}\n`).join('');

// In order: the moves, then the plain edits of the table above.
const PLACED_EDITS: PlacedEdit[] = [
  { name: 'a character typed inside a moved block', side: 1, at: after('moved block line 2'), remove: 0, insert: 'x' },
  { name: 'the moved block mended', side: 1, at: after('moved block line 2'), remove: 1, insert: '' },
  { name: 'a line of a moved block typed anew', side: 0, at: before('climbing line 1'), remove: 15, insert: 'other' },
  {
    name: 'two lines moved down past three: a move near the edit',
    side: 1,
    at: before('swap one'),
    remove: 'swap one\nswap two\nkeep a\nkeep b\nkeep c'.length,
    insert: 'keep a\nkeep b\nkeep c\nswap one\nswap two',
  },
  { name: 'a character typed inside a move near the edit', side: 1, at: after('swap one'), remove: 0, insert: 'y' },
  {
    name: 'a removed block pasted elsewhere: a move',
    side: 1,
    at: before('single mover line'),
    remove: 0,
    insert: dropped,
  },
  {
    name: 'the pasted block taken out: no move',
    side: 1,
    at: before('dropped line 0'),
    remove: dropped.length,
    insert: '',
  },
  {
    name: 'the new place of a single moved line deleted',
    side: 1,
    at: before('single mover line'),
    remove: 18,
    insert: '',
  },
  { name: 'the single moved line typed back', side: 1, at: before('keep a'), remove: 0, insert: 'single mover line\n' },
  { name: 'a second copy of a single moved line', side: 1, at: share(0.8), remove: 0, insert: '\nsingle mover line\n' },
  {
    name: 'the moved block cut from its new place',
    side: 1,
    at: before('moved block line 0'),
    remove: 6 * 19,
    insert: '',
  },
  { name: 'a case changed', side: 0, at: before('mixed case line'), remove: 5, insert: 'MIXED' },
  { name: 'a blank line and spaces typed', side: 1, at: before('   indented line'), remove: 0, insert: ' \n\t' },
  ...EDITS.map(({ name, side, at, remove, insert }) => ({ name, side, at: share(at), remove, insert })),
];

const OPTION_SETS: Array<{ name: string; options: CompareOptions }> = [
  { name: 'nothing ignored', options: PLAIN },
  {
    name: 'spaces, case and blank lines ignored',
    options: { ignoreSpaces: 'all', ignoreCase: true, ignoreEmptyLines: true, detectMoves: true },
  },
  {
    name: 'spaces and case ignored',
    options: { ignoreSpaces: 'all', ignoreCase: true, ignoreEmptyLines: false, detectMoves: true },
  },
  {
    name: 'spaces at the ends ignored, no moves',
    options: { ignoreSpaces: 'leadingTrailing', ignoreCase: false, ignoreEmptyLines: false, detectMoves: false },
  },
];

describe('recompute after edits, with moves and ignore options', () => {
  it.each(OPTION_SETS.flatMap((set) => (['string', 'editor document'] as const).map((feed) => ({ ...set, feed }))))(
    '$name, texts given as $feed: each recompute equals a fresh compare',
    async ({ options, feed }) => {
      const texts = pairWithMoves();
      const asDoc = feed === 'editor document';
      const docs = texts.map((text) => Text.of(text.split('\n')));
      const input = (side: 0 | 1) => (asDoc ? docs[side]! : texts[side]);
      const model = new CompareModel(pageOnly);
      const first = await model.compute({ textA: input(0), textB: input(1), options });
      if (options.detectMoves) expect(first.stats.moved).toBeGreaterThanOrEqual(11);
      const seen = new Set<number>([first.stats.moved]);
      const apply = (side: 0 | 1, from: number, toA: number, insert: string) => {
        const startInput = input(side);
        const text = texts[side];
        texts[side] = text.slice(0, from) + insert + text.slice(toA);
        docs[side] = docs[side]!.replace(from, toA, Text.of(insert.split('\n')));
        model.applyEdit(side, startInput, input(side), { from, toA, toB: from + insert.length });
      };
      for (const [number, edit] of PLACED_EDITS.entries()) {
        const text = texts[edit.side];
        const from = Math.min(text.length, Math.max(0, edit.at(text)));
        apply(edit.side, from, Math.min(text.length, from + edit.remove), edit.insert);
        if (number % 2 === 1) {
          // Edits between two compares: typed and taken out again on the other side, a line
          // typed on this one.
          const other = edit.side === 0 ? 1 : 0;
          const at = texts[other].indexOf('\n', texts[other].length >> 1) + 1;
          apply(other, at, at, 'typed\n');
          apply(other, at, at + 6, '');
          apply(edit.side, 0, 0, `line ${number}\n`);
        }
        const result = await model.compute({ textA: input(0), textB: input(1), options });
        seen.add(result.stats.moved);

        const fresh = new LineIndex(options);
        const freshInput = fresh.prepare(texts[0], texts[1]);
        const kept = model.lineIndex!.prepare(input(0), input(1));
        for (const side of ['a', 'b'] as const) {
          expect(kept[side].allLines, edit.name).toEqual(freshInput[side].allLines);
          expect(
            [...kept[side].seq].map((id) => kept.keys[id]),
            edit.name,
          ).toEqual([...freshInput[side].seq].map((id) => freshInput.keys[id]));
          expect(kept[side].lines, edit.name).toEqual(freshInput[side].lines);
        }
        model.lineIndex!.release(kept);
        const whole = await new CompareModel(pageOnly).compute({ textA: texts[0], textB: texts[1], options });
        expect(brief(result), edit.name).toEqual(brief(whole));
        expect(result.stats, edit.name).toEqual(whole.stats);
      }
      // The edits made and unmade moves.
      if (options.detectMoves) expect(seen.size).toBeGreaterThan(2);
    },
  );
});
