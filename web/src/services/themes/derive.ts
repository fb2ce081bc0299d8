// Deriving a whole theme from a few editor colours, an accent and a syntax palette, with the
// contrast minimums kept.
import { TOKEN_TAGS, type Theme, type ThemeKind, type TokenTag } from '../points/themes';
import { colorKind, ensureContrast, mixColors, withAlpha } from './colours';

export const FONT_UI =
  '-apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, Roboto, "Helvetica Neue", Arial, sans-serif';

/** The values every built-in theme starts from. */
export const SHARED_CONSTANTS: Readonly<Record<string, string>> = {
  '--vl-font-ui': FONT_UI,
  '--vl-font-ui-size': '12.5px',
  '--vl-editor-caret-width': '1.5px',
  '--vl-tok-keyword-weight': 'bold',
  '--vl-tok-operator-weight': 'normal',
  '--vl-tok-comment-style': 'normal',
};

export interface EditorColours {
  bg: string;
  fg: string;
  caret?: string;
  selection?: string;
  currentLine?: string;
  gutterBg?: string;
  gutterFg?: string;
}

export interface ThemeDefinition {
  editor: EditorColours;
  chrome?: { accent?: string; textContrast?: number; secondaryContrast?: number };
  syntax: Record<TokenTag, string>;
  syntaxContrast?: number;
  highlightContrast?: number;
  keywordBold?: boolean;
  operatorBold?: boolean;
  commentItalic?: boolean;
  overrides?: Record<string, string>;
}

interface Palette {
  accent: string;
  danger: string;
  warning: string;
  success: string;
  activeTab: string;
  hover: string;
  active: string;
  shadow: string;
  braceMatch: string;
  smart: string;
  findMark: string;
  findMarkBorder: string;
  findMarkCurrent: string;
}

const PALETTES: Record<ThemeKind, Palette> = {
  light: {
    accent: '#2f6fdd',
    danger: '#c42b1c',
    warning: '#b26a00',
    success: '#1e7d32',
    activeTab: '#f2a516',
    hover: 'rgba(0, 0, 0, 0.06)',
    active: 'rgba(0, 0, 0, 0.1)',
    shadow: '0 6px 24px rgba(0, 0, 0, 0.18)',
    braceMatch: '#ffe680',
    smart: 'rgba(0, 200, 0, 0.3)',
    findMark: 'rgba(255, 0, 0, 0.22)',
    findMarkBorder: 'rgba(255, 0, 0, 0.45)',
    findMarkCurrent: 'rgba(255, 128, 0, 0.5)',
  },
  dark: {
    accent: '#3570d4',
    danger: '#f0645e',
    warning: '#e0a03a',
    success: '#4fb760',
    activeTab: '#e8a33d',
    hover: 'rgba(255, 255, 255, 0.07)',
    active: 'rgba(255, 255, 255, 0.12)',
    shadow: '0 6px 24px rgba(0, 0, 0, 0.5)',
    braceMatch: '#2f5a3c',
    smart: 'rgba(90, 200, 120, 0.28)',
    findMark: 'rgba(255, 90, 90, 0.3)',
    findMarkBorder: 'rgba(255, 110, 110, 0.55)',
    findMarkCurrent: 'rgba(255, 160, 40, 0.5)',
  },
};

const BLACK = '#000000';
const WHITE = '#ffffff';

export interface ChromeOptions {
  accent?: string;
  textContrast?: number;
  secondaryContrast?: number;
}

