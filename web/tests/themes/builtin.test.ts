// The built-in themes: order, completeness, the derivation and the contrast each one promises.
import { describe, expect, it } from 'vitest';
import { TOKEN_TAGS } from '../../src/services/points/themes';
import { baseThemeOf, builtinThemes, DERIVED_DEFINITIONS } from '../../src/services/themes/builtin';
import { contrastRatio, mixColors, withAlpha } from '../../src/services/themes/colours';
import { deriveTheme } from '../../src/services/themes/derive';

const CHROME = [
  'bg',
  'fg',
  'muted',
  'border',
  'accent',
  'accent-fg',
  'hover',
  'active',
  'focus-ring',
  'danger',
  'warning',
  'success',
  'menubar-bg',
  'menu-bg',
  'menu-fg',
  'menu-hover-bg',
  'menu-hover-fg',
  'menu-shadow',
  'toolbar-bg',
  'tabbar-bg',
  'tab-bg',
  'tab-fg',
  'tab-active-bg',
  'tab-active-fg',
  'tab-active-border',
  'tab-unfocused-border',
  'tab-dirty-fg',
  'statusbar-bg',
  'statusbar-fg',
  'panel-bg',
  'panel-fg',
  'input-bg',
  'input-border',
  'popup-bg',
  'popup-fg',
  'popup-border',
  'popup-selected-bg',
  'popup-selected-fg',
];
const EDITOR = [
  'editor-bg',
  'editor-fg',
  'editor-caret',
  'editor-selection',
  'editor-current-line',
  'gutter-bg',
  'gutter-fg',
  'gutter-border',
  'gutter-active-bg',
  'gutter-active-fg',
  'fold-fg',
  'fold-placeholder-bg',
  'fold-placeholder-border',
  'fold-placeholder-fg',
  'brace-match-bg',
  'brace-match-fg',
  'brace-match-border',
  'brace-bad-bg',
  'brace-bad-fg',
  'smart-highlight',
  'find-mark',
  'find-mark-border',
  'find-mark-current',
  'whitespace',
  'special-char',
];
const CONSTANTS = [
  'font-ui',
  'font-ui-size',
  'editor-caret-width',
  'tok-keyword-weight',
  'tok-operator-weight',
  'tok-comment-style',
];
const FAMILIES = [...CONSTANTS, ...CHROME, ...EDITOR, ...TOKEN_TAGS.map((t) => `tok-${t}`)].map((n) => `--vl-${n}`);

const themes = builtinThemes();

describe('the built-in themes', () => {
  it('come in registry order with their name keys and kinds', () => {
    expect(themes.map((t) => [t.id, t.name, t.kind])).toEqual([
      ['kelda-deep-sea', 'themes:theme.keldaDeepSea', 'dark'],
      ['kelda-deep-sea-light', 'themes:theme.keldaDeepSeaLight', 'light'],
      ['classic', 'themes:theme.classic', 'light'],
      ['dark', 'themes:theme.dark', 'dark'],
      ['solarized-light', 'themes:theme.solarizedLight', 'light'],
      ['solarized-dark', 'themes:theme.solarizedDark', 'dark'],
      ['monokai', 'themes:theme.monokai', 'dark'],
      ['high-contrast', 'themes:theme.highContrast', 'dark'],
      ['high-contrast-light', 'themes:theme.highContrastLight', 'light'],
      ['paper', 'themes:theme.paper', 'light'],
      ['ocean-light', 'themes:theme.oceanLight', 'light'],
      ['midnight', 'themes:theme.midnight', 'dark'],
      ['forest', 'themes:theme.forest', 'dark'],
      ['graphite', 'themes:theme.graphite', 'dark'],
      ['ember', 'themes:theme.ember', 'dark'],
    ]);
  });

  it.each(themes.map((t) => [t.id, t] as const))(
    '%s defines every property of the families and nothing else',
    (_, theme) => {
      expect(Object.keys(theme.vars).sort()).toEqual([...FAMILIES].sort());
      expect(Object.values(theme.vars).every((v) => typeof v === 'string' && v !== '')).toBe(true);
    },
  );

  it('keep the caret width of the high-contrast themes and the shared one elsewhere', () => {
    const width = Object.fromEntries(themes.map((t) => [t.id, t.vars['--vl-editor-caret-width']]));
    expect(width['high-contrast']).toBe('2px');
    expect(width['high-contrast-light']).toBe('2px');
    expect(width['dark']).toBe('1.5px');
    expect(width['paper']).toBe('1.5px');
  });

  // The fixed tables list values in key order: a value out of place shows as a colour on the wrong key.
  it.each([
    ['classic', '--vl-bg', '#f3f3f3'],
    ['classic', '--vl-special-char', '#d00000'],
    ['classic', '--vl-tok-keyword', '#0000ff'],
    ['classic', '--vl-tok-invalid', '#ff0000'],
    ['classic', '--vl-tok-operator-weight', 'bold'],
    ['classic', '--vl-tok-comment-style', 'normal'],
    ['dark', '--vl-bg', '#1f2024'],
    ['monokai', '--vl-editor-bg', '#272822'],
    ['high-contrast', '--vl-tok-punctuation', '#e6e6e6'],
    ['high-contrast', '--vl-editor-caret-width', '2px'],
  ])('%s sets %s to %s', (id, key, value) => {
    expect(themes.find((t) => t.id === id)!.vars[key]).toBe(value);
  });

  it('derive the chrome from the editor colours, the accent and the palette of the kind', () => {
    const paper = themes.find((t) => t.id === 'paper')!.vars;
    const bg = '#f6eedb';
    expect(paper['--vl-editor-bg']).toBe(bg);
    expect(paper['--vl-bg']).toBe(mixColors(bg, '#000000', 0.05));
    expect(paper['--vl-tabbar-bg']).toBe(mixColors(bg, '#000000', 0.1));
    expect(paper['--vl-menu-bg']).toBe(mixColors(bg, '#ffffff', 0.6));
    expect(paper['--vl-focus-ring']).toBe(withAlpha('#8a5a1c', 0.5));
    expect(paper['--vl-hover']).toBe('rgba(0, 0, 0, 0.06)');
    expect(paper['--vl-tab-active-border']).toBe('#f2a516');
    expect(paper['--vl-tok-comment-style']).toBe('italic');
    const graphite = themes.find((t) => t.id === 'graphite')!.vars;
    expect(graphite['--vl-bg']).toBe(mixColors('#1e1f22', '#000000', 0.2));
    expect(graphite['--vl-panel-bg']).toBe(mixColors('#1e1f22', '#ffffff', 0.03));
    expect(graphite['--vl-tok-comment-style']).toBe('normal');
    expect(themes.find((t) => t.id === 'high-contrast-light')!.vars['--vl-tok-operator-weight']).toBe('bold');
  });

  it('give the two default themes their overrides over the derived values', () => {
    const deep = themes[0]!.vars;
    expect(deep['--vl-bg']).toBe('#071121');
    expect(deep['--vl-menu-shadow']).toBe('0 16px 44px rgba(2, 8, 22, 0.65)');
    expect(deep['--vl-danger']).toBe('#ff758a');
    const light = themes[1]!.vars;
    expect(light['--vl-input-bg']).toBe('#ffffff');
    // Not overridden in the light one: derived.
    expect(light['--vl-find-mark']).toBe('rgba(255, 0, 0, 0.22)');
  });

  it('make a derived theme from a definition without accent or optional editor colours', () => {
    const syntax = Object.fromEntries(TOKEN_TAGS.map((t) => [t, '#808080'])) as Record<
      (typeof TOKEN_TAGS)[number],
      string
    >;
    const theme = deriveTheme('x', 'X', { editor: { bg: '#ffffff', fg: '#999999' }, syntax, keywordBold: false });
    expect(theme.kind).toBe('light');
    expect(theme.vars['--vl-accent']).toBe('#2f6fdd');
    expect(theme.vars['--vl-editor-current-line']).toBe(mixColors('#ffffff', '#4040ff', 0.07));
    expect(theme.vars['--vl-gutter-bg']).toBe(mixColors('#ffffff', '#000000', 0.06));
    expect(theme.vars['--vl-tok-keyword-weight']).toBe('normal');
    // No syntax contrast asked for: token colours as given; the text still meets 4.5.
    expect(theme.vars['--vl-tok-string']).toBe('#808080');
    expect(contrastRatio(theme.vars['--vl-editor-fg']!, '#ffffff')).toBeGreaterThanOrEqual(4.5);
  });
});

