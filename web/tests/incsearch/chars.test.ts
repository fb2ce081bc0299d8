// Finding characters in a code point range, and the match counter.
import { Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { findCharInRange, parseCodePoint, rangeOf } from '../../src/features/incsearch/chars';
import { COUNT_CAP, MatchCounter } from '../../src/features/incsearch/counter';
import { compileQuery } from '../../src/base/search/query';

describe('code point texts', () => {
  it.each([
    ['128', 128],
    [' 0x1F600 ', 0x1f600],
    ['u+1f64f', 0x1f64f],
    ['U+015F', 351],
    ['1114111', 0x10ffff],
    ['1114112', null],
    ['0x110000', null],
    ['12345678', null],
    ['0x', null],
    ['-1', null],
  ])('%j reads as %j', (text, value) => expect(parseCodePoint(text)).toBe(value));

  it('refuses a custom range whose first value is above the last', () => {
    expect(rangeOf({ mode: 'custom', from: '300', to: '200', backward: false, wrapAround: true })).toEqual({
      field: 'from',
      kind: 'order',
    });
    expect(rangeOf({ mode: 'custom', from: 'x', to: '200', backward: false, wrapAround: true })).toEqual({
      field: 'from',
      kind: 'number',
    });
  });
});

describe('find characters in range', () => {
  const ascii = Text.of(['plain text', 'second line']);
  it('finds nothing non-ASCII in ASCII lines, and finds the line break by its code', () => {
    expect(
      findCharInRange(ascii, { from: 0, to: 0 }, { from: 128, to: 0x10ffff }, { backward: false, wrapAround: true }),
    ).toBeNull();
    expect(
      findCharInRange(ascii, { from: 0, to: 0 }, { from: 10, to: 10 }, { backward: false, wrapAround: true }),
    ).toEqual({ from: 10, to: 11, wrapped: false });
  });

  it('selects both units of an emoji, also when its pair is split between chunks', () => {
    const long = 'a'.repeat(1000);
    // Text.of keeps lines; a long line is stored in leaves, so put the pair across a leaf edge.
    const lines = Array.from({ length: 40 }, () => long);
    lines.push('x\u{1F600}y');
    const doc = Text.of(lines);
    const at = doc.line(41).from + 1;
    const range = { from: parseCodePoint('0x1F600')!, to: parseCodePoint('u+1f64f')! };
    expect(findCharInRange(doc, { from: 0, to: 0 }, range, { backward: false, wrapAround: true })).toEqual({
      from: at,
      to: at + 2,
      wrapped: false,
    });
    expect(
      findCharInRange(doc, { from: doc.length, to: doc.length }, range, { backward: true, wrapAround: true }),
    ).toEqual({ from: at, to: at + 2, wrapped: false });
  });

  it('wraps only to matches before the starting point', () => {
    const doc = Text.of(['é abc']);
    expect(
      findCharInRange(doc, { from: 2, to: 2 }, { from: 128, to: 255 }, { backward: false, wrapAround: true }),
    ).toEqual({ from: 0, to: 1, wrapped: true });
    expect(
      findCharInRange(doc, { from: 2, to: 2 }, { from: 128, to: 255 }, { backward: false, wrapAround: false }),
    ).toBeNull();
  });
});

describe('the match counter', () => {
  it('stops at the cap', () => {
    const doc = Text.of(Array.from({ length: 12_000 }, (_, i) => `hit ${i}`));
    const q = compileQuery({ search: 'hit', mode: 'normal', matchCase: false, wholeWord: false, dotAll: false });
    if (!q.ok) throw new Error('compile');
    const counter = new MatchCounter(doc, q.query);
    while (!counter.done) counter.step();
    expect(counter.capped).toBe(true);
    expect(counter.starts.length).toBe(COUNT_CAP);
    expect(counter.indexOf(doc.line(3).from)).toBe(3);
  });
});
