import { describe, expect, it } from 'vitest';
import type { Theme } from '../../src/services/points/themes';
import { builtinTheme } from '../../src/services/themes/builtin';
import { cssString, languageStyleSheet, needsClasses } from '../../src/features/styler/language-styles';

const withLanguages = (languages: Theme['languages']): Theme => ({
  ...builtinTheme('classic')!,
  id: 'mine',
  name: 'Mine',
  languages,
});

describe('per-language stylesheet', () => {
  it.each([
    ['python', '"python"'],
    ['a"b', '"a\\"b"'],
    ['back\\slash', '"back\\\\slash"'],
    ['line\nfeed\rreturn', '"line\\a feed\\d return"'],
    ['"\n', '"\\"\\a "'],
  ])('writes the id %j as the CSS string %s', (id, css) => {
    expect(cssString(id)).toBe(css);
  });

  it('writes rules for the all-language entries, a language default and its tags', () => {
    const sheet = languageStyleSheet(
      withLanguages({
        '*': { keyword: { bold: false, bg: '#eeeeee' }, string: { fg: '#ff0000' } },
        'we"ird\nid': { default: { fg: '#111111', bg: '#fafafa' }, keyword: { fg: '#aa0000', underline: true } },
      }),
    );
    expect(sheet.split('\n')).toEqual([
      '.cm-editor .vl-st-keyword { background-color: #eeeeee; font-weight: normal; }',
      '.cm-editor[data-vl-lang="we\\"ird\\a id"] { --vl-editor-fg: #111111; --vl-editor-bg: #fafafa; }',
      '.cm-editor[data-vl-lang="we\\"ird\\a id"] .vl-st-keyword { color: #aa0000; text-decoration: underline; }',
    ]);
  });

  it('lets only parsed colours reach the stylesheet', () => {
    const sheet = languageStyleSheet(
      withLanguages({
        python: { default: { fg: 'red; } body { display: none' }, keyword: { fg: 'url(x)', bg: 'rgb(1, 2, 3)' } },
      }),
    );
    expect(sheet).toBe('.cm-editor[data-vl-lang="python"] .vl-st-keyword { background-color: #010203; }');
  });

  it('asks for the classes only where the theme styles the language or every language', () => {
    expect(needsClasses(withLanguages(undefined), 'python')).toBe(false);
    expect(needsClasses(withLanguages({ rust: { keyword: { bold: true } } }), 'python')).toBe(false);
    expect(needsClasses(withLanguages({ rust: { keyword: { bold: true } } }), 'rust')).toBe(true);
    expect(needsClasses(withLanguages({ '*': { keyword: { bold: true } } }), 'python')).toBe(true);
  });
});
