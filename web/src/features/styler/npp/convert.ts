// Turning a parsed Notepad++ style file into a theme: editor and chrome colours, the token colours
// taken from the best-suited lexers, emphasis, all-language and per-language overrides.
import { TOKEN_TAGS, type Theme, type ThemeStyle, type TokenTag } from '../../../services/points/themes';
import { baseThemeOf } from '../../../services/themes/builtin';
import { colorKind, contrastRatio, ensureContrast, isLight, withAlpha } from '../../../services/themes/colours';
import { deriveChrome, type EditorColours } from '../../../services/themes/derive';
import { globalStyle, recomputeDerived } from '../global-styles';
import { acceptedFontFamily, acceptedFontSize, allLanguageStyle, inheritedEmphasis } from '../model';
import type { NppStyle, NppStyleFile } from './parse';
import {
  BASE_BORROW_CONTRAST,
  GLOBAL_STYLE_IDS,
  GLOBAL_STYLE_TABLE,
  isIgnoredGlobal,
  isIgnoredWordStyle,
  LEXER_PREFERENCE,
  LEXER_TABLE,
  LEXER_WORD_STYLES,
  normaliseGlobalName,
  normaliseLexerName,
  normaliseWordName,
  SEARCH_RESULT_LEXER,
  SEARCH_RESULT_MAPPING,
  SEARCH_RESULT_STYLE,
  TAG_FALLBACKS,
  WORD_STYLE_TABLE,
  type GlobalMapping,
  type LexerInfo,
  type StyleTag,
} from './tables';

export interface NppReport {
  mappedGlobals: number;
  mappedStyles: number;
  unmappedGlobals: string[];
  unknownLexers: string[];
  /** "lexer: style" for each word style without a counterpart. */
  unmappedStyles: string[];
  /** Notepad++-specific styles left out without a report line. */
  ignored: number;
  /** The file's font when it was not taken ({size} in pixels). */
  skippedFont?: { family?: string; size?: number };
}

export interface NppConversion {
  theme: Theme;
  report: NppReport;
}

interface Entry {
  style: NppStyle;
  priority: number;
  /** From the lexer's own table: styles only that lexer's languages. */
  specific: boolean;
}

interface ConvertedLexer {
  key: string;
  info: LexerInfo;
  tags: Map<StyleTag, Entry>;
}

const TAB_TEXT_KEEP = 3;
const TAB_TEXT_MIN = 4.5;
const FLAGS = ['bold', 'italic', 'underline'] as const;
/** Colours are read as "#rrggbb" in lower case; any other form is compared ignoring case too. */
const same = (a: string | undefined, b: string | undefined) =>
  a !== undefined && b !== undefined && a.toLowerCase() === b.toLowerCase();
const tokenProperty = (tag: TokenTag) => `--vl-tok-${tag}`;

function styleLabel(style: NppStyle): string {
  if (style.name !== '') return style.name;
  return style.styleId !== undefined ? `#${style.styleId}` : '?';
}

function pickGlobals(file: NppStyleFile, report: NppReport): Map<string, { style: NppStyle; mapping: GlobalMapping }> {
  const picks = new Map<string, { style: NppStyle; mapping: GlobalMapping }>();
  for (const style of file.globals) {
    const name = normaliseGlobalName(style.name);
    let mapping = GLOBAL_STYLE_TABLE.get(name);
    if (!mapping && style.styleId !== undefined) {
      const alias = GLOBAL_STYLE_IDS.get(style.styleId);
      if (alias !== undefined) mapping = GLOBAL_STYLE_TABLE.get(alias);
    }
    if (mapping) {
      if (!picks.has(mapping.style)) picks.set(mapping.style, { style, mapping });
    } else if (isIgnoredGlobal(name)) report.ignored++;
    else if (style.name !== '') report.unmappedGlobals.push(style.name);
  }
  return picks;
}

