// @vitest-environment jsdom
// Synchronised scrolling: the anchors taken from the preview and the interpolation both ways.
import { describe, expect, it } from 'vitest';
import { AnchorIndex, editorLineFor, previewTopFor, type ScrollAnchor } from '../../src/features/mdpreview/scroll-sync';

/** Gives elements the tops we name (null: no box), inside a scroller at top 100 scrolled by 40. */
function laidOut(html: string, tops: Record<string, number | null>, large = false) {
  const scroller = document.createElement('section');
  const body = document.createElement('div');
  if (large) body.className = 'vl-md-large';
  body.innerHTML = html;
  scroller.append(body);
  Object.defineProperty(scroller, 'scrollTop', { value: 40, writable: true });
  scroller.getBoundingClientRect = () => new DOMRect(0, 100, 100, 500);
  for (const el of body.querySelectorAll<HTMLElement>('[data-top]')) {
    const top = tops[el.dataset.top!];
    el.getClientRects = () => (top === null ? [] : [new DOMRect(0, top, 10, 10)]) as unknown as DOMRectList;
    el.getBoundingClientRect = () => new DOMRect(0, top ?? 0, 10, 10);
  }
  return { scroller, body };
}

describe('anchors', () => {
  it('measures in scroll coordinates, sorts, and drops repeated lines, boxless elements and tops going back', () => {
    const { scroller, body } = laidOut(
      `<p data-line="5" data-top="b">b</p>
       <p data-line="0" data-top="a">a</p>
       <ul data-line="8" data-top="c"><li data-line="8" data-top="c2">same line</li></ul>
       <p data-line="9" data-top="hidden">none</p>
       <p data-line="12" data-top="back">above its predecessor</p>
       <p data-line="14" data-top="d">d</p>`,
      { a: 60, b: 160, c: 260, c2: 262, hidden: null, back: 200, d: 400 },
    );
    expect(new AnchorIndex(body, scroller).around('line', 0)).toEqual([
      { line: 0, top: 0 },
      { line: 5, top: 100 },
      { line: 8, top: 200 },
      { line: 14, top: 340 },
    ]);
  });

  it('in a large body takes only the chunks’ children', () => {
    const { scroller, body } = laidOut(
      `<div class="vl-md-chunk"><p data-line="0" data-top="a"><em data-line="1" data-top="inner">x</em></p>
       <p data-line="3" data-top="b">y</p></div>`,
      { a: 140, inner: 150, b: 200 },
      true,
    );
    expect(new AnchorIndex(body, scroller).around('line', 0)).toEqual([
      { line: 0, top: 80 },
      { line: 3, top: 140 },
    ]);
  });
});

describe('anchors of a long document', () => {
  // 2,000 blocks two lines apart and 20 pixels apart; every tenth has no box.
  const blocks = 2000;
  const html = Array.from({ length: blocks }, (_, i) => `<p data-line="${2 * i}" data-top="${i}">${i}</p>`).join('');
  const tops: Record<string, number | null> = {};
  for (let i = 0; i < blocks; i++) tops[i] = i % 10 === 3 ? null : 60 + 20 * i;
  const all = Array.from({ length: blocks }, (_, i) => i)
    .filter((i) => tops[i] !== null)
    .map((i) => ({ line: 2 * i, top: 20 * i }));
  const box = { scrollHeight: 20 * blocks, clientHeight: 500 };

  function counted() {
    const { scroller, body } = laidOut(html, tops);
    let reads = 0;
    for (const el of body.querySelectorAll<HTMLElement>('[data-line]')) {
      const rects = el.getClientRects.bind(el);
      el.getClientRects = () => (reads++, rects());
    }
    return { index: new AnchorIndex(body, scroller), reads: () => reads };
  }

  it.each([0, 1.5, 1001, 2006.5, 3990, 9000])('reads a few boxes to place editor line %s', (line) => {
    const { index, reads } = counted();
    const near = index.around('line', line);
    expect(reads()).toBeLessThan(100);
    expect(previewTopFor(near, line, 2 * blocks, box)).toBe(previewTopFor(all, line, 2 * blocks, box));
  });

  it.each([0, 15, 13_333, 20_010, 39_000])('reads a few boxes to place preview top %s', (top) => {
    const { index, reads } = counted();
    const near = index.around('top', top);
    expect(reads()).toBeLessThan(100);
    expect(editorLineFor(near, top, 2 * blocks, box)).toBe(editorLineFor(all, top, 2 * blocks, box));
  });

  it('reads each box once until the layout changes', () => {
    const { index, reads } = counted();
    index.around('line', 1500);
    const first = reads();
    index.around('line', 1500);
    expect(reads()).toBe(first);
    index.invalidate();
    index.around('line', 1500);
    expect(reads()).toBe(2 * first);
  });
});

describe('interpolation', () => {
  const anchors: ScrollAnchor[] = [
    { line: 10, top: 200 },
    { line: 20, top: 600 },
  ];
  const box = { scrollHeight: 1000, clientHeight: 300 };

  it.each([
    // before the first anchor: proportional from 0
    [0, 0],
    [5, 100],
    // on and between anchors
    [10, 200],
    [15, 400],
    [12.5, 300],
    // after the last one: towards the line count and the scroll height, clamped to the range
    [25, 700],
    [40, 700],
  ])('editor line %s → preview top %s', (position, top) => {
    expect(previewTopFor(anchors, position, 30, box)).toBe(top);
  });

  it.each([
    [0, 0],
    [100, 5],
    [400, 15],
    [800, 25],
  ])('preview top %s → editor line %s', (top, line) => {
    expect(editorLineFor(anchors, top, 30, box)).toBe(line);
  });

  it('without anchors maps the whole document onto the whole height', () => {
    expect(previewTopFor([], 50, 100, { scrollHeight: 2000, clientHeight: 100 })).toBe(1000);
    expect(editorLineFor([], 1000, 100, { scrollHeight: 2000, clientHeight: 100 })).toBe(50);
  });

  it('past the last anchor of a document whose anchors reach beyond its line count still rises', () => {
    expect(previewTopFor([{ line: 40, top: 100 }], 40.5, 30, { scrollHeight: 900, clientHeight: 100 })).toBe(500);
  });
});
