// Theme files: reading with every value checked, writing, and the ids and names of user themes.
import { describe, expect, it } from 'vitest';
import { builtinTheme } from '../../src/services/themes/builtin';
import { parseThemeFile, serializeTheme, themeSlug, uniqueThemeName } from '../../src/services/themes/theme-file';

const read = (data: unknown, id?: string) => {
  const result = parseThemeFile(typeof data === 'string' ? data : JSON.stringify(data), id);
  if (!result.ok) throw new Error(`${result.code}: ${result.error}`);
  return result.theme;
};

describe('reading a theme file', () => {
  it.each([
    ['{ nope', 'json', /^invalid JSON: /],
    ['[1, 2]', 'notTheme', /^not a theme object$/],
    ['"text"', 'notTheme', /^not a theme object$/],
    ['{"name": "  ", "vars": {}}', 'name', /^missing "name"$/],
    ['{"name": "A", "vars": []}', 'vars', /^missing "vars"$/],
    ['{"name": "A", "vars": {"--vl-bg": "#000"}}', 'kind', /^missing "kind"$/],
    ['{"name": "A", "kind": "grey", "vars": {"--vl-editor-bg": "url(x)"}}', 'kind', /^missing "kind"$/],
  ])('%s fails with %s', (text, code, error) => {
    const result = parseThemeFile(text);
    expect(result.ok).toBe(false);
    if (result.ok) return;
    expect(result.code).toBe(code);
    expect(result.error).toMatch(error);
  });

  it('drops unsafe and font-layer vars and keeps the rest', () => {
    const theme = read({
      name: 'Mixed',
      kind: 'light',
      vars: {
        '--vl-bg': ' #fafafa ',
        '--vl-bookmark': '#ff0000',
        '--vl-editor-font-size': '30px',
        '--vl-editor-bg': 'url(https://example.org/x.png)',
        '--vl-fg': 'IMAGE-SET("a.png" 1x)',
        '--vl-muted': 'red; } body { display: none',
        '--vl-accent': '#000</style>',
        '--vl-border': '\\75rl(x)',
        '--vl-hover': 'expression(alert(1))',
        '--vl-active': '-webkit-image-set(x)',
        '--vl-panel-bg': 'x'.repeat(301),
        '--vl-tab-bg': '',
        '--vl-tab-fg': 3,
        '--vl-Tok-keyword': '#123456',
        '--other': '#123456',
        '--vl-menu-bg': 'element(#x)',
        '--vl-menu-fg': 'rgba(0, 0, 0, 0.5)',
      },
    });
    const base = builtinTheme('kelda-deep-sea-light')!.vars;
    expect(theme.vars['--vl-bg']).toBe('#fafafa');
    expect(theme.vars['--vl-bookmark']).toBe('#ff0000');
    expect(theme.vars['--vl-menu-fg']).toBe('rgba(0, 0, 0, 0.5)');
    expect(theme.vars['--vl-editor-font-size']).toBeUndefined();
    for (const name of ['--vl-editor-bg', '--vl-fg', '--vl-muted', '--vl-accent', '--vl-border', '--vl-hover']) {
      expect(theme.vars[name]).toBe(base[name]);
    }
    for (const name of ['--vl-active', '--vl-panel-bg', '--vl-tab-bg', '--vl-tab-fg', '--vl-menu-bg']) {
      expect(theme.vars[name]).toBe(base[name]);
    }
    expect(theme.vars['--other']).toBeUndefined();
    expect(theme.vars['--vl-Tok-keyword']).toBeUndefined();
    expect(theme.base).toBe('kelda-deep-sea-light');
  });

  it('takes the kind from the editor background when the file has none', () => {
    const theme = read({ name: 'Night', vars: { '--vl-editor-bg': '#050505' } });
    expect(theme.kind).toBe('dark');
    expect(theme.vars['--vl-tok-keyword']).toBe(builtinTheme('kelda-deep-sea')!.vars['--vl-tok-keyword']);
    expect(read({ name: 'Day', vars: { '--vl-editor-bg': 'rgb(250, 250, 240)' } }).kind).toBe('light');
  });

  it('fills in from the named built-in base and keeps only built-in bases', () => {
    const theme = read({ name: 'Mono', kind: 'dark', base: 'monokai', vars: {} });
    expect(theme.base).toBe('monokai');
    expect(theme.vars).toEqual(builtinTheme('monokai')!.vars);
    expect(read({ name: 'X', kind: 'dark', base: 'mine', vars: {} }).base).toBe('kelda-deep-sea');
  });

  it.each([
    [{ id: 'my-theme' }, undefined, 'my-theme'],
    [{ id: 'My Theme' }, undefined, 'cafe-noir'],
    [{ id: '-x' }, undefined, 'cafe-noir'],
    [{ id: 'my-theme' }, 'forced', 'forced'],
  ])('takes the id from %j (forced %s) as %s', (fields, forced, id) => {
    expect(read({ name: 'Café Noir', kind: 'dark', vars: {}, ...fields }, forced).id).toBe(id);
  });

  it('cuts the name to 60 characters', () => {
    expect(read({ name: `  ${'n'.repeat(70)}  `, kind: 'dark', vars: {} }).name).toBe('n'.repeat(60));
  });

  it.each([
    [
      { family: 'Fira Code; } x {', size: '13.26' },
      { family: 'Fira Code  x', size: 13.3 },
    ],
    [{ family: '<>;', size: 3 }, undefined],
    [{ family: 'a'.repeat(201), size: 201 }, undefined],
    [{ size: 200 }, { size: 200 }],
    ['Fira', undefined],
  ])('keeps the valid fields of the font %j', (font, kept) => {
    expect(read({ name: 'F', kind: 'dark', vars: {}, font }).font).toEqual(kept);
  });

  it('keeps only well-formed language styles', () => {
    const theme = read({
      name: 'L',
      kind: 'light',
      vars: {},
      languages: {
        javascript: {
          keyword: { fg: '#F00', bg: 'rgb(0, 0, 255)', bold: true, italic: 'yes' },
          default: { fg: '#000', bold: true },
          bogus: { fg: '#000' },
          string: { fg: 'red' },
        },
        '*': { comment: { fg: '#00ff00', bg: '#eeeeee', italic: true }, default: { bg: '#fff' } },
        'bad"key': { keyword: { fg: '#000' } },
        empty: { keyword: {} },
      },
    });
    expect(theme.languages).toEqual({
      javascript: { keyword: { fg: '#ff0000', bg: '#0000ff', bold: true }, default: { fg: '#000000' } },
      '*': { comment: { bg: '#eeeeee', italic: true } },
    });
  });
});

