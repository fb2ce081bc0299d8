// The drawing models of a compare: spacers that keep equal lines level, and each side's line
// classes, changed characters and anchors.
import { describe, expect, it } from 'vitest';
import type { CompareBackend } from '../../src/backend/types';
import { CompareModel } from '../../src/features/compare/model/compare-model';
import type { CompareOptions, CompareResult, Segment } from '../../src/features/compare/model/types';
import { sideMarks } from '../../src/features/compare/view/line-marks';
import {
  computeSpacers,
  countedHeight,
  lineHeights,
  measuresBlocks,
  spacersChanged,
} from '../../src/features/compare/view/spacers';

const OPTIONS: CompareOptions = { ignoreSpaces: 'none', ignoreCase: false, ignoreEmptyLines: false, detectMoves: true };
const pageOnly: CompareBackend = { diffLines: () => Promise.reject(new Error('the back end was called')) };
const compare = (a: string[], b: string[], options: Partial<CompareOptions> = {}) =>
  new CompareModel(pageOnly).compute({ textA: a.join('\n'), textB: b.join('\n'), options: { ...OPTIONS, ...options } });

describe('spacers', () => {
  it.each([
    {
      name: 'two removed lines: a spacer on b after them',
      a: ['k', 'gone 1', 'gone 2', 'z'],
      b: ['k', 'z'],
      spacers: { a: [], b: [{ line: 1, px: 40 }] },
    },
    {
      name: 'three added lines: a spacer on a',
      a: ['k', 'z'],
      b: ['k', 'new 1', 'new 2', 'new 3', 'z'],
      spacers: { a: [{ line: 1, px: 60 }], b: [] },
    },
    {
      name: 'a changed block taller on b, then an addition at the end',
      a: ['k', 'value one', 'z'],
      b: ['k', 'value two', 'other thing', 'z', 'tail'],
      spacers: {
        a: [
          { line: 2, px: 20 },
          { line: 3, px: 20 },
        ],
        b: [],
      },
    },
    {
      name: 'blank lines ignored on one side still take room',
      a: ['k', 'z'],
      b: ['k', '', '', 'z'],
      options: { ignoreEmptyLines: true },
      spacers: { a: [{ line: 1, px: 40 }], b: [] },
    },
    { name: 'identical lines need none', a: ['x', 'y'], b: ['x', 'y'], spacers: { a: [], b: [] } },
  ])('$name', async ({ a, b, options, spacers }) => {
    const result = await compare(a, b, options);
    expect(computeSpacers(result.segments, countedHeight(20), countedHeight(20))).toEqual(spacers);
  });

  it('adds up spacers at one line and skips differences under half a pixel', () => {
    const segments: Segment[] = [
      { kind: 'moved', fromA: 0, toA: 2, fromB: 0, toB: 0 },
      { kind: 'removed', fromA: 2, toA: 3, fromB: 0, toB: 0 },
      { kind: 'equal', fromA: 3, toA: 4, fromB: 0, toB: 1 },
      { kind: 'changed', fromA: 4, toA: 5, fromB: 1, toB: 2 },
    ];
    // Measured blocks: the changed line wraps a little taller on b, the equal one not at all.
    const measuredB = (from: number, to: number) => (from === 1 && to === 2 ? 18.4 : (to - from) * 18);
    expect(computeSpacers(segments, countedHeight(18), measuredB)).toEqual({ a: [], b: [{ line: 0, px: 54 }] });
    const wrappedMore = (from: number, to: number) => (from === 1 && to === 2 ? 36 : (to - from) * 18);
    expect(computeSpacers(segments, countedHeight(18), wrappedMore).a).toEqual([{ line: 5, px: 18 }]);
    // Folded segments take no spacer.
    expect(computeSpacers(segments, countedHeight(18), wrappedMore, (i) => i === 3).a).toEqual([]);
  });

  it.each([
    { a: 20, b: 16, heights: { a: 20, b: 16 } },
    { a: undefined, b: 16, heights: { a: 16, b: 16 } },
    { a: 20, b: 0, heights: { a: 20, b: 20 } },
    { a: Number.NaN, b: undefined, heights: { a: 18, b: 18 } },
  ])('line heights $a and $b read as $heights', ({ a, b, heights }) => {
    expect(lineHeights(a, b)).toEqual(heights);
  });

  it('measures blocks only for wrapped lines, up to 20,000 segments, when both documents match', () => {
    expect(measuresBlocks(true, 20_000, true)).toBe(true);
    expect(measuresBlocks(true, 20_001, true)).toBe(false);
    expect(measuresBlocks(false, 10, true)).toBe(false);
    expect(measuresBlocks(true, 10, false)).toBe(false);
  });

  it.each([
    { name: 'same', next: { a: [{ line: 3, px: 40.6 }], b: [] }, changed: false },
    { name: 'a pixel off', next: { a: [{ line: 3, px: 41 }], b: [] }, changed: true },
    { name: 'another line', next: { a: [{ line: 4, px: 40 }], b: [] }, changed: true },
    { name: 'another count', next: { a: [{ line: 3, px: 40 }], b: [{ line: 1, px: 2 }] }, changed: true },
  ])('replaces drawn spacers only when they changed: $name', ({ next, changed }) => {
    expect(spacersChanged({ a: [{ line: 3, px: 40 }], b: [] }, next)).toBe(changed);
  });
});

describe('line marks', () => {
  it('classes each difference line, marks changed characters within the line and anchors groups', async () => {
    const result: CompareResult = await compare(
      ['same', 'let total = 1;', 'old a', 'old b', 'same 2', 'same 3'],
      ['same', 'let total = 2;', 'same 2', 'same 3', 'added'],
    );
    const lengthsB = ['same', 'let total = 2;', 'same 2', 'same 3', 'added'].map((l) => l.length);
    const b = sideMarks(result, 'b', (line) => lengthsB[line] ?? null);
    expect(b.lines).toEqual([
      { line: 1, classes: 'vl-diff-line vl-diff-changed vl-diff-first vl-diff-last' },
      { line: 4, classes: 'vl-diff-line vl-diff-added vl-diff-first vl-diff-last' },
    ]);
    expect(b.inline).toEqual([{ line: 1, from: 12, to: 13 }]);
    expect(b.anchors).toEqual([1, 4]);
    const a = sideMarks(result, 'a', () => 100);
    expect(a.lines.map((l) => `${l.line} ${l.classes}`)).toEqual([
      '1 vl-diff-line vl-diff-changed vl-diff-first vl-diff-last',
      '2 vl-diff-line vl-diff-removed vl-diff-first',
      '3 vl-diff-line vl-diff-removed vl-diff-last',
    ]);
    expect(a.anchors).toEqual([1, 6]);
    // A line edited shorter since the result: its marks are clipped, empty ones dropped.
    expect(sideMarks(result, 'b', (line) => (line === 1 ? 12 : 50)).inline).toEqual([]);
    expect(sideMarks(result, 'b', (line) => (line === 1 ? null : 50)).inline).toEqual([]);
  });
});
