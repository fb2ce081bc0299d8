// @vitest-environment jsdom
// Converting Notepad++ style files into themes: editor colours and kind, chrome, token colours from
// the preferred lexers, overrides per language, the font and what the report counts.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { convertNppThemeText } from '../../../src/features/styler/npp';
import { convertNppStyles, type NppConversion } from '../../../src/features/styler/npp/convert';
import { parseNppStyles } from '../../../src/features/styler/npp/parse';
import { TOKEN_TAGS } from '../../../src/services/points/themes';
import { builtinTheme } from '../../../src/services/themes/builtin';
import { contrastRatio, ensureContrast } from '../../../src/services/themes/colours';
import { parseThemeFile, serializeTheme } from '../../../src/services/themes/theme-file';

const fixture = (name: string) => readFileSync(join(__dirname, 'fixtures', name), 'utf8');

function convert(text: string, font = false): NppConversion {
  const parsed = parseNppStyles(text);
  if (!parsed.ok) throw new Error(`${parsed.code}: ${parsed.message}`);
  return convertNppStyles(parsed.value, 'converted', 'Converted', { font });
}

const tok = (conversion: NppConversion, tag: string) => conversion.theme.vars[`--vl-tok-${tag}`];

describe('converting a style file', () => {
  it('makes a dark theme on the dark default theme from a dark Default Style', () => {
    const { theme, report } = convert(fixture('monokai-like.xml'));
    expect(theme).toMatchObject({ id: 'converted', name: 'Converted', kind: 'dark', base: 'kelda-deep-sea' });
    expect(theme.vars).toMatchObject({
      '--vl-editor-bg': '#272822',
      '--vl-editor-fg': '#f8f8f2',
      '--vl-editor-caret': '#f8f8f0',
      '--vl-editor-selection': '#49483e',
      '--vl-tok-keyword': '#f92672',
      '--vl-tok-control': '#f92672',
      '--vl-tok-string': '#e6db74',
      '--vl-tok-type': '#a6e22e',
      '--vl-tok-comment': '#75715e',
      '--vl-tok-keyword-weight': 'bold',
      '--vl-tok-comment-style': 'italic',
      // Borrowed: one step, and two steps through a tag that borrowed itself.
      '--vl-tok-attribute-value': '#e6db74',
      '--vl-tok-doc-comment': '#75715e',
      '--vl-tok-constant': '#ae81ff',
      '--vl-tok-operator': '#f8f8f2',
      '--vl-tok-punctuation': '#f8f8f2',
      '--vl-tok-attribute': '#a6e22e',
    });
    // Only the class style has a background of its own.
    expect(theme.languages).toEqual({ '*': { type: { bg: '#3e3d32' } } });
    expect(theme.font).toBeUndefined();
    expect(report).toEqual({
      mappedGlobals: 4,
      mappedStyles: 6,
      unmappedGlobals: ['Wavy Thing'],
      unknownLexers: ['gibberish'],
      unmappedStyles: ['cpp: SPARKLE'],
      ignored: 2,
      skippedFont: { family: 'Consolas', size: 13 },
    });
  });

  it('takes the font in pixels only when asked', () => {
    expect(convert(fixture('monokai-like.xml'), true).theme.font).toEqual({ family: 'Consolas', size: 13 });
    const asked = convert(fixture('monokai-like.xml'), true).report;
    expect(asked.skippedFont).toBeUndefined();
  });

  it('writes a translucent find mark with its border from "Find Mark Style"', () => {
    const { theme } = convert(fixture('monokai-like.xml'));
    expect(theme.vars['--vl-find-mark']).toBe('rgba(255, 0, 0, 0.4)');
    expect(theme.vars['--vl-find-mark-border']).toBe('rgba(255, 0, 0, 0.7)');
  });

  it('converts a file with only global styles: tokens take the text colour, diff tags the base ones', () => {
    const conversion = convert(fixture('globals-only.xml'));
    const { theme, report } = conversion;
    expect(theme).toMatchObject({ kind: 'light', base: 'kelda-deep-sea-light' });
    expect(theme.languages).toBeUndefined();
    expect(report.mappedGlobals).toBe(1);
    const base = builtinTheme('kelda-deep-sea-light')!;
    for (const tag of TOKEN_TAGS) {
      if (['link', 'inserted', 'deleted', 'changed', 'invalid'].includes(tag)) {
        expect(tok(conversion, tag), tag).toBe(ensureContrast(base.vars[`--vl-tok-${tag}`]!, '#fafaf0', 3));
        expect(contrastRatio(tok(conversion, tag)!, '#fafaf0'), tag).toBeGreaterThanOrEqual(3);
      } else {
        expect(tok(conversion, tag), tag).toBe('#222222');
      }
    }
    // Emphasis the file does not state stays the base theme's.
    expect(theme.vars['--vl-tok-keyword-weight']).toBe(base.vars['--vl-tok-keyword-weight']);
  });

  it.each([
    ['with an "objc" lexer', fixture('cpp-family.xml'), { c: 'cpp', 'objective-c': 'objc', 'objective-cpp': 'cpp' }],
    [
      'alone',
      fixture('cpp-family.xml').replace(/<LexerType name="objc"[\s\S]*?<\/LexerType>/, ''),
      { c: 'cpp', 'objective-c': 'cpp', 'objective-cpp': 'cpp' },
    ],
    [
      'beside a "c" lexer',
      fixture('cpp-family.xml').replace(
        /<LexerType name="objc"[\s\S]*?<\/LexerType>/,
        '<LexerType name="c"><WordsStyle name="DEFAULT" fgColor="111111"/></LexerType>',
      ),
      { c: 'c', 'objective-c': 'cpp', 'objective-cpp': 'cpp' },
    ],
  ])('gives a "cpp" lexer its family of languages %s', (_, text, owners) => {
    const { theme } = convert(text);
    const cpp = { default: { fg: '#000000' } };
    expect(theme.languages?.cpp).toEqual(cpp);
    const expected: Record<string, unknown> = {
      cpp,
      objc: { default: { fg: '#000000' }, keyword: { fg: '#aa0000' }, control: { fg: '#aa0000' } },
      c: { default: { fg: '#111111' } },
    };
    for (const [language, owner] of Object.entries(owners)) {
      expect(theme.languages?.[language], language).toEqual(expected[owner]);
    }
    expect(tok({ theme, report: undefined! }, 'keyword')).toBe('#0000ff');
  });

  it('keeps lexer-specific styles to their own languages', () => {
    const conversion = convert(fixture('specific-styles.xml'));
    const { theme } = conversion;
    // Python's built-ins colour Python's functions only.
    expect(theme.languages?.python?.function).toEqual({ fg: '#880000' });
    expect(tok(conversion, 'function')).not.toBe('#880000');
    // HTML's double-quoted strings are its attribute values (bold, which attribute values are not by default).
    expect(theme.languages?.html?.['attribute-value']).toEqual({ fg: '#8000ff', bold: true });
    expect(tok(conversion, 'attribute-value')).not.toBe('#8000ff');
    expect(tok(conversion, 'tag')).toBe('#0000ff');
    expect(theme.languages?.['*']).toBeUndefined();
  });

  it('keeps tab texts readable against tabs of the wrong kind', () => {
    const { theme } = convert(
      '<GlobalStyles><WidgetStyle name="Default Style" fgColor="F8F8F2" bgColor="272822"/>' +
        '<WidgetStyle name="Inactive tabs" fgColor="2A2A2A" bgColor="FFFFFF"/>' +
        '<WidgetStyle name="Active tab text" fgColor="2B2B2B"/></GlobalStyles>',
    );
    const v = theme.vars;
    expect(v['--vl-tab-bg']).not.toBe('#ffffff');
    for (const [fg, bg] of [
      ['--vl-tab-fg', '--vl-tab-bg'],
      ['--vl-tab-active-fg', '--vl-tab-active-bg'],
    ] as const) {
      expect(contrastRatio(v[fg]!, v[bg]!), fg).toBeGreaterThanOrEqual(4.5);
    }
    expect(contrastRatio(v['--vl-tab-dirty-fg']!, v['--vl-tab-bg']!)).toBeGreaterThanOrEqual(3);
    expect(contrastRatio(v['--vl-tab-dirty-fg']!, v['--vl-tab-active-bg']!)).toBeGreaterThanOrEqual(4.5);
  });

  it.each([
    ['a light text', 'dark', 'EEEEEE', 'kelda-deep-sea'],
    ['a dark text', 'light', '202020', 'kelda-deep-sea-light'],
  ])('without a background, a theme with %s is %s', (_, kind, fg, base) => {
    const { theme } = convert(`<GlobalStyles><WidgetStyle name="Default Style" fgColor="${fg}"/></GlobalStyles>`);
    expect(theme).toMatchObject({ kind, base });
    expect(theme.vars['--vl-editor-bg']).toBe(builtinTheme(base)!.vars['--vl-editor-bg']);
  });

  it('maps globals by name or style id, the first one winning, and reads the odd ones', () => {
    const { theme, report } = convert(
      '<NotepadPlus><GlobalStyles>' +
        '<WidgetStyle name="" styleID="32" fgColor="101010" bgColor="FFFFFF"/>' +
        '<WidgetStyle name="Default Style" fgColor="FF0000" bgColor="000000"/>' +
        '<WidgetStyle name="Line number margin" fgColor="777777" bgColor="EEEEEE"/>' +
        '<WidgetStyle name="Mark Style 3" bgColor="00FF00"/>' +
        '<WidgetStyle name="Change History modified" fgColor="0000FF" bgColor="FF8800"/>' +
        '<WidgetStyle name="Document map" fgColor="112233" bgColor="FFFFFF"/>' +
        '<WidgetStyle name="Tab color 1" bgColor="FFFFFF"/>' +
        '<WidgetStyle name="Change History margin" bgColor="FFFFFF"/>' +
        '</GlobalStyles><LexerStyles><LexerType name="searchResult">' +
        '<WordsStyle name="Selected Line" bgColor="FFFF00"/><WordsStyle name="Hit Word" fgColor="FF0000"/>' +
        '</LexerType></LexerStyles></NotepadPlus>',
    );
    expect(theme.kind).toBe('light');
    expect(theme.vars).toMatchObject({
      '--vl-editor-bg': '#ffffff',
      '--vl-editor-fg': '#101010',
      '--vl-gutter-fg': '#777777',
      '--vl-gutter-bg': '#eeeeee',
      '--vl-mark-style-3': 'rgba(0, 255, 0, 0.45)',
      '--vl-change-unsaved': '#ff8800',
      '--vl-docmap-viewport': 'rgba(17, 34, 51, 0.25)',
      '--vl-docmap-viewport-hover': 'rgba(17, 34, 51, 0.33)',
      '--vl-sr-selected-bg': 'rgba(255, 255, 0, 0.4)',
    });
    expect(report).toMatchObject({ mappedGlobals: 6, unmappedGlobals: [], ignored: 3 });
  });

  it('lets the lowest priority win within a lexer and shares comment styles', () => {
    const conversion = convert(
      '<NotepadPlus><LexerStyles><LexerType name="java">' +
        '<WordsStyle name="DEFAULT" fgColor="000000" bgColor="FFFFFF"/>' +
        '<WordsStyle name="CLASS" fgColor="330000"/><WordsStyle name="KEYWORD2" fgColor="440000"/>' +
        '<WordsStyle name="COMMENT" fgColor="008000" fontStyle="2"/>' +
        '<WordsStyle name="" styleID="99" fgColor="123456"/><WordsStyle name="USER KEYWORDS 2"/>' +
        '</LexerType><LexerType name="Java"><WordsStyle name="KEYWORD" fgColor="FF0000"/></LexerType>' +
        '</LexerStyles></NotepadPlus>',
    );
    expect(tok(conversion, 'type')).toBe('#440000');
    expect(tok(conversion, 'comment')).toBe('#008000');
    expect(tok(conversion, 'block-comment')).toBe('#008000');
    expect(tok(conversion, 'keyword')).toBe('#000000');
    expect(conversion.theme.vars['--vl-tok-comment-style']).toBe('italic');
    expect(conversion.report).toMatchObject({ unmappedStyles: ['java: #99'], ignored: 1, mappedStyles: 4 });
    for (const language of ['java', 'kotlin', 'scala', 'groovy']) {
      expect(conversion.theme.languages?.[language], language).toBeUndefined();
    }
  });

  it('writes every converted theme so that the theme-file reader gives it back unchanged', () => {
    const texts = [
      ...['monokai-like.xml', 'globals-only.xml', 'cpp-family.xml', 'specific-styles.xml'].map(fixture),
      '<GlobalStyles><WidgetStyle name="Default Style" fontName="Fira Code" fontSize="400"/></GlobalStyles>',
    ];
    for (const text of texts) {
      for (const font of [false, true]) {
        const { theme } = convert(text, font);
        const back = parseThemeFile(serializeTheme(theme));
        expect(back).toEqual({ ok: true, theme });
      }
    }
  });
});