/** The chrome and editor properties derived from the editor colours (no token colours). */
export function deriveChrome(editor: EditorColours, chrome: ChromeOptions = {}): Record<string, string> {
  const { bg, fg } = editor;
  const kind = colorKind(bg);
  const dark = kind === 'dark';
  const P = PALETTES[kind];
  const T = chrome.textContrast ?? 4.5;
  const S = chrome.secondaryContrast ?? 3;
  const mix = mixColors;
  const by = (darkValue: number, lightValue: number) => (dark ? darkValue : lightValue);

  const text = ensureContrast(fg, bg, T);
  const on = (x: string) => ensureContrast(text, x, T);
  const chromeBg = mix(bg, BLACK, by(0.2, 0.05));
  const barBg = mix(bg, BLACK, by(0.32, 0.1));
  const tabBg = mix(bg, BLACK, by(0.14, 0.07));
  const menuBg = mix(bg, WHITE, by(0.05, 0.6));
  const panelBg = dark ? mix(bg, WHITE, 0.03) : mix(bg, BLACK, 0.025);
  const accent = chrome.accent ?? P.accent;
  const accentFg = ensureContrast(WHITE, accent, T);
  const line = editor.currentLine ?? (dark ? mix(bg, WHITE, 0.06) : mix(bg, '#4040ff', 0.07));
  const sel = editor.selection ?? mix(bg, accent, by(0.4, 0.25));
  const gutter = editor.gutterBg ?? (dark ? bg : mix(bg, BLACK, 0.06));
  const gutterText = ensureContrast(editor.gutterFg ?? mix(text, gutter, 0.45), gutter, S);
  const foldBg = mix(bg, text, 0.1);
  const danger = ensureContrast(P.danger, panelBg, T);
  const dangerBg = ensureContrast(P.danger, bg, S);

  return {
    '--vl-bg': chromeBg,
    '--vl-menubar-bg': chromeBg,
    '--vl-toolbar-bg': chromeBg,
    '--vl-fg': on(chromeBg),
    '--vl-muted': ensureContrast(ensureContrast(mix(text, chromeBg, 0.35), chromeBg, T), menuBg, T),
    '--vl-border': dark ? mix(bg, WHITE, 0.14) : mix(bg, BLACK, 0.17),
    '--vl-accent': accent,
    '--vl-menu-hover-bg': accent,
    '--vl-popup-selected-bg': accent,
    '--vl-accent-fg': accentFg,
    '--vl-menu-hover-fg': accentFg,
    '--vl-popup-selected-fg': accentFg,
    '--vl-hover': P.hover,
    '--vl-active': P.active,
    '--vl-menu-shadow': P.shadow,
    '--vl-focus-ring': withAlpha(accent, 0.5),
    '--vl-danger': danger,
    '--vl-warning': ensureContrast(P.warning, panelBg, T),
    '--vl-success': ensureContrast(P.success, panelBg, T),
    '--vl-menu-bg': menuBg,
    '--vl-popup-bg': menuBg,
    '--vl-menu-fg': on(menuBg),
    '--vl-popup-fg': on(menuBg),
    '--vl-tabbar-bg': barBg,
    '--vl-statusbar-bg': barBg,
    '--vl-statusbar-fg': on(barBg),
    '--vl-tab-bg': tabBg,
    '--vl-tab-fg': ensureContrast(mix(text, tabBg, 0.2), tabBg, T),
    '--vl-tab-active-bg': bg,
    '--vl-input-bg': bg,
    '--vl-editor-bg': bg,
    '--vl-tab-active-fg': on(bg),
    '--vl-tab-active-border': P.activeTab,
    '--vl-tab-unfocused-border': mix(accent, bg, 0.35),
    '--vl-tab-dirty-fg': ensureContrast(ensureContrast(danger, tabBg, S), bg, T),
    '--vl-panel-bg': panelBg,
    '--vl-panel-fg': ensureContrast(ensureContrast(on(panelBg), bg, T), panelBg, T),
    '--vl-input-border': mix(bg, text, 0.35),
    '--vl-popup-border': mix(bg, text, 0.25),
    '--vl-editor-fg': ensureContrast(ensureContrast(text, line, T), sel, T),
    '--vl-editor-caret': editor.caret ?? text,
    '--vl-editor-selection': sel,
    '--vl-editor-current-line': line,
    '--vl-gutter-active-bg': line,
    '--vl-gutter-bg': gutter,
    '--vl-gutter-fg': gutterText,
    '--vl-fold-fg': gutterText,
    '--vl-gutter-border': mix(gutter, text, 0.1),
    '--vl-gutter-active-fg': ensureContrast(text, line, S),
    '--vl-fold-placeholder-bg': foldBg,
    '--vl-fold-placeholder-border': mix(bg, text, 0.3),
    '--vl-fold-placeholder-fg': ensureContrast(text, foldBg, T),
    '--vl-brace-match-bg': P.braceMatch,
    '--vl-brace-match-fg': ensureContrast(text, P.braceMatch, S),
    '--vl-brace-match-border': 'transparent',
    '--vl-brace-bad-bg': 'transparent',
    '--vl-brace-bad-fg': dangerBg,
    '--vl-special-char': dangerBg,
    '--vl-smart-highlight': P.smart,
    '--vl-find-mark': P.findMark,
    '--vl-find-mark-border': P.findMarkBorder,
    '--vl-find-mark-current': P.findMarkCurrent,
    '--vl-whitespace': mix(text, bg, 0.65),
  };
}

/** A theme from its definition: shared constants, chrome, token colours, weights, then overrides. */
export function deriveTheme(id: string, name: string, def: ThemeDefinition): Theme {
  const chromeVars = deriveChrome(def.editor, def.chrome);
  const bg = def.editor.bg;
  const line = chromeVars['--vl-editor-current-line']!;
  const sel = chromeVars['--vl-editor-selection']!;
  const min = def.syntaxContrast ?? 0;
  const highlight = def.highlightContrast ?? 3;
  const tokens: Record<string, string> = {};
  for (const tag of TOKEN_TAGS) {
    let c = def.syntax[tag];
    if (min > 0) {
      c = ensureContrast(c, line, highlight);
      c = ensureContrast(c, sel, highlight);
      c = ensureContrast(c, bg, min);
    }
    tokens[`--vl-tok-${tag}`] = c;
  }
  return {
    id,
    name,
    kind: colorKind(bg),
    vars: {
      ...SHARED_CONSTANTS,
      ...chromeVars,
      ...tokens,
      '--vl-tok-keyword-weight': def.keywordBold === false ? 'normal' : 'bold',
      '--vl-tok-operator-weight': def.operatorBold ? 'bold' : 'normal',
      '--vl-tok-comment-style': def.commentItalic ? 'italic' : 'normal',
      ...def.overrides,
    },
  };
}
