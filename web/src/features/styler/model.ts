// What the Style Configurator shows for one style of a theme, and the edits and resets it makes.
// Every function here is pure: it takes a theme and returns a new one (or the same when nothing changed).
import type { Theme, ThemeStyle, TokenTag } from '../../services/points/themes';
import { baseThemeOf } from '../../services/themes/builtin';
import { colorKind, sanitizeFontFamily, toHex } from '../../services/themes/colours';
import {
  GLOBAL_GROUP,
  globalStyle,
  isSecondaryProperty,
  recomputeDerived,
  styleProperties,
  type GlobalStyle,
} from './global-styles';
import { acceptedColour, ALL_LANGUAGES, DEFAULT_STYLE, isTokenTag } from '../../services/themes/style-names';

export interface StyleView {
  fg?: string;
  bg?: string;
  fgDefault: boolean;
  bgDefault: boolean;
  fgCanDefault: boolean;
  bgCanDefault: boolean;
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  font?: { family: string; size?: number };
}

/** One edit from the dialog; a field left out is not changed, null means "Use default". */
export interface StyleChange {
  fg?: string | null;
  bg?: string | null;
  bold?: boolean | null;
  italic?: boolean | null;
  underline?: boolean | null;
  fontFamily?: string | null;
  fontSize?: number | null;
}

export interface Emphasis {
  bold: boolean;
  italic: boolean;
  underline: boolean;
}

const EDITOR_FG = '--vl-editor-fg';
const EDITOR_BG = '--vl-editor-bg';
const FLAGS = ['bold', 'italic', 'underline'] as const;
export const MAX_FONT_FAMILY = 200;
export const FONT_SIZE_MIN = 4;
export const FONT_SIZE_MAX = 200;

export const tokenProperty = (tag: string) => `--vl-tok-${tag}`;

/** The font family as stored, or null when it cannot be used. */
export function acceptedFontFamily(value: string): string | null {
  const family = value.replace(/[;{}<>\\]/g, '').trim();
  if (family === '' || family.length > MAX_FONT_FAMILY || sanitizeFontFamily(family) === '') return null;
  return family;
}

export function acceptedFontSize(value: unknown): number | null {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < FONT_SIZE_MIN || value > FONT_SIZE_MAX)
    return null;
  return Math.round(value * 10) / 10;
}

function isBoldWeight(value: string | undefined, absent: boolean): boolean {
  if (value === undefined) return absent;
  const text = value.trim().toLowerCase();
  if (text === 'bold' || text === 'bolder') return true;
  const weight = Number(text);
  return text !== '' && Number.isFinite(weight) && weight >= 600;
}

/** The emphasis a tag has from the theme's variables alone. */
export function inheritedEmphasis(theme: Theme, tag: TokenTag): Emphasis {
  const vars = theme.vars;
  const bold =
    tag === 'keyword' || tag === 'control'
      ? isBoldWeight(vars['--vl-tok-keyword-weight'], true)
      : tag === 'operator'
        ? isBoldWeight(vars['--vl-tok-operator-weight'], false)
        : tag === 'heading';
  const italic =
    (tag === 'comment' || tag === 'block-comment' || tag === 'doc-comment') &&
    vars['--vl-tok-comment-style']?.trim().toLowerCase() === 'italic';
  return { bold, italic, underline: tag === 'link' || tag === 'invalid' };
}

const styleOf = (theme: Theme, group: string, style: string): ThemeStyle | undefined =>
  theme.languages?.[group]?.[style];

/** The all-language style of a tag: what a language's tag inherits. */
export function allLanguageStyle(theme: Theme, tag: TokenTag): { fg: string; bg?: string } & Emphasis {
  const entry = styleOf(theme, ALL_LANGUAGES, tag);
  const inherited = inheritedEmphasis(theme, tag);
  return {
    fg: theme.vars[tokenProperty(tag)] ?? theme.vars[EDITOR_FG] ?? '#000000',
    ...(entry?.bg !== undefined ? { bg: entry.bg } : {}),
    bold: entry?.bold ?? inherited.bold,
    italic: entry?.italic ?? inherited.italic,
    underline: entry?.underline ?? inherited.underline,
  };
}

/** Reads a property's value in effect (the theme's, else the page's); hex or undefined. */
export type ComputedValue = (property: string) => string | undefined;

const hex = (value: string | undefined) => (value === undefined ? undefined : (toHex(value) ?? undefined));
const defined = <T extends object>(value: T): T =>
  Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined)) as T;