describe('converting a style file text', () => {
  it('names the theme by the file and counts what it mapped', () => {
    const result = convertNppThemeText(fixture('monokai-like.xml'), 'stylers.xml', {
      id: 'npp',
      name: '',
      font: false,
    });
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.value).toMatchObject({
      globals: 4,
      styles: 6,
      unmapped: ['Wavy Thing', 'cpp: SPARKLE'],
    });
    expect(result.value.theme).toMatchObject({ id: 'npp', name: 'Notepad++' });
    expect(result.value.report).toHaveLength(5);
  });

  it('cuts a long file name to a theme name the theme file keeps', () => {
    const result = convertNppThemeText(fixture('globals-only.xml'), `${'x'.repeat(70)}.xml`, {
      id: 'long',
      name: ' ',
      font: false,
    });
    if (!result.ok) throw new Error(result.message);
    expect(result.value.theme.name).toBe('x'.repeat(60));
    expect(parseThemeFile(serializeTheme(result.value.theme))).toEqual({ ok: true, theme: result.value.theme });
  });

  it.each([
    ['<NotepadPlus><GlobalStyles>', 'invalidXml'],
    ['<NotepadPlus><Colours/></NotepadPlus>', 'notATheme'],
  ])('fails on %j with %s', (text, code) => {
    const result = convertNppThemeText(text, 'x.xml', { id: 'x', name: 'X', font: true });
    expect(result).toMatchObject({ ok: false, code });
  });
});
