// Preparing a range of a document for paper: editor colours per colour mode, the syntax tree in
// bounded slices, highlight classes to cached styles, and the lines as merged styled runs.
import { ensureSyntaxTree, highlightingFor, syntaxTree } from '@codemirror/language';
import type { EditorState } from '@codemirror/state';
import { highlightTree, type Highlighter } from '@lezer/highlight';
import { invertLightness, opaqueColour, sameColour } from './colours';
import type { JobContext } from './jobs';
import {
  StyleTable,
  type ColourMode,
  type LineNumberStyle,
  type PreparedDocument,
  type PreparedLine,
  type RunStyle,
} from './model';
import { paperText } from './text';

/** Computed colours of the editor, as CSS strings. */
export interface EditorColours {
  text: string | null;
  background: string | null;
  gutterText: string | null;
  gutterBackground: string | null;
}

/** Computed style of a highlight class string. */
export interface ClassStyle {
  color: string | null;
  background: string | null;
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strike: boolean;
}

export interface ColourSource {
  editor(): EditorColours;
  classStyle(classes: string): ClassStyle;
}

export interface PrepareOptions {
  mode: ColourMode;
  lineNumbers: boolean;
  tabSize: number;
  fontFamily: string;
  fontSizePx: number;
  lineHeight: number;
  /** False for documents without a language or in restricted large-file mode. */
  highlight: boolean;
}

const SYNTAX_SLICE_MS = 20;
const SYNTAX_BUDGET_MS = 3000;
const PIECE_CHARS = 16_384;
const PIECE_LINES = 512;
// Phase weights of the whole job: syntax, then lines; the writers take the rest.
export const PHASE_SYNTAX = 0.15;
export const PHASE_LINES = 0.7;

/** The editor's paper colours for a mode. */
export function paperColours(raw: EditorColours, mode: ColourMode) {
  const editorBg = opaqueColour(raw.background, '#ffffff') ?? '#ffffff';
  const text = opaqueColour(raw.text, editorBg) ?? '#000000';
  const gutterBg = opaqueColour(raw.gutterBackground, editorBg) ?? '#ffffff';
  const gutterText = opaqueColour(raw.gutterText, gutterBg) ?? '#808080';
  const fgFor = (c: string) => (mode === 'invert' ? invertLightness(c) : mode === 'blackOnWhite' ? '#000000' : c);
  const lineNumberStyle: LineNumberStyle = {
    fg: fgFor(gutterText),
    bg: mode === 'wysiwyg' && !sameColour(gutterBg, editorBg) ? gutterBg : null,
  };
  return {
    editorBg,
    baseFg: fgFor(text),
    pageBg: mode === 'wysiwyg' && !sameColour(editorBg, '#ffffff') ? editorBg : null,
    lineNumberStyle,
    fgFor,
  };
}

/** A token's style on paper. */
export function tokenStyle(raw: ClassStyle, mode: ColourMode, editorBg: string, baseFg: string): RunStyle {
  const bg = opaqueColour(raw.background, editorBg);
  const fg = opaqueColour(raw.color, bg ?? editorBg);
  const colour =
    fg === null ? baseFg : mode === 'invert' ? invertLightness(fg) : mode === 'blackOnWhite' ? '#000000' : fg;
  return {
    fg: colour,
    bg: mode === 'wysiwyg' && bg && !sameColour(bg, editorBg) ? bg : null,
    bold: raw.bold,
    italic: raw.italic,
    underline: raw.underline,
    strike: raw.strike,
  };
}

/** First and last line of a range; a range ending at the start of a later line leaves that line out. */
export function rangeLines(state: EditorState, from: number, to: number): { first: number; last: number } {
  const doc = state.doc;
  const first = doc.lineAt(from).number;
  const end = doc.lineAt(to);
  const whole = from === 0 && to === doc.length;
  const last = to === end.from && end.number > first && !whole ? end.number - 1 : end.number;
  return { first, last };
}

async function completeSyntax(state: EditorState, upto: number, ctx: JobContext): Promise<void> {
  const start = performance.now();
  while (performance.now() - start < SYNTAX_BUDGET_MS) {
    if (ensureSyntaxTree(state, upto, SYNTAX_SLICE_MS)) return;
    const done = syntaxTree(state).length;
    ctx.progress(PHASE_SYNTAX * Math.min(1, done / Math.max(1, upto)));
    await ctx.yieldNow();
  }
}

interface Span {
  from: number;
  to: number;
  cls: string;
}

