import { describe, expect, it } from 'vitest';
import type { Theme } from '../../src/services/points/themes';
import { builtinTheme } from '../../src/services/themes/builtin';
import { editStyle, resetStyle, styleView, type StyleChange } from '../../src/features/styler/model';

function userTheme(from = 'classic'): Theme {
  const theme = structuredClone(builtinTheme(from)!);
  delete theme.vars['--vl-tok-keyword-weight'];
  return { ...theme, id: 'mine', name: 'Mine', base: from };
}

describe('editing a style', () => {
  const padded = (colour: string, length: number) => colour + ' '.repeat(length - colour.length);

  it.each<[string, string, string, StyleChange, (before: Theme, after: Theme) => void]>([
    [
      'a colour of 65 characters is ignored',
      'global',
      'caret',
      { fg: padded('#ff0000', 65) },
      (b, a) => expect(a).toEqual(b),
    ],
    [
      'a colour of 64 characters is stored as hex',
      'global',
      'caret',
      { fg: padded('rgb(255, 0, 0)', 64) },
      (_, a) => expect(a.vars['--vl-editor-caret']).toBe('#ff0000'),
    ],
    ['a colour that does not parse is ignored', 'global', 'caret', { fg: 'reddish' }, (b, a) => expect(a).toEqual(b)],
    [
      'null on a base property is refused',
      'global',
      'selection',
      { bg: null },
      (b, a) => expect(a.vars['--vl-editor-selection']).toBe(b.vars['--vl-editor-selection']),
    ],
    [
      'a dark editor background turns a light theme dark',
      'global',
      'default',
      { bg: '#101010' },
      (_, a) => {
        expect(a.kind).toBe('dark');
        expect(a.vars['--vl-editor-bg']).toBe('#101010');
      },
    ],
    [
      'a translucent colour keeps its alpha',
      'global',
      'findMark',
      { bg: '#00ff0040' },
      (_, a) => {
        expect(a.vars['--vl-find-mark']).toBe('#00ff0040');
        expect(a.vars['--vl-find-mark-border']).toBe('rgba(0, 255, 0, 0.551)');
      },
    ],
    [
      'the font family is cleaned and stored',
      'global',
      'default',
      { fontFamily: ' Fira Code;}, monospace ' },
      (_, a) => expect(a.font).toEqual({ family: 'Fira Code, monospace' }),
    ],
    [
      'a blank font family removes the font',
      'global',
      'default',
      { fontFamily: '   ' },
      (_, a) => expect(a.font).toBeUndefined(),
    ],
    [
      'a font size is rounded to one decimal',
      'global',
      'default',
      { fontSize: 13.26 },
      (_, a) => expect(a.font).toEqual({ size: 13.3 }),
    ],
    [
      'a font size out of range is ignored',
      'global',
      'default',
      { fontSize: 3.9 },
      (_, a) => expect(a.font).toBeUndefined(),
    ],
  ])('%s', (_, group, style, change, check) => {
    const before = userTheme();
    check(before, editStyle(before, group, style, change));
  });

  it('"Use default" on the bookmark marker removes it and what it derives', () => {
    let theme = editStyle(userTheme(), 'global', 'bookmark', { fg: '#ff0000' });
    expect(theme.vars).toMatchObject({
      '--vl-bookmark': '#ff0000',
      '--vl-bookmark-shine': '#ff8c8c',
      '--vl-bookmark-edge': '#b30000',
    });
    theme = editStyle(theme, 'global', 'bookmark', { fg: null });
    for (const property of ['--vl-bookmark', '--vl-bookmark-shine', '--vl-bookmark-edge'])
      expect(theme.vars[property]).toBeUndefined();
    const view = styleView(theme, 'global', 'bookmark', () => '#123456');
    expect(view).toMatchObject({ fg: '#123456', fgDefault: true, fgCanDefault: true });
    expect(styleView(theme, 'global', 'selection').bgCanDefault).toBe(false);
  });

  it('stores emphasis under "All languages" only where it differs from the inherited one', () => {
    const plain = editStyle(userTheme(), '*', 'keyword', { bold: false });
    expect(plain.languages).toEqual({ '*': { keyword: { bold: false } } });
    expect(styleView(plain, '*', 'keyword').bold).toBe(false);
    const back = editStyle(plain, '*', 'keyword', { bold: true });
    expect(back.languages).toBeUndefined();
  });

  it('keeps a language override apart from the all-language style', () => {
    let theme = editStyle(userTheme(), '*', 'keyword', { fg: '#0000ff', bg: '#eeeeee' });
    expect(theme.vars['--vl-tok-keyword']).toBe('#0000ff');
    theme = editStyle(theme, 'python', 'keyword', { fg: '#aa0000', bold: true, italic: true });
    // bold is what the keyword inherits, so only the colour and italic are stored
    expect(theme.languages?.python).toEqual({ keyword: { fg: '#aa0000', italic: true } });
    expect(styleView(theme, 'python', 'keyword')).toMatchObject({ fg: '#aa0000', bg: '#eeeeee', bold: true });
    expect(styleView(theme, 'rust', 'keyword')).toMatchObject({ fg: '#0000ff', fgDefault: true });
    theme = editStyle(theme, 'python', 'keyword', { fg: null, italic: null });
    expect(theme.languages?.python).toBeUndefined();
  });
});

describe('resetting a style to the base theme', () => {
  const classic = builtinTheme('classic')!;

  it.each<[string, string, StyleChange]>([
    ['global', 'caret', { fg: '#123456' }],
    ['global', 'bookmark', { fg: '#123456' }],
    ['global', 'default', { bg: '#000000', fontSize: 20 }],
    ['*', 'string', { fg: '#123456', bg: '#222222', italic: true }],
    ['python', 'default', { fg: '#123456' }],
  ])('%s / %s returns to the base values', (group, style, change) => {
    const theme = userTheme();
    const edited = editStyle(theme, group, style, change);
    expect(edited).not.toEqual(theme);
    const reset = resetStyle(edited, group, style);
    expect(styleView(reset, group, style)).toEqual(
      styleView({ ...classic, id: 'mine', base: 'classic' }, group, style),
    );
    expect(reset.kind).toBe(classic.kind);
    expect(reset.font).toBeUndefined();
  });

  it('changes nothing when the style already has the base value', () => {
    const theme = userTheme();
    expect(resetStyle(theme, 'global', 'caret')).toBe(theme);
  });
});