/** What the dialog shows for a style of a group. */
export function styleView(
  theme: Theme,
  group: string,
  style: string,
  computed: ComputedValue = () => undefined,
): StyleView {
  const editorFg = hex(theme.vars[EDITOR_FG] ?? computed(EDITOR_FG));
  const editorBg = hex(theme.vars[EDITOR_BG] ?? computed(EDITOR_BG));
  if (group === GLOBAL_GROUP) {
    const g = globalStyle(style);
    if (!g) return { fgDefault: false, bgDefault: false, fgCanDefault: false, bgCanDefault: false };
    const side = (property: string | undefined) =>
      property === undefined
        ? { value: undefined, isDefault: false, canDefault: false }
        : {
            value: hex(theme.vars[property] ?? computed(property)),
            isDefault: theme.vars[property] === undefined,
            canDefault: isSecondaryProperty(property),
          };
    const fg = side(g.fg);
    const bg = side(g.bg);
    return defined({
      fg: fg.value,
      bg: bg.value,
      fgDefault: fg.isDefault,
      bgDefault: bg.isDefault,
      fgCanDefault: fg.canDefault,
      bgCanDefault: bg.canDefault,
      font: g.font ? defined({ family: theme.font?.family ?? '', size: theme.font?.size }) : undefined,
    });
  }
  const own = styleOf(theme, group, style);
  if (style === DEFAULT_STYLE) {
    return defined({
      fg: hex(own?.fg) ?? editorFg,
      bg: hex(own?.bg) ?? editorBg,
      fgDefault: own?.fg === undefined,
      bgDefault: own?.bg === undefined,
      fgCanDefault: true,
      bgCanDefault: true,
    });
  }
  if (!isTokenTag(style)) return { fgDefault: false, bgDefault: false, fgCanDefault: false, bgCanDefault: false };
  const all = allLanguageStyle(theme, style);
  if (group === ALL_LANGUAGES) {
    return defined({
      fg: hex(all.fg),
      bg: hex(all.bg) ?? editorBg,
      fgDefault: theme.vars[tokenProperty(style)] === undefined,
      bgDefault: all.bg === undefined,
      fgCanDefault: false,
      bgCanDefault: true,
      bold: all.bold,
      italic: all.italic,
      underline: all.underline,
    });
  }
  const languageDefault = styleOf(theme, group, DEFAULT_STYLE);
  return defined({
    fg: hex(own?.fg) ?? hex(all.fg),
    bg: hex(own?.bg) ?? hex(all.bg) ?? hex(languageDefault?.bg) ?? editorBg,
    fgDefault: own?.fg === undefined,
    bgDefault: own?.bg === undefined,
    fgCanDefault: true,
    bgCanDefault: true,
    bold: own?.bold ?? all.bold,
    italic: own?.italic ?? all.italic,
    underline: own?.underline ?? all.underline,
  });
}

function copyTheme(theme: Theme): Theme {
  const copy: Theme = { ...theme, vars: { ...theme.vars } };
  if (theme.font) copy.font = { ...theme.font };
  if (theme.languages) {
    copy.languages = Object.fromEntries(
      Object.entries(theme.languages).map(([lang, styles]) => [
        lang,
        Object.fromEntries(Object.entries(styles).map(([name, s]) => [name, { ...s }])),
      ]),
    );
  }
  return copy;
}

/** Drops undefined fields, empty styles and languages, an empty `languages` and an empty or blank font. */
export function cleanTheme(theme: Theme): Theme {
  const out: Theme = { ...theme };
  for (const key of Object.keys(out) as (keyof Theme)[]) if (out[key] === undefined) delete out[key];
  if (out.languages) {
    const languages: NonNullable<Theme['languages']> = {};
    for (const [lang, styles] of Object.entries(out.languages)) {
      const kept: Record<string, ThemeStyle> = {};
      for (const [name, style] of Object.entries(styles)) {
        const clean = defined(style);
        if (Object.keys(clean).length > 0) kept[name] = clean;
      }
      if (Object.keys(kept).length > 0) languages[lang] = kept;
    }
    if (Object.keys(languages).length > 0) out.languages = languages;
    else delete out.languages;
  }
  if (out.font) {
    const font = defined(out.font);
    if (typeof font.family === 'string' && font.family.trim() === '') delete font.family;
    if (Object.keys(font).length > 0) out.font = font;
    else delete out.font;
  }
  return out;
}

function entryOf(theme: Theme, group: string, style: string): ThemeStyle {
  theme.languages ??= {};
  const styles = (theme.languages[group] ??= {});
  return (styles[style] ??= {});
}

/** Sets or removes a colour of a language entry: null removes, an unusable value keeps the old one. */
function editEntryColour(entry: ThemeStyle, key: 'fg' | 'bg', value: string | null | undefined): void {
  if (value === undefined) return;
  if (value === null) {
    delete entry[key];
    return;
  }
  const colour = acceptedColour(value);
  if (colour !== null) entry[key] = colour;
}