function convertLexer(
  key: string,
  info: LexerInfo,
  name: string,
  styles: readonly NppStyle[],
  report: NppReport,
): ConvertedLexer {
  const own = LEXER_WORD_STYLES.get(key);
  const tags = new Map<StyleTag, Entry>();
  for (const style of styles) {
    const word = normaliseWordName(style.name);
    const specific = own?.get(word);
    const targets = specific ?? WORD_STYLE_TABLE.get(word);
    if (!targets) {
      if (isIgnoredWordStyle(word)) report.ignored++;
      else report.unmappedStyles.push(`${name}: ${styleLabel(style)}`);
      continue;
    }
    report.mappedStyles++;
    for (const [tag, priority] of targets) {
      const current = tags.get(tag);
      if (!current || priority < current.priority) tags.set(tag, { style, priority, specific: specific !== undefined });
    }
  }
  const keyword = tags.get('keyword');
  const comment = tags.get('comment');
  const block = tags.get('block-comment');
  if (!tags.has('control') && keyword) tags.set('control', keyword);
  if (!block && comment) tags.set('block-comment', comment);
  if (!comment && block) tags.set('comment', block);
  return { key, info, tags };
}

/** Writes a mapped global style's colours into the properties of our style; true when it wrote any. */
function writeGlobal(vars: Record<string, string>, style: NppStyle, mapping: GlobalMapping): boolean {
  const target = globalStyle(mapping.style);
  if (!target) return false;
  const writes: [string | undefined, string | undefined][] = [];
  switch (mapping.take) {
    case 'both':
      writes.push([target.fg, style.fg], [target.bg, style.bg]);
      break;
    case 'foreground':
      writes.push([target.fg, style.fg]);
      break;
    case 'background':
      writes.push([target.bg, style.bg]);
      break;
    case 'either':
      writes.push([target.fg, style.bg ?? style.fg]);
      break;
    case 'foregroundAsBackground':
      writes.push([target.bg, style.fg]);
      break;
  }
  let wrote = false;
  for (const [property, colour] of writes) {
    if (property === undefined || colour === undefined) continue;
    vars[property] = mapping.alpha !== undefined ? withAlpha(colour, mapping.alpha) : colour;
    recomputeDerived(vars, property);
    wrote = true;
  }
  return wrote;
}

/** Tabs stay readable whatever the file gave them. */
function fixTabs(vars: Record<string, string>, derived: Record<string, string>, kind: string): void {
  if (colorKind(vars['--vl-tab-bg']!) !== kind) vars['--vl-tab-bg'] = derived['--vl-tab-bg']!;
  for (const [text, ground] of [
    ['--vl-tab-fg', '--vl-tab-bg'],
    ['--vl-tab-active-fg', '--vl-tab-active-bg'],
  ] as const) {
    const background = vars[ground]!;
    const own = vars[text]!;
    const kept = contrastRatio(own, background) >= TAB_TEXT_KEEP ? own : derived[text]!;
    vars[text] = ensureContrast(kept, background, TAB_TEXT_MIN);
  }
  vars['--vl-tab-dirty-fg'] = ensureContrast(
    ensureContrast(vars['--vl-tab-dirty-fg']!, vars['--vl-tab-bg']!, TAB_TEXT_KEEP),
    vars['--vl-tab-active-bg']!,
    TAB_TEXT_MIN,
  );
}

function fontOf(style: NppStyle | undefined): { family?: string; size?: number } | undefined {
  if (!style) return undefined;
  const font: { family?: string; size?: number } = {};
  const family = style.fontName !== undefined ? acceptedFontFamily(style.fontName) : null;
  if (family !== null) font.family = family;
  const size = style.fontSize !== undefined ? acceptedFontSize(Math.round((style.fontSize * 4) / 3)) : null;
  if (size !== null) font.size = size;
  return font.family !== undefined || font.size !== undefined ? font : undefined;
}

