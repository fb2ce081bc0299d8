// The comparison with HEAD: marks, anchors, counts and caps; stepping between changes; the text
// of a reverted change.
import { describe, expect, it } from 'vitest';
import { compareWithHead, hunkAt, nextAnchor, revertedText, splitLines } from '../../src/features/git/gutter-state';

const lines = (...items: string[]) => items.map((s) => `${s}\n`).join('');
const marksOf = (head: string, doc: string) => Object.fromEntries(compareWithHead(head, doc).marks);

describe('comparing with HEAD', () => {
  const head = lines('a', 'b', 'c', 'd', 'e');
  it.each([
    ['deleting the first lines marks line 1', lines('c', 'd', 'e'), { 1: 'deleted' }, [1]],
    ['deleting lines elsewhere marks the line above', lines('a', 'b', 'e'), { 2: 'deleted' }, [2]],
    ['deleting everything marks line 1', '', { 1: 'deleted' }, [1]],
    ['an insertion marks the new lines', lines('a', 'x', 'y', 'b', 'c', 'd', 'e'), { 2: 'added', 3: 'added' }, [2]],
    ['a change marks the changed lines', lines('a', 'B', 'C', 'd', 'e'), { 2: 'modified', 3: 'modified' }, [2]],
    ['only the final line break differs', 'a\nb\nc\nd\ne', {}, []],
    ['CR LF against LF is no change', 'a\r\nb\r\nc\r\nd\r\ne\r\n', {}, []],
  ])('%s', (_name, doc, marks, hunks) => {
    expect(marksOf(head, doc)).toEqual(marks);
    expect(compareWithHead(head, doc).hunks).toEqual(hunks);
  });

  it('counts added and modified lines in the document and deleted ones in HEAD', () => {
    const state = compareWithHead(lines('a', 'b', 'c', 'd', 'e', 'f'), lines('a', 'B', 'c', 'new', 'd', 'f'));
    expect([state.added, state.modified, state.deleted]).toEqual([1, 1, 1]);
    expect(state.hunkRanges.map((r) => r.kind)).toEqual(['modified', 'added', 'deleted']);
    // A deletion's anchor that already carries a mark keeps it.
    const marked = compareWithHead(lines('a', 'b', 'c'), lines('a', 'X'));
    expect(Object.fromEntries(marked.marks)).toEqual({ 2: 'modified' });
  });

  it('gives the empty state past its caps', () => {
    const many = Array.from({ length: 40_001 }, (_, i) => `line ${i}\n`).join('');
    expect(compareWithHead(many, 'x\n').hunks).toEqual([]);
    expect(compareWithHead('x\n', 'y'.repeat(2_000_001)).hunks).toEqual([]);
    expect(compareWithHead(many.slice(0, many.indexOf('line 39999')), 'x\n').hunks).not.toEqual([]);
  });

  it('splits at any line break and drops only a final empty piece', () => {
    expect(splitLines('')).toEqual([]);
    expect(splitLines('\n')).toEqual(['']);
    expect(splitLines('a\r\nb\rc\n')).toEqual(['a', 'b', 'c']);
  });
});

describe('moving between changes', () => {
  it.each([
    [true, 1, 3],
    [true, 3, 7],
    [true, 9, 3], // below the last anchor: wraps to the first
    [false, 7, 3],
    [false, 2, 7], // above the first anchor: wraps to the last
  ])('forward %s from line %i goes to %i', (forward, line, to) => {
    expect(nextAnchor([3, 7], line, forward)).toBe(to);
  });
  it('has nowhere to go without changes', () => {
    expect(nextAnchor([], 1, true)).toBeNull();
  });
});

describe('reverting one change', () => {
  const head = lines('a', 'b', 'c', 'd');
  it.each([
    ['a changed line', lines('a', 'X', 'c', 'd'), 2, head],
    ['a deletion from its anchor line', lines('a', 'd'), 1, head],
    ['an insertion', lines('a', 'b', 'new', 'c', 'd'), 3, head],
    ['only the change at the caret', lines('A', 'b', 'c', 'D'), 4, lines('A', 'b', 'c', 'd')],
    ['CR LF text keeps CR LF', 'a\r\nX\r\nc\r\nd\r\n', 2, 'a\r\nb\r\nc\r\nd\r\n'],
    ['no final line break stays without', 'a\nX\nc\nd', 2, 'a\nb\nc\nd'],
  ])('%s', (_name, doc, line, expected) => {
    const range = hunkAt(compareWithHead(head, doc), line);
    expect(range).not.toBeNull();
    expect(revertedText(head, doc, range!)).toBe(expected);
  });
  it('finds nothing on an unchanged line', () => {
    expect(hunkAt(compareWithHead(head, lines('a', 'X', 'c', 'd')), 3)).toBeNull();
  });
});
