// The style table the Style Configurator edits: the global styles with the theme properties behind
// them, the properties derived from those, and the style groups (global, all languages, one language).
import { TOKEN_TAGS } from '../../services/points/themes';
import { builtinThemes } from '../../services/themes/builtin';
import { mixColors, parseColor, withAlpha } from '../../services/themes/colours';
import { ALL_LANGUAGES, DEFAULT_STYLE } from '../../services/themes/style-names';

/** A property computed from an edited one; `compute` gets a colour that parses. */
export interface DerivedProperty {
  property: string;
  compute(source: string): string;
}

export interface GlobalStyle {
  id: string;
  /** The theme property for the foreground colour. */
  fg?: string;
  /** The theme property for the background colour. */
  bg?: string;
  /** Properties recomputed from `fg` (or `bg` when the style has no foreground). */
  derived?: readonly DerivedProperty[];
  /** The style that also edits the theme's font. */
  font?: true;
}

/** Alpha raised by `step` (a colour without alpha counts as opaque), at most 1. */
function alphaPlus(step: number): (source: string) => string {
  return (source) => withAlpha(source, Math.min(1, (parseColor(source)?.a ?? 1) + step));
}

const border = (property: string): DerivedProperty => ({ property, compute: alphaPlus(0.3) });

const markStyles: GlobalStyle[] = [1, 2, 3, 4, 5].map((n) => ({ id: `markStyle${n}`, bg: `--vl-mark-style-${n}` }));

/** The global styles in list order. */
export const GLOBAL_STYLES: readonly GlobalStyle[] = [
  { id: 'default', fg: '--vl-editor-fg', bg: '--vl-editor-bg', font: true },
  { id: 'currentLine', bg: '--vl-editor-current-line' },
  { id: 'selection', bg: '--vl-editor-selection' },
  { id: 'caret', fg: '--vl-editor-caret' },
  { id: 'lineNumbers', fg: '--vl-gutter-fg', bg: '--vl-gutter-bg' },
  { id: 'fold', fg: '--vl-fold-fg' },
  {
    id: 'bookmark',
    fg: '--vl-bookmark',
    derived: [
      { property: '--vl-bookmark-shine', compute: (c) => mixColors(c, '#ffffff', 0.55) },
      { property: '--vl-bookmark-edge', compute: (c) => mixColors(c, '#000000', 0.3) },
    ],
  },
  { id: 'braceMatch', fg: '--vl-brace-match-fg', bg: '--vl-brace-match-bg' },
  { id: 'braceBad', fg: '--vl-brace-bad-fg', bg: '--vl-brace-bad-bg' },
  { id: 'whitespace', fg: '--vl-whitespace' },
  { id: 'indentGuide', fg: '--vl-indent-guide' },
  { id: 'edge', fg: '--vl-edge', bg: '--vl-edge-bg' },
  { id: 'smartHighlight', bg: '--vl-smart-highlight' },
  { id: 'findMark', bg: '--vl-find-mark', derived: [border('--vl-find-mark-border')] },
  ...markStyles,
  { id: 'incSearch', bg: '--vl-incsearch-highlight', derived: [border('--vl-incsearch-highlight-border')] },
  { id: 'tagMatch', bg: '--vl-tag-match', derived: [border('--vl-tag-match-border')] },
  { id: 'activeTabFocused', fg: '--vl-tab-active-border' },
  { id: 'activeTabUnfocused', fg: '--vl-tab-unfocused-border' },
  { id: 'activeTabText', fg: '--vl-tab-active-fg', bg: '--vl-tab-active-bg' },
  { id: 'inactiveTabs', fg: '--vl-tab-fg', bg: '--vl-tab-bg' },
  { id: 'searchResult', bg: '--vl-sr-selected-bg' },
  { id: 'eolSymbol', fg: '--vl-eol-symbol' },
  { id: 'nonPrinting', fg: '--vl-special-char' },
  { id: 'changeModified', fg: '--vl-change-unsaved' },
  { id: 'changeSaved', fg: '--vl-change-saved' },
  {
    id: 'documentMap',
    bg: '--vl-docmap-viewport',
    derived: [{ property: '--vl-docmap-viewport-hover', compute: alphaPlus(0.08) }],
  },
];

export function globalStyle(id: string): GlobalStyle | undefined {
  return GLOBAL_STYLES.find((style) => style.id === id);
}

/** The property a style's derived properties are computed from. */
export function derivedSource(style: GlobalStyle): string | undefined {
  return style.derived ? (style.fg ?? style.bg) : undefined;
}

/** Every property a global style edits: foreground, background and derived ones. */
export function styleProperties(style: GlobalStyle): string[] {
  return [style.fg, style.bg, ...(style.derived ?? []).map((d) => d.property)].filter(
    (p): p is string => p !== undefined,
  );
}

let baseSet: ReadonlySet<string> | null = null;

/** The properties every built-in theme defines (those of the first built-in theme). */
export function baseProperties(): ReadonlySet<string> {
  baseSet ??= new Set(Object.keys(builtinThemes()[0]!.vars));
  return baseSet;
}

/** A property a theme may leave unset, so that the stylesheet's value for its kind applies. */
export function isSecondaryProperty(property: string): boolean {
  return !baseProperties().has(property);
}

/**
 * Recomputes, in `vars`, the properties derived from `changed`: from its new value when that parses,
 * else removed (base properties stay). Returns `vars` (changed in place) for chaining.
 */
export function recomputeDerived(vars: Record<string, string>, changed: string): Record<string, string> {
  for (const style of GLOBAL_STYLES) {
    if (derivedSource(style) !== changed) continue;
    const source = vars[changed];
    const usable = source !== undefined && parseColor(source) !== null;
    for (const derived of style.derived!) {
      if (usable) vars[derived.property] = derived.compute(source);
      else if (isSecondaryProperty(derived.property)) delete vars[derived.property];
    }
  }
  return vars;
}

export const GLOBAL_GROUP = 'global';
/** The plain-text language: its only style is "default". */
export const PLAIN_TEXT = 'text';

/** The style ids of a group: global styles, the token tags, or "default" and the token tags. */
export function groupStyles(group: string): string[] {
  if (group === GLOBAL_GROUP) return GLOBAL_STYLES.map((style) => style.id);
  if (group === ALL_LANGUAGES) return [...TOKEN_TAGS];
  if (group === PLAIN_TEXT) return [DEFAULT_STYLE];
  return [DEFAULT_STYLE, ...TOKEN_TAGS];
}

/** The UI text key of a style's name within its group. */
export function styleNameKey(group: string, style: string): string {
  if (group === GLOBAL_GROUP) return `styler:global.${style}`;
  return style === DEFAULT_STYLE ? 'styler:token.default' : `styler:token.${style}`;
}

export interface StyleGroup {
  id: string;
  /** A UI text key ("styler:group.…") or, for a language, its literal name. */
  label: string;
  /** True when `label` is a UI text key. */
  translated: boolean;
}

/** The groups in list order: global styles, all languages, then the languages as given. */
export function styleGroups(languages: readonly { id: string; name: string }[]): StyleGroup[] {
  return [
    { id: GLOBAL_GROUP, label: 'styler:group.global', translated: true },
    { id: ALL_LANGUAGES, label: 'styler:group.all', translated: true },
    ...languages.map((lang) =>
      lang.id === PLAIN_TEXT
        ? { id: lang.id, label: 'styler:group.text', translated: true }
        : { id: lang.id, label: lang.name, translated: false },
    ),
  ];
}