describe('writing a theme file', () => {
  it('writes the keys in order with two-space indentation and a final line feed', () => {
    const text = serializeTheme({
      id: 'x',
      name: 'X',
      kind: 'dark',
      base: 'dark',
      font: { size: 14 },
      vars: { '--vl-bg': '#000000' },
      languages: {},
    });
    expect(text).toBe(
      '{\n  "$type": "vantorel-theme",\n  "version": 1,\n  "id": "x",\n  "name": "X",\n  "kind": "dark",\n' +
        '  "base": "dark",\n  "font": {\n    "size": 14\n  },\n  "vars": {\n    "--vl-bg": "#000000"\n  }\n}\n',
    );
    expect(serializeTheme({ id: 'x', name: 'X', kind: 'dark', vars: {} }, 'Other')).toContain('"name": "Other"');
  });

  it('reads back the theme it wrote', () => {
    const theme = read({
      id: 'round-trip',
      name: 'Round Trip',
      kind: 'light',
      base: 'paper',
      font: { family: 'Iosevka, monospace', size: 12.5 },
      vars: { '--vl-bookmark': '#123456', '--vl-bg': '#fefefe' },
      languages: { python: { keyword: { fg: '#112233', underline: true } } },
    });
    expect(read(serializeTheme(theme))).toEqual(theme);
    expect(read(serializeTheme(theme), 'round-trip')).toEqual(theme);
  });
});

describe('ids and names', () => {
  it.each([
    ['Ünïcode Thème', 'unicode-theme'],
    ['ınk', 'ink'],
    ['!!!', 'theme'],
    ['  My -- Theme  ', 'my-theme'],
    [`${'a'.repeat(39)} b`, 'a'.repeat(39)],
    ['Classic', 'classic-2'],
    ['auto', 'auto-2'],
  ])('the slug of %j is %s', (name, slug) => {
    expect(themeSlug(name, () => false)).toBe(slug);
  });

  it('counts past taken slugs', () => {
    const taken = new Set(['mine', 'mine-2']);
    expect(themeSlug('Mine', (id) => taken.has(id))).toBe('mine-3');
  });

  it.each([
    ['Ocean', ['ocean'], 'Ocean (2)'],
    ['Ocean', ['Ocean', 'OCEAN (2)'], 'Ocean (3)'],
    ['  ', [], 'Theme'],
    ['Fresh', ['Other'], 'Fresh'],
  ])('a free name for %j beside %j is %j', (name, existing, free) => {
    expect(uniqueThemeName(name, existing)).toBe(free);
  });
});
