// The bar of enclosing scope headers above the text; each header is a button that jumps to its line.
import { EditorSelection, Facet, type Extension } from '@codemirror/state';
import { EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import { stickyEntries, type StickyEntry } from './headers';

export interface StickyConfig {
  label: string;
  languageId: string;
}

export const stickyConfig = Facet.define<StickyConfig, StickyConfig>({
  combine: (values) => values[0] ?? { label: '', languageId: '' },
});

const TOP_SLACK = 8;
const MAX_INDENT_COLUMNS = 16;

class StickyBar {
  readonly dom: HTMLElement;
  private entries: StickyEntry[] = [];
  private frame = 0;
  private readonly onScroll = () => this.schedule();

  constructor(readonly view: EditorView) {
    this.dom = document.createElement('div');
    this.dom.className = 'vl-sticky-scroll';
    this.dom.setAttribute('role', 'navigation');
    this.dom.hidden = true;
    view.dom.appendChild(this.dom);
    view.scrollDOM.addEventListener('scroll', this.onScroll, { passive: true });
    this.schedule();
  }

  update(update: ViewUpdate): void {
    if (
      update.docChanged ||
      update.viewportChanged ||
      update.geometryChanged ||
      update.startState.facet(stickyConfig) !== update.state.facet(stickyConfig)
    ) {
      this.schedule();
    }
  }

  /** At most one computation per animation frame. */
  schedule(): void {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.refresh();
    });
  }

  private refresh(): void {
    const view = this.view;
    const config = view.state.facet(stickyConfig);
    this.dom.setAttribute('aria-label', config.label);
    const scroller = view.scrollDOM;
    const scrollTop = scroller.scrollTop;
    let entries: StickyEntry[] = [];
    if (scrollTop > TOP_SLACK) {
      const docOffset = (view.documentTop - scroller.getBoundingClientRect().top) / (view.scaleY || 1) + scrollTop;
      const block = view.lineBlockAtHeight(scrollTop + 2 - docOffset);
      const top = view.state.doc.lineAt(block.from).number;
      entries = stickyEntries(view.state.doc, top, config.languageId, view.state.tabSize);
    }
    const same =
      entries.length === this.entries.length &&
      entries.every((e, i) => e.line === this.entries[i]!.line && e.text === this.entries[i]!.text);
    if (same) return;
    this.entries = entries;
    this.dom.style.top = `${scroller.offsetTop}px`;
    this.dom.replaceChildren(...entries.map((entry) => this.button(entry)));
    this.dom.hidden = entries.length === 0;
  }

  private button(entry: StickyEntry): HTMLElement {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'vl-sticky-line';
    button.dataset.scopeLine = String(entry.line);
    button.style.paddingLeft = `${10 + 4 * Math.min(entry.indent, MAX_INDENT_COLUMNS)}px`;
    const number = document.createElement('span');
    number.className = 'vl-sticky-lineno';
    number.textContent = String(entry.line);
    const text = document.createElement('span');
    text.className = 'vl-sticky-text';
    text.textContent = entry.text;
    button.append(number, text);
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      const doc = this.view.state.doc;
      const pos = doc.line(Math.min(entry.line, doc.lines)).from;
      this.view.dispatch({
        selection: EditorSelection.cursor(pos),
        effects: EditorView.scrollIntoView(pos, { y: 'start', yMargin: 12 }),
        userEvent: 'select',
      });
      this.view.focus();
    });
    return button;
  }

  destroy(): void {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.view.scrollDOM.removeEventListener('scroll', this.onScroll);
    this.dom.remove();
  }
}

const stickyTheme = EditorView.baseTheme({
  '.vl-sticky-scroll': {
    position: 'absolute',
    left: '0',
    right: '0',
    zIndex: '4',
    display: 'flex',
    flexDirection: 'column',
    background: 'var(--vl-editor-bg, #fff)',
    fontFamily: 'var(--vl-editor-font-family, monospace)',
    fontSize: 'inherit',
    borderBottom: '1px solid var(--vl-border, #d8d8d8)',
    boxShadow: '0 2px 4px rgba(0, 0, 0, 0.12)',
  },
  '.vl-sticky-scroll[hidden]': { display: 'none' },
  '.vl-sticky-line': {
    display: 'flex',
    gap: '8px',
    border: 'none',
    background: 'transparent',
    color: 'inherit',
    font: 'inherit',
    textAlign: 'left',
    cursor: 'pointer',
    whiteSpace: 'pre',
    padding: '0 8px 0 10px',
  },
  '.vl-sticky-line:hover': { background: 'var(--vl-hover, rgba(0, 0, 0, 0.06))' },
  '.vl-sticky-lineno': {
    minWidth: '2.5em',
    textAlign: 'right',
    color: 'var(--vl-muted, #888)',
    fontVariantNumeric: 'tabular-nums',
    flex: 'none',
  },
  '.vl-sticky-text': { overflow: 'hidden', textOverflow: 'ellipsis' },
});

export function stickyScroll(config: StickyConfig): Extension {
  return [stickyConfig.of(config), ViewPlugin.fromClass(StickyBar), stickyTheme];
}