describe('the contrast minimums of the derived themes', () => {
  const derived = themes.filter((t) => DERIVED_DEFINITIONS[t.id]);
  it.each(derived.map((t) => [t.id, t] as const))('%s', (id, theme) => {
    const def = DERIVED_DEFINITIONS[id]!;
    const v = theme.vars;
    const T = def.chrome?.textContrast ?? 4.5;
    const S = def.chrome?.secondaryContrast ?? 3;
    const failures: string[] = [];
    const check = (fg: string, bg: string, min: number) => {
      const ratio = contrastRatio(v[fg]!, v[bg]!);
      if (ratio < min - 1e-9) failures.push(`${fg} on ${bg}: ${ratio.toFixed(2)} < ${min}`);
    };
    check('--vl-editor-fg', '--vl-editor-bg', T);
    check('--vl-editor-fg', '--vl-editor-current-line', T);
    check('--vl-editor-fg', '--vl-editor-selection', T);
    check('--vl-gutter-fg', '--vl-gutter-bg', S);
    check('--vl-gutter-active-fg', '--vl-gutter-active-bg', S);
    check('--vl-accent-fg', '--vl-accent', T);
    check('--vl-fold-placeholder-fg', '--vl-fold-placeholder-bg', T);
    for (const tag of TOKEN_TAGS) check(`--vl-tok-${tag}`, '--vl-editor-bg', def.syntaxContrast!);
    if (!def.overrides?.['--vl-bg']) {
      check('--vl-fg', '--vl-bg', T);
      check('--vl-menu-fg', '--vl-menu-bg', T);
      check('--vl-statusbar-fg', '--vl-statusbar-bg', T);
      check('--vl-tab-fg', '--vl-tab-bg', T);
      check('--vl-panel-fg', '--vl-panel-bg', T);
    }
    expect(failures).toEqual([]);
  });
});

describe('the fixed-table themes', () => {
  it.each(themes.filter((t) => !DERIVED_DEFINITIONS[t.id]).map((t) => [t.id, t] as const))(
    '%s has editor text of at least 4.5:1',
    (_, theme) => {
      expect(contrastRatio(theme.vars['--vl-editor-fg']!, theme.vars['--vl-editor-bg']!)).toBeGreaterThanOrEqual(4.5);
    },
  );
});

describe('the base theme of a theme', () => {
  it.each([
    [{ base: 'monokai', kind: 'light' as const }, 'monokai'],
    [{ id: 'classic', kind: 'dark' as const }, 'classic'],
    [{ id: 'mine', kind: 'dark' as const }, 'kelda-deep-sea'],
    [{ base: 'nope', kind: 'light' as const }, 'kelda-deep-sea-light'],
  ])('%j is built on %s', (theme, id) => {
    expect(baseThemeOf(theme).id).toBe(id);
  });
});
