// The pure parts of the view options: normalisation, hidden ranges, invisible characters, the map's
// geometry and fold levels; and the hidden-lines state on plain editor states.
import { EditorSelection, EditorState, Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { assignLevels } from '../../src/features/display/fold-levels';
import {
  hiddenLines,
  hiddenRangesOf,
  hideLinesSpec,
  revealEffect,
} from '../../src/services/editor/drawing/hidden-lines';
import {
  isInside,
  mergeRanges,
  normaliseRange,
  regionOf,
  selectionLines,
} from '../../src/services/editor/drawing/hidden-ranges';
import { INVISIBLE_CHARS, invisibleTooltip } from '../../src/services/editor/drawing/invisible-chars';
import { mapGeometry, rowChars, scrollForPress, wheelPixels } from '../../src/features/display/map-geometry';
import { computeOptions, normaliseEdgeColumns } from '../../src/services/editor/drawing/options';
import { edgeOffset } from '../../src/services/editor/drawing/edge-columns';
import { hangingIndentStyle, indentColumns } from '../../src/services/editor/drawing/wrapping';

const doc = (s: string) => Text.of(s.split('\n'));

describe('edge columns', () => {
  it.each([
    { value: 80, want: [80] },
    { value: [120, 80, 80, 0, 2000], want: [80, 120] },
    { value: [5.5, '40', null, 1, 1000, 1001], want: [1, 1000] },
    { value: [12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1], want: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10] },
    { value: 'x', want: [] },
  ])('normalises $value', ({ value, want }) => {
    expect(normaliseEdgeColumns(value)).toEqual(want);
  });

  it.each([
    { text: 'abcdef', column: 4, want: 4 },
    { text: 'abc', column: 4, want: null },
    { text: '\tx', column: 4, want: 1 },
    { text: 'a\tbc', column: 5, want: 3 },
  ])('finds column $column in $text', ({ text, column, want }) => {
    expect(edgeOffset(text, column, 4)).toBe(want);
  });
});

describe('options', () => {
  it('forces guides, tag matching and the map off in a restricted large file, and reads only exact true', () => {
    const settings: Record<string, unknown> = {
      'editor.showEol': 'yes',
      'editor.indentGuides': true,
      'editor.matchTags': true,
      'view.documentMap': true,
      'editor.edgeMode': 'other',
      'editor.wrapIndent': 'aligned',
    };
    const read = (key: string) => settings[key];
    const normal = computeOptions(read, false, 'en');
    expect([
      normal.eol,
      normal.indentGuides,
      normal.matchTags,
      normal.documentMap,
      normal.edgeMode,
      normal.wrapIndent,
    ]).toEqual([false, true, true, true, 'line', 'aligned']);
    const large = computeOptions(read, true, 'en');
    expect([large.indentGuides, large.matchTags, large.documentMap]).toEqual([false, false, false]);
  });

  it.each([
    { text: '    x', want: 4 },
    { text: '\t  x', want: 6 },
    { text: '   ', want: null },
    { text: 'x', want: 0 },
  ])('counts the indentation of $text', ({ text, want }) => {
    expect(indentColumns(text, 4)).toBe(want);
  });

  it('writes the hanging indent so that 15 characters remain', () => {
    expect(hangingIndentStyle(4)).toBe(
      'padding-left: calc(6px + min(4ch, max(0px, 100% - 15ch))); text-indent: calc(-1 * min(4ch, max(0px, 100% - 15ch)))',
    );
  });
});

describe('invisible characters', () => {
  it('holds the 120 characters without tab and line feed', () => {
    expect(INVISIBLE_CHARS.size).toBe(120);
    expect(INVISIBLE_CHARS.has(9)).toBe(false);
    expect(INVISIBLE_CHARS.has(10)).toBe(false);
  });

  it.each([
    { code: 0x200b, want: 'ZWSP (U+200B)' },
    { code: 0x0000, want: 'NUL (U+0000)' },
    { code: 0x2004, want: '3/MSP (U+2004)' },
    { code: 0xfeff, want: 'BOM (U+FEFF)' },
    { code: 0x41, want: null },
  ])('labels U+$code', ({ code, want }) => {
    expect(invisibleTooltip(code)).toBe(want);
  });
});

