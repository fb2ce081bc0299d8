// Synchronised scrolling: the anchors taken from the preview and the interpolation both ways.
import { describe, expect, it } from 'vitest';
import {
  collectAnchors,
  editorLineFor,
  previewTopFor,
  type ScrollAnchor,
} from '../../src/features/mdpreview/scroll-sync';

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
    expect(collectAnchors(body, scroller)).toEqual([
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
    expect(collectAnchors(body, scroller)).toEqual([
      { line: 0, top: 80 },
      { line: 3, top: 140 },
    ]);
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