/** Converts a parsed style file into a theme with the given id and name, and says what was left out. */
export function convertNppStyles(
  file: NppStyleFile,
  id: string,
  name: string,
  options: { font: boolean },
): NppConversion {
  const report: NppReport = {
    mappedGlobals: 0,
    mappedStyles: 0,
    unmappedGlobals: [],
    unknownLexers: [],
    unmappedStyles: [],
    ignored: 0,
  };
  const picks = pickGlobals(file, report);

  const lexers: ConvertedLexer[] = [];
  const seen = new Set<string>();
  for (const lexer of file.lexers) {
    const key = normaliseLexerName(lexer.name);
    if (seen.has(key)) continue;
    seen.add(key);
    if (key === SEARCH_RESULT_LEXER) {
      for (const style of lexer.styles) {
        if (normaliseWordName(style.name) !== SEARCH_RESULT_STYLE) report.ignored++;
        else if (!picks.has(SEARCH_RESULT_MAPPING.style))
          picks.set(SEARCH_RESULT_MAPPING.style, { style, mapping: SEARCH_RESULT_MAPPING });
      }
      continue;
    }
    const info = LEXER_TABLE.get(key);
    if (!info) report.unknownLexers.push(lexer.name === '' ? '?' : lexer.name);
    else lexers.push(convertLexer(key, info, lexer.name, lexer.styles, report));
  }

  // Editor colours and the kind.
  const defaultStyle = picks.get('default')?.style;
  const lexerDefault = lexers[0]?.tags.get('default')?.style;
  const ownBg = defaultStyle?.bg ?? lexerDefault?.bg;
  const ownFg = defaultStyle?.fg ?? lexerDefault?.fg;
  const kind = ownBg !== undefined ? colorKind(ownBg) : ownFg !== undefined && isLight(ownFg) ? 'dark' : 'light';
  const base = baseThemeOf({ kind });
  const bg = ownBg ?? base.vars['--vl-editor-bg']!;
  const fg = ownFg ?? base.vars['--vl-editor-fg']!;

  // Chrome.
  const editor: EditorColours = { bg, fg };
  const caret = picks.get('caret')?.style.fg;
  const selection = picks.get('selection')?.style.bg;
  const currentLine = picks.get('currentLine')?.style.bg;
  const gutter = picks.get('lineNumbers')?.style;
  if (caret !== undefined) editor.caret = caret;
  if (selection !== undefined) editor.selection = selection;
  if (currentLine !== undefined) editor.currentLine = currentLine;
  if (gutter?.bg !== undefined) editor.gutterBg = gutter.bg;
  if (gutter?.fg !== undefined) editor.gutterFg = gutter.fg;
  const derived = deriveChrome(editor);
  const vars: Record<string, string> = { ...base.vars, ...derived, '--vl-editor-fg': fg };
  for (const { style, mapping } of picks.values()) if (writeGlobal(vars, style, mapping)) report.mappedGlobals++;
  fixTabs(vars, derived, kind);

  // Token colours from the preferred lexers' general styles.
  const byKey = new Map(lexers.map((lexer) => [lexer.key, lexer]));
  const chosen = new Map<StyleTag, { entry: Entry; lexer: ConvertedLexer }>();
  for (const tag of ['default', ...TOKEN_TAGS] as const) {
    for (const key of LEXER_PREFERENCE) {
      const lexer = byKey.get(key);
      const entry = lexer?.tags.get(tag);
      if (lexer && entry && !entry.specific) {
        chosen.set(tag, { entry, lexer });
        break;
      }
    }
  }
  const colours = new Map<StyleTag, string>();
  for (const [tag, { entry }] of chosen) if (entry.style.fg !== undefined) colours.set(tag, entry.style.fg);
  for (let pass = 0; pass < 3; pass++) {
    const before = new Map(colours);
    for (const tag of TOKEN_TAGS) {
      if (colours.has(tag)) continue;
      for (const source of TAG_FALLBACKS[tag]) {
        const colour =
          source === 'base'
            ? ensureContrast(base.vars[tokenProperty(tag)] ?? fg, bg, BASE_BORROW_CONTRAST)
            : before.get(source);
        if (colour !== undefined) {
          colours.set(tag, colour);
          break;
        }
      }
    }
  }
  for (const tag of TOKEN_TAGS) vars[tokenProperty(tag)] = colours.get(tag) ?? fg;
  const stated = (tag: StyleTag, flag: (typeof FLAGS)[number]) => chosen.get(tag)?.entry.style[flag];
  const keywordBold = stated('keyword', 'bold');
  const operatorBold = stated('operator', 'bold');
  const commentItalic = stated('comment', 'italic') ?? stated('block-comment', 'italic');
  if (keywordBold !== undefined) vars['--vl-tok-keyword-weight'] = keywordBold ? 'bold' : 'normal';
  if (operatorBold !== undefined) vars['--vl-tok-operator-weight'] = operatorBold ? 'bold' : 'normal';
  if (commentItalic !== undefined) vars['--vl-tok-comment-style'] = commentItalic ? 'italic' : 'normal';

  const theme: Theme = { id, name, kind, vars, base: base.id };

  // All-language overrides: backgrounds and emphasis the tag's colour alone does not say.
  const all: Record<string, ThemeStyle> = {};
  for (const [tag, { entry, lexer }] of chosen) {
    if (tag === 'default') continue;
    const style = entry.style;
    const out: ThemeStyle = {};
    const lexerBg = lexer.tags.get('default')?.style.bg;
    if (style.bg !== undefined && !same(style.bg, lexerBg) && !same(style.bg, bg)) out.bg = style.bg;
    const inherited = inheritedEmphasis(theme, tag);
    for (const flag of FLAGS) {
      const value = style[flag];
      if (value !== undefined && value !== inherited[flag]) out[flag] = value;
    }
    if (Object.keys(out).length > 0) all[tag] = out;
  }
  const languages: Record<string, Record<string, ThemeStyle>> = {};
  if (Object.keys(all).length > 0) languages['*'] = all;
  theme.languages = languages;

  // Per-language overrides: each lexer's languages, then family languages no lexer covers.
  const direct = new Set(lexers.flatMap((lexer) => lexer.info.languages));
  const given = new Set<string>();
  for (const lexer of lexers) {
    const targets = [
      ...lexer.info.languages.filter((language) => !given.has(language)),
      ...lexer.info.family.filter((language) => !direct.has(language) && !given.has(language)),
    ];
    if (targets.length === 0) continue;
    const styles = languageStyles(theme, lexer, fg, bg);
    for (const language of targets) {
      given.add(language);
      if (Object.keys(styles).length > 0) languages[language] = structuredClone(styles);
    }
  }
  if (Object.keys(languages).length === 0) delete theme.languages;

  const font = fontOf(defaultStyle);
  if (font) {
    if (options.font) theme.font = font;
    else report.skippedFont = font;
  }
  return { theme, report };
}

