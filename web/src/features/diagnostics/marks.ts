// The editor side of the diagnostics: a state field with the findings, their wavy underlines, a
// gutter dot per line and a hover listing the findings under the pointer.
import { StateEffect, StateField, type ChangeDesc, type Extension, type Text } from '@codemirror/state';
import { Decoration, EditorView, gutter, GutterMarker, hoverTooltip, type DecorationSet } from '@codemirror/view';

export const GUTTER_ID = 'diagnostics';
export const SETTING_LIVE_DIAGNOSTICS = 'editor.liveDiagnostics';

export type Severity = 'error' | 'warning';
export type DiagnosticSource = 'json' | 'jsonc' | 'yaml' | 'xml' | 'env' | 'csv' | 'tsv' | 'syntax' | 'brackets';

export interface Diagnostic {
  /** Character offsets. */
  from: number;
  to: number;
  /** 1-based. */
  line: number;
  col: number;
  severity: Severity;
  source: DiagnosticSource;
  message: string;
}

export const HOVER_DELAY_MS = 220;
const HOVER_LIMIT = 4;

/** Replaces the editor's findings. */
export const setDiagnostics = StateEffect.define<readonly Diagnostic[]>();

export interface DiagnosticsState {
  items: readonly Diagnostic[];
  marks: DecorationSet;
  /** The most severe finding per 1-based line. */
  lines: ReadonlyMap<number, Severity>;
}

const MARKS: Record<Severity, Decoration> = {
  error: Decoration.mark({ class: 'vl-diag-squiggle vl-diag-squiggle-error' }),
  warning: Decoration.mark({ class: 'vl-diag-squiggle vl-diag-squiggle-warning' }),
};

function stateOf(items: readonly Diagnostic[], doc: Text): DiagnosticsState {
  const lines = new Map<number, Severity>();
  const ranges = [];
  for (const item of items) {
    const from = Math.min(item.from, doc.length);
    const to = Math.min(item.to, doc.length);
    if (to > from) ranges.push(MARKS[item.severity].range(from, to));
    const line = doc.lineAt(from).number;
    if (item.severity === 'error' || !lines.has(line)) lines.set(line, item.severity);
  }
  return { items, marks: Decoration.set(ranges, true), lines };
}

/** The findings carried through an edit, with their lines and columns taken again. */
export function mapDiagnostics(items: readonly Diagnostic[], changes: ChangeDesc, doc: Text): Diagnostic[] {
  return items.map((item) => {
    let from = changes.mapPos(item.from, 1);
    let to = Math.max(from, changes.mapPos(item.to, -1));
    if (to === from) {
      if (to < doc.length) to++;
      else if (from > 0) from--;
    }
    const line = doc.lineAt(from);
    return { ...item, from, to, line: line.number, col: from - line.from + 1 };
  });
}

const EMPTY: DiagnosticsState = { items: [], marks: Decoration.none, lines: new Map() };

export const diagnosticsField = StateField.define<DiagnosticsState>({
  create: () => EMPTY,
  update(value, tr) {
    if (tr.docChanged && value.items.length > 0)
      value = stateOf(mapDiagnostics(value.items, tr.changes, tr.newDoc), tr.newDoc);
    for (const effect of tr.effects) {
      if (effect.is(setDiagnostics)) value = effect.value.length === 0 ? EMPTY : stateOf(effect.value, tr.newDoc);
    }
    return value;
  },
  provide: (field) => EditorView.decorations.from(field, (value) => value.marks),
});

class DotMarker extends GutterMarker {
  constructor(readonly severity: Severity) {
    super();
  }
  override eq(other: GutterMarker): boolean {
    return other instanceof DotMarker && other.severity === this.severity;
  }
  override toDOM(): Node {
    const dot = document.createElement('span');
    dot.className = `vl-diag-dot vl-diag-dot-${this.severity}`;
    dot.setAttribute('aria-hidden', 'true');
    return dot;
  }
}
const DOTS: Record<Severity, DotMarker> = { error: new DotMarker('error'), warning: new DotMarker('warning') };

const dots = gutter({
  class: 'vl-diag-gutter',
  lineMarker(view, block) {
    const lines = view.state.field(diagnosticsField).lines;
    if (lines.size === 0) return null;
    const severity = lines.get(view.state.doc.lineAt(block.from).number);
    return severity ? DOTS[severity] : null;
  },
  lineMarkerChange: (update) => update.startState.field(diagnosticsField) !== update.state.field(diagnosticsField),
});

const hover = hoverTooltip(
  (view, pos) => {
    const under = view.state
      .field(diagnosticsField)
      .items.filter((item) => item.from <= pos && pos <= item.to)
      .slice(0, HOVER_LIMIT);
    if (under.length === 0) return null;
    return {
      pos: Math.min(...under.map((item) => item.from)),
      end: Math.max(...under.map((item) => item.to)),
      above: true,
      create: () => {
        const dom = document.createElement('div');
        dom.className = 'vl-diag-tooltip';
        for (const item of under) {
          const row = dom.appendChild(document.createElement('div'));
          row.className = `vl-diag-tooltip-row vl-diag-tooltip-${item.severity}`;
          const source = row.appendChild(document.createElement('span'));
          source.className = 'vl-diag-tooltip-source';
          source.textContent = item.source;
          row.appendChild(document.createTextNode(item.message));
        }
        return { dom };
      },
    };
  },
  { hoverTime: HOVER_DELAY_MS },
);

const theme = EditorView.baseTheme({
  '&light': { '--vl-default-diag-error': '#d1242f', '--vl-default-diag-warning': '#b08800' },
  '&dark': { '--vl-default-diag-error': '#f85149', '--vl-default-diag-warning': '#d29922' },
  '.vl-diag-squiggle': { textDecorationLine: 'underline', textDecorationStyle: 'wavy', textDecorationSkipInk: 'none' },
  '.vl-diag-squiggle-error': { textDecorationColor: 'var(--vl-diag-error, var(--vl-default-diag-error))' },
  '.vl-diag-squiggle-warning': { textDecorationColor: 'var(--vl-diag-warning, var(--vl-default-diag-warning))' },
  '.vl-diag-gutter': { width: '10px' },
  '.vl-diag-gutter .cm-gutterElement': { display: 'flex', alignItems: 'center', justifyContent: 'center' },
  '.vl-diag-dot': { width: '6px', height: '6px', borderRadius: '50%' },
  '.vl-diag-dot-error': { backgroundColor: 'var(--vl-diag-error, var(--vl-default-diag-error))' },
  '.vl-diag-dot-warning': { backgroundColor: 'var(--vl-diag-warning, var(--vl-default-diag-warning))' },
  '.vl-diag-tooltip': { padding: '4px 8px', maxWidth: '560px', fontSize: '12px' },
  '.vl-diag-tooltip-row': { display: 'flex', gap: '8px', alignItems: 'baseline' },
  '.vl-diag-tooltip-source': { opacity: '0.7', fontSize: '11px' },
  '.vl-diag-tooltip-error .vl-diag-tooltip-source': { color: 'var(--vl-diag-error, var(--vl-default-diag-error))' },
  '.vl-diag-tooltip-warning .vl-diag-tooltip-source': {
    color: 'var(--vl-diag-warning, var(--vl-default-diag-warning))',
  },
});

/** What an editor with diagnostics enabled carries. */
export const diagnosticsExtension: Extension = [diagnosticsField, dots, hover, theme];
