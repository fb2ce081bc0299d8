import { javascript } from '@codemirror/lang-javascript';
import { defaultHighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import type { JobContext } from '../../src/features/printexport/jobs';
import type { ColourMode } from '../../src/features/printexport/model';
import {
  paperColours,
  prepareDocument,
  rangeLines,
  tokenStyle,
  type ClassStyle,
  type ColourSource,
  type EditorColours,
} from '../../src/features/printexport/prepare';
import { columnsOf, paperText } from '../../src/features/printexport/text';
import { invertLightness, opaqueColour } from '../../src/features/printexport/colours';

const ctx: JobContext = {
  signal: new AbortController().signal,
  checkpoint: async () => undefined,
  yieldNow: async () => undefined,
  progress: () => undefined,
};

const DARK: EditorColours = {
  text: 'rgb(255, 255, 255)',
  background: 'rgb(30, 30, 30)',
  gutterText: 'rgba(255, 255, 255, 0.5)',
  gutterBackground: 'rgb(40, 40, 40)',
};

const KEYWORD: ClassStyle = {
  color: 'rgb(86, 156, 214)',
  background: 'rgba(255, 255, 0, 0.5)',
  bold: true,
  italic: false,
  underline: false,
  strike: false,
};

/** Every highlighted token looks like a keyword; the base text has no class. */
const source = (editor: EditorColours = DARK): ColourSource => ({ editor: () => editor, classStyle: () => KEYWORD });

function jsState(text: string, tabSize = 4) {
  return EditorState.create({
    doc: text,
    extensions: [javascript(), syntaxHighlighting(defaultHighlightStyle), EditorState.tabSize.of(tabSize)],
  });
}

const options = (mode: ColourMode = 'wysiwyg') => ({
  mode,
  lineNumbers: true,
  tabSize: 4,
  fontFamily: 'monospace',
  fontSizePx: 13,
  lineHeight: 1.45,
  highlight: true,
});

describe('colours on paper', () => {
  it.each([
    // mode, base text, page background, line-number colours
    ['wysiwyg', '#ffffff', '#1e1e1e', { fg: '#949494', bg: '#282828' }],
    ['invert', '#000000', null, { fg: '#6b6b6b', bg: null }],
    ['blackOnWhite', '#000000', null, { fg: '#000000', bg: null }],
    ['noBackground', '#ffffff', null, { fg: '#949494', bg: null }],
  ] as const)('%s', (mode, baseFg, pageBg, lineNumbers) => {
    const paper = paperColours(DARK, mode);
    expect(paper.baseFg).toBe(baseFg);
    expect(paper.pageBg).toBe(pageBg);
    expect(paper.lineNumberStyle).toEqual(lineNumbers);
  });

  it.each([
    ['wysiwyg', '#569cd6', '#8f8f0f'],
    ['invert', '#296fa9', null],
    ['blackOnWhite', '#000000', null],
    ['noBackground', '#569cd6', null],
  ] as const)('a token in %s mode', (mode, fg, bg) => {
    const style = tokenStyle(KEYWORD, mode, '#1e1e1e', '#ffffff');
    expect(style).toEqual({ fg, bg, bold: true, italic: false, underline: false, strike: false });
  });

  it('inverts lightness only and blends translucent colours', () => {
    expect(invertLightness('#ffffff')).toBe('#000000');
    expect(invertLightness('#000000')).toBe('#ffffff');
    expect(invertLightness('#808080')).toBe('#7f7f7f');
    expect(opaqueColour('rgba(0, 0, 0, 0)', '#ffffff')).toBeNull();
    expect(opaqueColour('rgba(0, 0, 0, 0.5)', '#ffffff')).toBe('#808080');
    expect(opaqueColour('nonsense', '#ffffff')).toBeNull();
  });

  it('falls back to black on white with a grey gutter', () => {
    const paper = paperColours(
      { text: null, background: 'transparent', gutterText: null, gutterBackground: null },
      'wysiwyg',
    );
    expect([paper.baseFg, paper.pageBg, paper.lineNumberStyle.fg, paper.lineNumberStyle.bg]).toEqual([
      '#000000',
      null,
      '#808080',
      null,
    ]);
  });
});

describe('text on paper', () => {
  it.each([
    ['a\tb', 0, 'a   b', 5],
    ['\tx', 2, '  x', 5],
    ['a\r', 0, 'a', 1],
    ['\x00\x1b\x7f', 0, '\u2400\u241b\u2421', 3],
    ['日本', 0, '日本', 4],
    ['e\u0301', 0, 'e\u0301', 1],
    ['😀\t', 0, '😀  ', 4],
  ])('%j from column %i', (text, column, out, end) => {
    expect(paperText(text, column, 4)).toEqual({ text: out, column: end });
  });

  it('counts columns per code point', () => {
    expect(columnsOf('ab日\u200b😀\ud840\udc00')).toBe(8);
  });
});

describe('preparing a document', () => {
  it('colours tokens, merges runs of one style and numbers the lines', async () => {
    const state = jsState('let a = 1;\n\tif (x) return\x01;\n');
    const doc = await prepareDocument(state, { from: 0, to: state.doc.length }, options(), source(), ctx);
    expect(doc.lines.map((l) => l.number)).toEqual([1, 2, 3]);
    expect(doc.lines.map((l) => l.runs.map((r) => r.text).join(''))).toEqual([
      'let a = 1;',
      '    if (x) return\u2401;',
      '',
    ]);
    const keyword = doc.lines[0]!.runs[0]!;
    expect(keyword).toEqual({ text: 'let', style: 1 });
    expect(doc.styles[1]).toEqual({
      fg: '#569cd6',
      bg: '#8f8f0f',
      bold: true,
      italic: false,
      underline: false,
      strike: false,
    });
    for (const line of doc.lines)
      for (let i = 1; i < line.runs.length; i++) expect(line.runs[i]!.style).not.toBe(line.runs[i - 1]!.style);
    expect(doc.pageBg).toBe('#1e1e1e');
    expect(doc.numberWidth).toBe(1);
  });

  it('writes everything in the base style without highlighting', async () => {
    const state = jsState('let a = 1;');
    const doc = await prepareDocument(
      state,
      { from: 0, to: state.doc.length },
      { ...options(), highlight: false },
      source(),
      ctx,
    );
    expect(doc.lines[0]!.runs).toEqual([{ text: 'let a = 1;', style: 0 }]);
    expect(doc.styles).toHaveLength(1);
  });

  it('cuts the range to its lines and leaves out a last line it only touches', async () => {
    const state = jsState('one\ntwo\nthree\n');
    const cases: [number, number, string[]][] = [
      [0, 8, ['one', 'two']], // ends at the start of "three"
      [5, 10, ['wo', 'th']],
      [0, state.doc.length, ['one', 'two', 'three', '']],
      [4, 4, ['']],
    ];
    for (const [from, to, texts] of cases) {
      const doc = await prepareDocument(state, { from, to }, options(), source(), ctx);
      expect(doc.lines.map((l) => l.runs.map((r) => r.text).join(''))).toEqual(texts);
    }
    expect(rangeLines(state, 0, 4)).toEqual({ first: 1, last: 1 });
    expect(rangeLines(state, 4, 4)).toEqual({ first: 2, last: 2 });
  });

  it('keeps a line longer than one step whole, tab stops and surrogate pairs included', async () => {
    const long = `${'x'.repeat(16_383)}😀\t${'y'.repeat(20_000)}`;
    const state = jsState(`${long}\nz`);
    const doc = await prepareDocument(
      state,
      { from: 0, to: state.doc.length },
      { ...options(), highlight: false },
      source(),
      ctx,
    );
    expect(doc.lines).toHaveLength(2);
    const text = doc.lines[0]!.runs.map((r) => r.text).join('');
    // 16,383 + 2 columns, so the tab fills to column 16,388.
    expect(text).toBe(`${'x'.repeat(16_383)}😀   ${'y'.repeat(20_000)}`);
    expect(doc.lines[1]!.runs[0]!.text).toBe('z');
  });

  it('steps through many lines without losing or repeating one', async () => {
    const text = Array.from({ length: 2000 }, (_, i) => `line ${i + 1}`).join('\n');
    const state = jsState(text);
    const doc = await prepareDocument(
      state,
      { from: 0, to: text.length },
      { ...options(), highlight: false },
      source(),
      ctx,
    );
    expect(doc.lines.map((l) => l.runs[0]?.text ?? '').join('\n')).toBe(text);
    expect(doc.numberWidth).toBe(4);
  });
});
