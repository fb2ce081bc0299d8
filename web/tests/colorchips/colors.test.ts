// @vitest-environment jsdom
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import { scanBrackets } from '../../src/features/colorchips/brackets';
import { parseColor } from '../../src/base/colors';
import { findColors, rewriteColor } from '../../src/features/colorchips/colors';
import { applyPickedColor, rainbowBrackets } from '../../src/features/colorchips/view';

describe('finding colours', () => {
  it('swatches only the literals that stand alone and parse', () => {
    expect(findColors('#abc #abcde x#abc rgb(300,0,0) rgba(0,0,0,.5)').map((c) => [c.raw, c.from])).toEqual([
      ['#abc', 0],
      ['rgba(0,0,0,.5)', 31],
    ]);
  });

  it.each([
    ['red and blue', []],
    ['#abc-1 #abc_ 1#abc', []],
    [`a${' '.repeat(5000)}#fff`, []],
    ['color: #FFF; background: hsl(120deg 50% 50% / 25%)', ['#FFF', 'hsl(120deg 50% 50% / 25%)']],
  ])('%#', (line, raws) => {
    expect(findColors(line).map((c) => c.raw)).toEqual(raws);
  });
});

describe('parsing colours', () => {
  it.each([
    ['#abc', 'hex3', [170, 187, 204, 1]],
    ['#abcd', 'hex4', [170, 187, 204, 221 / 255]],
    ['#0a0b0c80', 'hex8', [10, 11, 12, 128 / 255]],
    ['rgb(100%, 0%, 50%)', 'rgb', [255, 0, 128, 1]],
    ['RGB(1 2 3 / 50%)', 'rgba', [1, 2, 3, 0.5]],
    ['rgba(0,0,0,.5)', 'rgba', [0, 0, 0, 0.5]],
    ['hsl(0.5turn, 100%, 50%)', 'hsl', [0, 255, 255, 1]],
    ['hsla(-120, 100%, 50%, 1)', 'hsla', [0, 0, 255, 1]],
  ])('%s', (raw, format, [r, g, b, a]) => {
    expect(parseColor(raw)).toMatchObject({ format, r, g, b, a });
  });

  it.each([
    'rgb(256, 0, 0)',
    'rgb(101%, 0%, 0%)',
    'rgba(0, 0, 0, 1.5)',
    'rgb(1 2 3 / 4 / 5)',
    'rgb(1, 2)',
    'hsl(10, 50, 50%)',
    'rgb(a, b, c)',
  ])('%s is no colour', (raw) => {
    expect(parseColor(raw)).toBeNull();
  });

  it('gives the css text with a rounded alpha', () => {
    expect(parseColor('#12345678')!.css).toBe('rgba(18, 52, 86, 0.471)');
  });
});

describe('rewriting picked colours', () => {
  it.each([
    ['#ABC', '#112233', '#112233'.toUpperCase()],
    ['#abc', '#aabbcc', '#aabbcc'],
    ['#AbC', '#aabbcc', '#aabbcc'],
    ['#abc8', '#102030', '#10203088'],
    ['rgb(1, 2, 3)', '#ff0000', 'rgb(255, 0, 0)'],
    ['rgba(0,0,0,.5)', '#ff0000', 'rgba(255, 0, 0, 0.5)'],
    ['hsl(0, 0%, 0%)', '#00ff00', 'hsl(120, 100%, 50%)'],
    ['hsla(0, 0%, 0%, 0.25)', '#ffffff', 'hsla(0, 0%, 100%, 0.25)'],
  ])('%s picked as %s', (raw, chosen, text) => {
    expect(rewriteColor(parseColor(raw)!, chosen)).toBe(text);
  });

  it('writes only while the literal is still in place', () => {
    const view = new EditorView({ state: EditorState.create({ doc: 'a { color: #ABC; }' }) });
    const color = findColors(view.state.doc.line(1).text)[0]!;
    expect(applyPickedColor(view, color, '#ff0000')).toBe(true);
    expect(view.state.doc.toString()).toBe('a { color: #FF0000; }');
    expect(applyPickedColor(view, color, '#00ff00')).toBe(false);
    expect(view.state.doc.toString()).toBe('a { color: #FF0000; }');
    view.destroy();
  });
});

describe('rainbow brackets', () => {
  const colours = (text: string) =>
    scanBrackets(text)
      .map(({ pos, color }) => `${text[pos]}${color}`)
      .join(' ');
  it.each([
    ['f(a[b{c}])', '(0 [1 {2 }2 ]1 )0'],
    ['( [ ) ]', '(0 [1 )0'],
    ['(")" // )\n/* ] */ \'(\' `\n)` )', '(0 )0'],
    ['x) (', '(0'],
    ['( // unterminated ) )', '(0'],
    ['((((()))))', '(0 (1 (2 (3 (0 )0 )3 )2 )1 )0'],
  ])('%s', (text, expected) => {
    expect(colours(text)).toBe(expected);
  });

  it('colours only the asked range but counts what comes before', () => {
    expect(scanBrackets('(( ))', 3).map((b) => b.color)).toEqual([1, 0]);
  });
});

describe('rainbow brackets across tab switches', () => {
  const marks = (view: EditorView) => {
    const found: string[] = [];
    view.plugin(rainbowBrackets)!.decorations.between(0, view.state.doc.length, (from, to, deco) => {
      found.push(`${view.state.sliceDoc(from, to)}${from}:${String(deco.spec.class)}`);
    });
    return found;
  };

  it('shows a document again with the marks it had without scanning it again, and a changed text afresh', () => {
    const parent = document.body.appendChild(document.createElement('div'));
    const a = EditorState.create({ doc: 'f(a[b{c}])\n'.repeat(40), extensions: [rainbowBrackets] });
    const b = EditorState.create({ doc: 'g((x))\n'.repeat(40), extensions: [rainbowBrackets] });
    const view = new EditorView({ state: a, parent });
    try {
      const shownA = view.plugin(rainbowBrackets)!.decorations;
      const marksA = marks(view);
      expect(marksA.slice(0, 6)).toEqual([
        '(1:vl-rb-0',
        '[3:vl-rb-1',
        '{5:vl-rb-2',
        '}7:vl-rb-2',
        ']8:vl-rb-1',
        ')9:vl-rb-0',
      ]);
      view.setState(b);
      expect(marks(view).slice(0, 4)).toEqual(['(1:vl-rb-0', '(2:vl-rb-1', ')4:vl-rb-1', ')5:vl-rb-0']);
      view.setState(a);
      expect(view.plugin(rainbowBrackets)!.decorations).toBe(shownA);
      expect(marks(view)).toEqual(marksA);
      view.dispatch({ changes: { from: 0, insert: '[' } });
      expect(marks(view).slice(0, 3)).toEqual(['[0:vl-rb-0', '(2:vl-rb-1', '[4:vl-rb-2']);
    } finally {
      view.destroy();
      parent.remove();
    }
  });
});