describe('hidden ranges', () => {
  const text = doc('one\ntwo\nthree\nfour\nfive'); // lines start at 0, 4, 8, 14, 19; length 23

  it.each([
    {
      name: 'overlapping',
      ranges: [
        { from: 4, to: 13 },
        { from: 8, to: 18 },
      ],
      want: [{ from: 4, to: 18 }],
    },
    {
      name: 'touching',
      ranges: [
        { from: 0, to: 3 },
        { from: 4, to: 7 },
      ],
      want: [{ from: 0, to: 7 }],
    },
    {
      name: 'apart',
      ranges: [
        { from: 14, to: 18 },
        { from: 0, to: 3 },
      ],
      want: [
        { from: 0, to: 3 },
        { from: 14, to: 18 },
      ],
    },
  ])('merges $name ranges', ({ ranges, want }) => {
    expect(mergeRanges(ranges)).toEqual(want);
  });

  it.each([
    { name: 'a line in the middle', from: 5, to: 13, want: { from: 8, to: 13 } },
    { name: 'whole lines', from: 4, to: 13, want: { from: 4, to: 13 } },
    { name: 'inside one line', from: 5, to: 6, want: null },
    { name: 'a reversed range', from: 9, to: 5, want: null },
  ])('normalises $name to whole lines', ({ from, to, want }) => {
    expect(normaliseRange(text, from, to)).toEqual(want);
  });

  it.each([
    { name: 'at the top', range: { from: 0, to: 13 }, region: { from: 0, to: 14 }, inside: [0, 13], outside: [14] },
    {
      name: 'in the middle',
      range: { from: 4, to: 13 },
      region: { from: 3, to: 13 },
      inside: [4, 13],
      outside: [3, 14],
    },
    { name: 'at the end', range: { from: 14, to: 23 }, region: { from: 13, to: 23 }, inside: [23], outside: [13] },
  ])('takes the right break for a range $name', ({ range, region, inside, outside }) => {
    expect(regionOf(range, 23)).toEqual(region);
    for (const p of inside) expect(isInside(range, p, 23)).toBe(true);
    for (const p of outside) expect(isInside(range, p, 23)).toBe(false);
  });

  it('leaves out the last line of a selection that ends at a line start', () => {
    expect(selectionLines(text, 5, 14)).toEqual({ from: 4, to: 13 });
    expect(selectionLines(text, 14, 14)).toEqual({ from: 14, to: 18 });
  });
});

describe('hidden lines state', () => {
  const make = (text: string, anchor: number, head = anchor) =>
    EditorState.create({ doc: text, extensions: hiddenLines, selection: EditorSelection.single(anchor, head) });

  it('hides the selected lines and moves the cursor after them; hiding everything does nothing', () => {
    let state = make('one\ntwo\nthree\nfour\nfive', 5, 14);
    state = state.update(hideLinesSpec(state)!).state;
    expect(hiddenRangesOf(state)).toEqual([{ from: 4, to: 13 }]);
    expect(state.selection.main.head).toBe(14);
    const all = make('one\ntwo', 0, 7);
    expect(hideLinesSpec(all)).toBeNull();
  });

  it('reveals by effect, by a selection inside, and drops ranges whose text is replaced', () => {
    let state = make('one\ntwo\nthree\nfour\nfive', 4, 13);
    state = state.update(hideLinesSpec(state)!).state;
    const revealed = state.update({ effects: revealEffect.of(3) }).state;
    expect(hiddenRangesOf(revealed)).toEqual([]);
    const selected = state.update({ selection: { anchor: 6 } }).state;
    expect(hiddenRangesOf(selected)).toEqual([]);
    const replaced = state.update({ changes: { from: 2, to: 15, insert: 'X' } }).state;
    expect(hiddenRangesOf(replaced)).toEqual([]);
    const shifted = state.update({ changes: { from: 0, insert: 'zero\n' } }).state;
    expect(hiddenRangesOf(shifted)).toEqual([{ from: 9, to: 18 }]);
  });

  it('turns a deletion across the marker into a reveal', () => {
    let state = make('one\ntwo\nthree\nfour', 4, 13);
    state = state.update(hideLinesSpec(state)!).state;
    const at = state.selection.main.head;
    const tr = state.update({
      changes: { from: 3, to: at - 1 },
      userEvent: 'delete.backward',
      selection: { anchor: 3 },
    });
    expect(tr.state.doc.toString()).toBe('one\ntwo\nthree\nfour');
    expect(hiddenRangesOf(tr.state)).toEqual([]);
  });

  it('reveals for a forward delete before the marker and for a search landing inside', () => {
    let state = make('one\ntwo\nthree\nfour', 4, 13);
    state = state.update(hideLinesSpec(state)!).state;
    state = state.update({ selection: { anchor: 3 } }).state;
    const forward = state.update({ changes: { from: 3, to: 13 }, userEvent: 'delete.forward' });
    expect(forward.state.doc.toString()).toBe('one\ntwo\nthree\nfour');
    expect(hiddenRangesOf(forward.state)).toEqual([]);
    const found = state.update({ selection: { anchor: 9, head: 12 }, userEvent: 'select.search' }).state;
    expect(found.selection.main.from).toBe(9);
    expect(hiddenRangesOf(found)).toEqual([]);
  });

  it('steps a cursor motion over hidden lines', () => {
    let state = make('one\ntwo\nthree\nfour', 4, 13);
    state = state.update(hideLinesSpec(state)!).state;
    state = state.update({ selection: { anchor: 2 } }).state;
    const down = state.update({ selection: { anchor: 6 }, userEvent: 'select' }).state;
    expect(down.selection.main.head).toBe(3);
    const fromEdge = down.update({ selection: { anchor: 6 }, userEvent: 'select' }).state;
    expect(fromEdge.selection.main.head).toBe(14);
    expect(hiddenRangesOf(fromEdge)).toEqual([{ from: 4, to: 13 }]);
  });
});

