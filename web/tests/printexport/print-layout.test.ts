import { EditorSelection, EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { bandHeight, computeLayout, estimatePages, fitMargins } from '../../src/features/printexport/layout';
import type { PreparedDocument, PreparedLine } from '../../src/features/printexport/model';
import { breakRows, printDocument } from '../../src/features/printexport/print-doc';
import { printSpan } from '../../src/features/printexport/print';
import { validLines } from '../../src/features/printexport/PrintDialog';
import type { Band, PrintSettings } from '../../src/features/printexport/settings';

const band = (left = '', middle = '', right = '', fontSize = 9): Band => ({
  left,
  middle,
  right,
  fontSize,
  bold: false,
  italic: false,
});

const settings = (over: Partial<PrintSettings> = {}): PrintSettings => ({
  lineNumbers: true,
  colourMode: 'wysiwyg',
  margins: { top: 15, bottom: 15, left: 15, right: 15 },
  paperSize: 'a4',
  orientation: 'portrait',
  header: band('$(FILE_NAME)'),
  footer: band('', '$(CURRENT_PRINTING_PAGE)'),
  exportSelection: true,
  ...over,
});

const line = (number: number, ...texts: string[]): PreparedLine => ({
  number,
  runs: texts.map((text, style) => ({ text, style })),
});

const rowTexts = (l: PreparedLine, width: number) =>
  breakRows(l, width).map((row) => ({ number: row.number, text: row.runs.map((run) => run.text).join('') }));

describe('breaking a line into rows', () => {
  it.each([
    {
      name: 'no blanks: hard breaks, the number on the first row only',
      line: line(7, 'x'.repeat(300)),
      width: 100,
      rows: [
        { number: 7, text: 'x'.repeat(100) },
        { number: null, text: 'x'.repeat(100) },
        { number: null, text: 'x'.repeat(100) },
      ],
    },
    {
      name: 'a blank in the second half: the row breaks after it',
      line: line(1, 'aaaaaa bbb'),
      width: 8,
      rows: [
        { number: 1, text: 'aaaaaa ' },
        { number: null, text: 'bbb' },
      ],
    },
    {
      name: 'a blank only in the first half does not count',
      line: line(1, 'a bbbbbbbbb'),
      width: 8,
      rows: [
        { number: 1, text: 'a bbbbbb' },
        { number: null, text: 'bbb' },
      ],
    },
    { name: 'an empty line is one row', line: line(3), width: 10, rows: [{ number: 3, text: '' }] },
    {
      name: 'wide characters take two columns',
      line: line(1, '漢字漢字漢'),
      width: 4,
      rows: [
        { number: 1, text: '漢字' },
        { number: null, text: '漢字' },
        { number: null, text: '漢' },
      ],
    },
  ])('$name', ({ line: l, width, rows }) => {
    expect(rowTexts(l, width)).toEqual(rows);
  });

  it('keeps each run with its style across a break', () => {
    const rows = breakRows(line(1, 'abcd', 'efgh'), 6);
    expect(rows.map((row) => row.runs)).toEqual([
      [
        { text: 'abcd', style: 0 },
        { text: 'ef', style: 1 },
      ],
      [{ text: 'gh', style: 1 }],
    ]);
  });
});

describe('page layout', () => {
  it('scales margins that take more than 80 % of the page', () => {
    expect(fitMargins({ top: 10, bottom: 10, left: 150, right: 150 }, 210, 297)).toEqual({
      top: 10,
      bottom: 10,
      left: 84,
      right: 84,
    });
    expect(fitMargins({ top: -5, bottom: 20, left: 10, right: 10 }, 210, 297)).toEqual({
      top: 0,
      bottom: 20,
      left: 10,
      right: 10,
    });
  });

  it.each([
    { band: band('', ' ', '\t'), height: 0 },
    { band: band('x'), height: Math.ceil(9 * (96 / 72) * 1.25) + 8 },
    { band: band('', '', 'x', 2), height: Math.ceil(4 * (96 / 72) * 1.25) + 8 },
  ])('a band of $band.left|$band.middle|$band.right at $band.fontSize pt is $height px high', ({ band: b, height }) => {
    expect(bandHeight(b)).toBe(height);
  });

  it('computes rows per page and characters per row, swapping the paper for landscape', () => {
    const font = { size: 13, lineHeight: 1.45, charWidth: 8 };
    const portrait = computeLayout(settings({ header: band(), footer: band() }), font, 3);
    const usable = (297 - 30) * (96 / 25.4) - 4;
    expect(portrait.rowHeight).toBeCloseTo(13 * 1.45);
    expect(portrait.linesPerPage).toBe(Math.floor(usable / (13 * 1.45)));
    expect(portrait.charsPerRow).toBe(Math.floor(((210 - 30) * (96 / 25.4)) / 8) - 4);
    const landscape = computeLayout(settings({ orientation: 'landscape' }), font, 3);
    expect([landscape.pageWidth, landscape.pageHeight]).toEqual([297, 210]);
    expect(landscape.charsPerRow).toBeGreaterThan(portrait.charsPerRow);
  });

  it('estimates pages from the rows each line takes', () => {
    const layout = {
      ...computeLayout(settings(), { size: 13, lineHeight: 1.45 }, 1),
      charsPerRow: 10,
      linesPerPage: 5,
    };
    expect(estimatePages([], layout, 4)).toBe(1);
    // 1 + 3 + 1 (a tab counts its tab size) + 1 = 6 rows → 2 pages.
    expect(estimatePages(['short', 'x'.repeat(25), '\t\tab', ''], layout, 4)).toBe(2);
  });
});

describe('the print document', () => {
  const doc = (lines: PreparedLine[]): PreparedDocument => ({
    lines,
    styles: [
      { fg: '#000000', bg: null, bold: false, italic: false, underline: false, strike: false },
      { fg: '#ff0000', bg: null, bold: true, italic: false, underline: false, strike: false },
    ],
    baseFg: '#000000',
    pageBg: null,
    fontFamily: 'DejaVu Sans Mono',
    fontSizePx: 13,
    lineHeight: 1.45,
    lineNumbers: true,
    numberWidth: 2,
    lineNumberStyle: { fg: '#808080', bg: null },
  });
  const ctx = { title: 'main.c', path: '/src/main.c', date: new Date(2026, 0, 2, 3, 4), locale: 'en-US' };

  it('writes pages with bands, numbered rows and styled runs', async () => {
    const s = settings({ footer: band('$(NOT_A_VARIABLE)', 'p$(CURRENT_PRINTING_PAGE)') });
    const layout = { ...computeLayout(s, { size: 13, lineHeight: 1.45, charWidth: 8 }, 2), linesPerPage: 2 };
    const html = await printDocument(doc([line(1, 'a<b', 'if'), line(2), line(10, 'z')]), layout, s, ctx);
    expect(html).toContain('<title>main.c</title>');
    expect(html).toContain(`<style data-vl-page>@page { size: 210mm 297mm; margin: 0; }</style>`);
    expect(html.match(/<div class="vlp-page" data-page="\d+">/g)).toHaveLength(2);
    expect(html).toContain('<span class="vlp-l">main.c</span>');
    expect(html).toContain('<span class="vlp-l">$(NOT_A_VARIABLE)</span><span class="vlp-m">p2</span>');
    expect(html).toContain('<div class="vlp-row"><span class="ln"> 1 </span>a&lt;b<span class="s1">if</span></div>');
    expect(html).toContain('.vlp-body .s1 { color: #ff0000; font-weight: bold; }');
  });

  it('leaves out a band whose texts are all blank', async () => {
    const s = settings({ header: band(' ', '', '') });
    const layout = computeLayout(s, { size: 13, lineHeight: 1.45 }, 1);
    expect(layout.headerHeight).toBe(0);
    const html = await printDocument(doc([line(1, 'x')]), layout, s, ctx);
    expect(html).not.toContain('vlp-band vlp-header');
    expect(html).not.toMatch(/\.vlp-header \{ height/);
  });
});

describe('print ranges', () => {
  const state = EditorState.create({ doc: 'one\ntwo\nthree\nfour', selection: EditorSelection.range(5, 9) });
  it.each([
    { range: undefined, span: { from: 0, to: 18 } },
    { range: 'selection', span: { from: 5, to: 9 } },
    { range: { from: 2, to: 3 }, span: { from: 4, to: 13 } },
    { range: { from: 3, to: 2 }, span: { from: 4, to: 13 } },
    { range: { from: -4, to: 99 }, span: { from: 0, to: 18 } },
    { range: { from: 'a', to: 2 }, span: { from: 0, to: 18 } },
  ])('$range covers $span', ({ range, span }) => {
    expect(printSpan(state, range)).toEqual(span);
  });

  it.each([
    ['1', '4', { from: 1, to: 4 }],
    [' 2 ', '2', { from: 2, to: 2 }],
    ['3', '2', null],
    ['0', '2', null],
    ['1', '5', null],
    ['1.5', '2', null],
    ['', '2', null],
  ])('lines %j to %j of 4 read as %j', (first, last, lines) => {
    expect(validLines(first, last, 4)).toEqual(lines);
  });
});