export async function prepareDocument(
  state: EditorState,
  range: { from: number; to: number },
  options: PrepareOptions,
  colours: ColourSource,
  ctx: JobContext,
): Promise<PreparedDocument> {
  const doc = state.doc;
  const from = Math.max(0, Math.min(range.from, doc.length));
  const to = Math.max(from, Math.min(range.to, doc.length));
  const paper = paperColours(colours.editor(), options.mode);
  const table = new StyleTable(paper.baseFg);
  const classStyles = new Map<string, number>();
  const styleOf = (cls: string): number => {
    let n = classStyles.get(cls);
    if (n === undefined) {
      n = table.numberOf(tokenStyle(colours.classStyle(cls), options.mode, paper.editorBg, paper.baseFg));
      classStyles.set(cls, n);
    }
    return n;
  };

  if (options.highlight) await completeSyntax(state, to, ctx);
  ctx.progress(PHASE_SYNTAX);
  const tree = options.highlight ? syntaxTree(state) : null;
  const highlighter: Highlighter = { style: (tags) => highlightingFor(state, tags) };

  const { first, last } = rangeLines(state, from, to);
  const lines: PreparedLine[] = [];
  const span = Math.max(1, to - from);
  let lineNo = first;
  let line = doc.line(first);
  let pos = Math.max(from, line.from);
  let column = 0;
  let current: PreparedLine = { number: first, runs: [] };
  while (lineNo <= last) {
    // One step: up to 16 Ki characters and 512 lines, a long line in several steps.
    const stepFrom = pos;
    let stepTo = stepFrom;
    let chars = 0;
    let count = 0;
    let l = line;
    for (;;) {
      const lineEnd = Math.min(l.to, to);
      const room = PIECE_CHARS - chars;
      let end = Math.min(lineEnd, (count === 0 ? stepFrom : l.from) + room);
      if (end < lineEnd && end > 0 && /[\ud800-\udbff]/.test(doc.sliceString(end - 1, end))) end--;
      stepTo = end;
      chars += end - (count === 0 ? stepFrom : l.from);
      count++;
      if (end < lineEnd || l.number >= last || count >= PIECE_LINES || chars >= PIECE_CHARS) break;
      l = doc.line(l.number + 1);
    }
    const spans: Span[] = [];
    if (tree && stepTo > stepFrom && stepFrom < tree.length)
      highlightTree(
        tree,
        highlighter,
        (f, t, cls) => void spans.push({ from: f, to: t, cls }),
        stepFrom,
        Math.min(stepTo, tree.length),
      );
    const text = doc.sliceString(stepFrom, stepTo);
    let si = 0;
    // Walk the step's lines (and the line break between them).
    while (pos < stepTo || (pos === stepTo && lineNo <= last)) {
      const lineEnd = Math.min(line.to, to);
      const pieceEnd = Math.min(lineEnd, stepTo);
      let at = pos;
      while (at < pieceEnd) {
        while (si < spans.length && spans[si]!.to <= at) si++;
        const s = spans[si];
        let segEnd: number;
        let style: number;
        if (s && s.from <= at) {
          segEnd = Math.min(s.to, pieceEnd);
          style = styleOf(s.cls);
        } else {
          segEnd = Math.min(s ? s.from : pieceEnd, pieceEnd);
          style = 0;
        }
        const cleaned = paperText(text.slice(at - stepFrom, segEnd - stepFrom), column, options.tabSize);
        column = cleaned.column;
        if (cleaned.text) {
          const prev = current.runs[current.runs.length - 1];
          if (prev && prev.style === style) prev.text += cleaned.text;
          else current.runs.push({ text: cleaned.text, style });
        }
        at = segEnd;
      }
      pos = pieceEnd;
      if (pieceEnd < lineEnd) break; // the line goes on in the next step
      lines.push(current);
      lineNo++;
      if (lineNo > last) break;
      line = doc.line(lineNo);
      pos = line.from;
      column = 0;
      current = { number: lineNo, runs: [] };
      if (pos > stepTo) break;
    }
    ctx.progress(PHASE_SYNTAX + (PHASE_LINES - PHASE_SYNTAX) * Math.min(1, (pos - from) / span));
    await ctx.checkpoint();
  }
  ctx.progress(PHASE_LINES);
  return {
    lines,
    styles: table.styles,
    baseFg: paper.baseFg,
    pageBg: paper.pageBg,
    fontFamily: options.fontFamily,
    fontSizePx: options.fontSizePx,
    lineHeight: options.lineHeight,
    lineNumbers: options.lineNumbers,
    numberWidth: Math.max(1, String(last).length),
    lineNumberStyle: paper.lineNumberStyle,
  };
}
