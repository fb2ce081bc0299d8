// The texts of the standard status-bar cells, computed from an editor state.
import type { EditorState } from '@codemirror/state';
import type { EolKind } from '../deps';

export type TextLookup = (key: string, options?: Record<string, unknown>) => string;

/** The 1-based column of an offset in a line, with tabs advancing to the next tab stop. */
export function visualColumn(lineText: string, offsetInLine: number, tabSize: number): number {
  const size = tabSize > 0 ? tabSize : 1;
  let col = 1;
  for (let i = 0; i < offsetInLine && i < lineText.length; i++) {
    if (lineText.charCodeAt(i) === 9) col += size - ((col - 1) % size);
    else col += 1;
  }
  return col;
}

export interface PositionFigures {
  line: number;
  col: number;
  pos: number;
  ranges: number;
  chars: number;
  lines: number;
}

export function positionFigures(state: EditorState): PositionFigures {
  const sel = state.selection;
  const head = sel.main.head;
  const line = state.doc.lineAt(head);
  let chars = 0;
  let lines = 0;
  for (const range of sel.ranges) {
    if (range.empty) continue;
    chars += range.to - range.from;
    lines += state.doc.lineAt(range.to).number - state.doc.lineAt(range.from).number + 1;
  }
  return {
    line: line.number,
    col: visualColumn(line.text, head - line.from, state.tabSize),
    pos: head + 1,
    ranges: sel.ranges.length,
    chars,
    lines,
  };
}

// Languages whose numbers are written with the digits 0-9 (and whose locale tag asks for no
// other numbering system). Their numbers below 1000 are plain digits in every region, so they need
// no Intl formatter: its first construction loads the number data, tens of ms at start-up.
const PLAIN_DIGITS = /^(?:en|tr)(?:-(?:[a-z]{2}|\d{3}))?$/i;
const formats = new Map<string, (n: number) => string>();

/** Numbers in the UI language's format; one formatter per language, built when first needed. */
export function numberFormat(locale: string): (n: number) => string {
  let format = formats.get(locale);
  if (!format) {
    const plain = PLAIN_DIGITS.test(locale);
    let intl: Intl.NumberFormat | null = null;
    format = (n: number) =>
      plain && Number.isInteger(n) && n >= 0 && n < 1000
        ? String(n)
        : (intl ??= new Intl.NumberFormat(locale)).format(n);
    formats.set(locale, format);
  }
  return format;
}

export function positionText(figures: PositionFigures, t: TextLookup, format: (n: number) => string): string {
  const base = t('common:status.position', {
    line: format(figures.line),
    col: format(figures.col),
    pos: format(figures.pos),
  });
  const sel =
    figures.ranges > 1
      ? t('common:status.multiSel', { count: format(figures.ranges), chars: format(figures.chars) })
      : t('common:status.selection', { chars: format(figures.chars), lines: format(figures.lines) });
  return `${base} ${sel}`;
}

export function lengthText(state: EditorState, t: TextLookup, format: (n: number) => string): string {
  return t('common:status.length', { length: format(state.doc.length), lines: format(state.doc.lines) });
}

const EOL_LABELS: Record<EolKind, string> = {
  crlf: 'Windows (CR LF)',
  lf: 'Unix (LF)',
  cr: 'Macintosh (CR)',
};

export function eolText(eol: EolKind | undefined | null, mixed: boolean): string {
  const label = EOL_LABELS[eol ?? 'lf'] ?? EOL_LABELS.lf;
  return mixed ? `${label} *` : label;
}

export function languageText(languageId: string, name: string | undefined, t: TextLookup): string {
  return languageId === 'text' ? t('common:status.normalText') : (name ?? languageId);
}

export function modeText(readOnly: boolean, overtypeLabel: string | null, t: TextLookup): string {
  if (readOnly) return t('common:status.readOnly');
  return overtypeLabel ?? t('common:status.insert');
}