/** Stores emphasis only where it differs from what the style would inherit. */
function editEmphasis(entry: ThemeStyle, change: StyleChange, inherited: Emphasis): void {
  for (const flag of FLAGS) {
    const value = change[flag];
    if (value === undefined) continue;
    if (value === null || value === inherited[flag]) delete entry[flag];
    else entry[flag] = value;
  }
}

function editGlobal(theme: Theme, g: GlobalStyle, change: StyleChange): void {
  const vars = theme.vars;
  for (const [key, property] of [
    ['fg', g.fg],
    ['bg', g.bg],
  ] as const) {
    const value = change[key];
    if (property === undefined || value === undefined) continue;
    if (value === null) {
      if (!isSecondaryProperty(property)) continue;
      delete vars[property];
    } else {
      const colour = acceptedColour(value);
      if (colour === null) continue;
      vars[property] = colour;
    }
    recomputeDerived(vars, property);
    if (property === EDITOR_BG && vars[EDITOR_BG] !== undefined) theme.kind = colorKind(vars[EDITOR_BG]);
  }
  if (!g.font) return;
  if (change.fontFamily !== undefined) {
    if (change.fontFamily === null || change.fontFamily.trim() === '') {
      if (theme.font) delete theme.font.family;
    } else {
      const family = acceptedFontFamily(change.fontFamily);
      if (family !== null) theme.font = { ...theme.font, family };
    }
  }
  if (change.fontSize !== undefined) {
    if (change.fontSize === null) {
      if (theme.font) delete theme.font.size;
    } else {
      const size = acceptedFontSize(change.fontSize);
      if (size !== null) theme.font = { ...theme.font, size };
    }
  }
}

/** Applies one change to a style of a theme; returns the cleaned new theme. */
export function editStyle(theme: Theme, group: string, style: string, change: StyleChange): Theme {
  const next = copyTheme(theme);
  if (group === GLOBAL_GROUP) {
    const g = globalStyle(style);
    if (g) editGlobal(next, g, change);
  } else if (group === ALL_LANGUAGES) {
    if (!isTokenTag(style)) return theme;
    if (typeof change.fg === 'string') {
      const colour = acceptedColour(change.fg);
      if (colour !== null) next.vars[tokenProperty(style)] = colour;
    }
    const entry = entryOf(next, group, style);
    editEntryColour(entry, 'bg', change.bg);
    editEmphasis(entry, change, inheritedEmphasis(next, style));
  } else if (style === DEFAULT_STYLE || isTokenTag(style)) {
    const entry = entryOf(next, group, style);
    editEntryColour(entry, 'fg', change.fg);
    editEntryColour(entry, 'bg', change.bg);
    if (isTokenTag(style)) editEmphasis(entry, change, allLanguageStyle(next, style));
  }
  return cleanTheme(next);
}

/** Gives a style the value of the theme's base theme; the same theme when that changes nothing. */
export function resetStyle(theme: Theme, group: string, style: string): Theme {
  const base = baseThemeOf(theme);
  const next = copyTheme(theme);
  const copyVar = (property: string) => {
    const value = base.vars[property];
    if (value !== undefined) next.vars[property] = value;
    else delete next.vars[property];
  };
  if (group === GLOBAL_GROUP) {
    const g = globalStyle(style);
    if (!g) return theme;
    for (const property of styleProperties(g)) copyVar(property);
    if (g.font) {
      if (base.font) next.font = { ...base.font };
      else delete next.font;
    }
    if (g.bg === EDITOR_BG && next.vars[EDITOR_BG] !== undefined) next.kind = colorKind(next.vars[EDITOR_BG]);
  } else if (group === ALL_LANGUAGES) {
    if (!isTokenTag(style)) return theme;
    copyVar(tokenProperty(style));
    const from = base.languages?.[ALL_LANGUAGES]?.[style];
    if (from) entryOf(next, group, style);
    if (from) next.languages![group]![style] = { ...from };
    else delete next.languages?.[group]?.[style];
  } else {
    delete next.languages?.[group]?.[style];
  }
  const cleaned = cleanTheme(next);
  return sameTheme(cleaned, theme) ? theme : cleaned;
}

/** Whether two themes hold the same values (key order aside). */
export function sameTheme(a: Theme, b: Theme): boolean {
  return canonical(a) === canonical(b);
}

function canonical(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value && typeof value === 'object') {
    const entries = Object.entries(value)
      .filter(([, v]) => v !== undefined)
      .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    return `{${entries.map(([k, v]) => `${JSON.stringify(k)}:${canonical(v)}`).join(',')}}`;
  }
  return JSON.stringify(value);
}