describe('fold levels', () => {
  it('gives each range one more than the ranges holding it, dropping duplicates', () => {
    const ranges = [
      { from: 10, to: 20 },
      { from: 0, to: 100 },
      { from: 30, to: 40 },
      { from: 32, to: 38 },
      { from: 30, to: 40 },
      { from: 200, to: 210 },
    ];
    expect(assignLevels(ranges).map((r) => [r.from, r.level])).toEqual([
      [0, 1],
      [10, 2],
      [30, 2],
      [32, 3],
      [200, 1],
    ]);
  });
});

describe('map geometry', () => {
  it.each([
    {
      name: 'a short document',
      S: 100,
      H: 1000,
      C: 800,
      want: { scrollTop: 100, maxScroll: 200, boxTop: 25, boxHeight: 200, mapTop: 0, dragRatio: 4 },
    },
    {
      name: 'a long document',
      S: 9200,
      H: 10000,
      C: 800,
      want: { scrollTop: 9200, maxScroll: 9200, boxTop: 600, boxHeight: 200, mapTop: 1700, dragRatio: 9200 / 600 },
    },
    {
      name: 'a scroll past the end',
      S: 20000,
      H: 10000,
      C: 800,
      want: { scrollTop: 9200, maxScroll: 9200, boxTop: 600, boxHeight: 200, mapTop: 1700, dragRatio: 9200 / 600 },
    },
    {
      name: 'a document shorter than the view',
      S: 50,
      H: 400,
      C: 800,
      want: { scrollTop: 0, maxScroll: 0, boxTop: 0, boxHeight: 200, mapTop: 0, dragRatio: 4 },
    },
  ])('computes $name', ({ S, H, C, want }) => {
    expect(mapGeometry(S, H, C)).toEqual(want);
  });

  it('centres a press, scales wheel deltas and counts row characters', () => {
    const g = mapGeometry(0, 10000, 800);
    expect(scrollForPress(g, 100, 800)).toBe(0);
    expect(scrollForPress(mapGeometry(9200, 10000, 800), 100, 800)).toBe(4 * 1800 - 400);
    expect([
      wheelPixels(3, 1, 20, 800),
      wheelPixels(3, 1, 0, 800),
      wheelPixels(1, 2, 20, 800),
      wheelPixels(7, 0, 20, 800),
    ]).toEqual([60, 48, 800, 7]);
    expect(rowChars(120, 2, null)).toEqual({ row: 60, wrapped: 60 });
    expect(rowChars(1000, 2, 400)).toEqual({ row: 240, wrapped: 50 });
  });
});
