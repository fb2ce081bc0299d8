// The look of the view options, with light and dark defaults a theme may override.
import { EditorView } from '@codemirror/view';

const LIGHT = {
  '--vl-eol-symbol': 'var(--vl-whitespace, #b0b0b0)',
  '--vl-wrap-symbol': 'var(--vl-eol-symbol, var(--vl-whitespace, #b0b0b0))',
  '--vl-edge': '#c8c8c8',
  '--vl-edge-bg': '#ff8c0024',
  '--vl-tag-match': '#8000ff33',
  '--vl-tag-match-border': '#8000ff73',
  '--vl-indent-guide': '#d0d0d0',
  '--vl-indent-guide-active': '#9a9a9a',
  '--vl-hidden-marker': '#2e8b3e',
  '--vl-docmap-viewport': '#0000001f',
  '--vl-docmap-viewport-hover': '#0003',
};
const DARK: typeof LIGHT = {
  ...LIGHT,
  '--vl-edge': '#4b515c',
  '--vl-edge-bg': '#ffaa3c1f',
  '--vl-tag-match': '#be8cff47',
  '--vl-tag-match-border': '#be8cff99',
  '--vl-indent-guide': '#3c414b',
  '--vl-indent-guide-active': '#6b7280',
  '--vl-hidden-marker': '#6fcf7f',
  '--vl-docmap-viewport': '#ffffff1a',
  '--vl-docmap-viewport-hover': '#ffffff2e',
};

export type ViewColour = keyof typeof LIGHT;

/** A theme's value for the colour, else this feature's default for the light or dark editor. */
export const colour = (name: ViewColour) => `var(${name}, var(${name.replace('--vl-', '--vl-default-')}))`;

const defaults = (colours: typeof LIGHT) =>
  Object.fromEntries(Object.entries(colours).map(([name, value]) => [name.replace('--vl-', '--vl-default-'), value]));

export const viewTheme = EditorView.baseTheme({
  '&light': defaults(LIGHT),
  '&dark': defaults(DARK),
  '.vl-eol': {
    display: 'inline-block',
    fontSize: '0.62em',
    fontWeight: 'bold',
    lineHeight: '1.1',
    padding: '0 2px',
    margin: '0 2px',
    border: `1px solid ${colour('--vl-eol-symbol')}`,
    borderRadius: '2px',
    color: colour('--vl-eol-symbol'),
    verticalAlign: 'middle',
    userSelect: 'none',
    pointerEvents: 'none',
  },
  '.vl-npc': {
    fontSize: '0.7em',
    padding: '0 2px',
    margin: '0 1px',
    borderRadius: '2px',
    backgroundColor: 'var(--vl-editor-fg, #333)',
    color: 'var(--vl-editor-bg, #fff)',
    verticalAlign: 'middle',
  },
  '.vl-wrap-symbol-layer': { position: 'absolute', top: '0', left: '0', pointerEvents: 'none', zIndex: '2' },
  '.vl-wrap-symbol': { position: 'absolute', color: colour('--vl-wrap-symbol'), userSelect: 'none' },
  '&.vl-show-wrap-symbol .cm-line': { paddingRight: 'calc(2px + 1.2em)' },
  '.vl-edge-layer': { pointerEvents: 'none' },
  '.vl-edge-line': { borderLeft: `1px solid ${colour('--vl-edge')}` },
  '.vl-edge-beyond': { backgroundColor: colour('--vl-edge-bg') },
  '.vl-tag-match': {
    backgroundColor: colour('--vl-tag-match'),
    outline: `1px solid ${colour('--vl-tag-match-border')}`,
  },
  '.vl-hidden-lines': {
    display: 'inline-block',
    border: '1px solid var(--vl-fold-placeholder-border, #bbb)',
    backgroundColor: 'var(--vl-fold-placeholder-bg, #eee)',
    color: 'var(--vl-fold-placeholder-fg, #555)',
    fontFamily: 'var(--vl-font-ui, system-ui, sans-serif)',
    fontSize: '0.75em',
    lineHeight: '1.2',
    marginLeft: '6px',
    padding: '0 4px',
    borderRadius: '3px',
    cursor: 'pointer',
  },
  '.vl-hidden-lines::first-letter': { color: colour('--vl-hidden-marker') },
  '.vl-hidden-lines:hover': { borderColor: colour('--vl-hidden-marker') },
});