/** One lexer's styles where they differ from what its languages would inherit anyway. */
function languageStyles(theme: Theme, lexer: ConvertedLexer, fg: string, bg: string): Record<string, ThemeStyle> {
  const styles: Record<string, ThemeStyle> = {};
  const lexerDefault = lexer.tags.get('default')?.style;
  const own: ThemeStyle = {};
  if (lexerDefault?.fg !== undefined && !same(lexerDefault.fg, fg)) own.fg = lexerDefault.fg;
  if (lexerDefault?.bg !== undefined && !same(lexerDefault.bg, bg)) own.bg = lexerDefault.bg;
  if (Object.keys(own).length > 0) styles.default = own;
  for (const tag of TOKEN_TAGS) {
    const style = lexer.tags.get(tag)?.style;
    if (!style) continue;
    const inherited = allLanguageStyle(theme, tag);
    const out: ThemeStyle = {};
    if (style.fg !== undefined && !same(style.fg, inherited.fg)) out.fg = style.fg;
    if (style.bg !== undefined && !same(style.bg, lexerDefault?.bg) && !same(style.bg, inherited.bg ?? bg)) {
      out.bg = style.bg;
    }
    for (const flag of FLAGS) {
      const value = style[flag];
      if (value !== undefined && value !== inherited[flag]) out[flag] = value;
    }
    if (Object.keys(out).length > 0) styles[tag] = out;
  }
  return styles;
}
