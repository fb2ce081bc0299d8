// The run output's text model: what the view shows, kept within its line and character limits,
// with the edits not yet applied to the view. Carriage returns rewrite the unfinished line.
import { AnsiParser, presentationOf, type Presentation } from './ansi';

export type RunStream = 'stdout' | 'stderr';
export type InfoKind = 'header' | 'notice' | 'error' | 'terminated' | 'success' | 'failure';

export interface OutputMark {
  from: number;
  to: number;
  cls: string;
  css: string;
}

export type OutputOp =
  { type: 'append'; at: number; text: string; marks: OutputMark[] } | { type: 'delete'; from: number; to: number };

export interface OutputLimits {
  maxChars: number;
  maxLines: number;
}

export const DEFAULT_LIMITS: OutputLimits = { maxChars: 10_000_000, maxLines: 100_000 };
const COMPACT_AFTER = 1024;
const PLAIN: Presentation = { cls: '', css: '' };

export class OutputBuffer {
  readonly limits: OutputLimits;
  length = 0;
  /** Lengths of the completed lines, each with its line feed; the first retained one is `head`. */
  lines: number[] = [];
  head = 0;
  droppedLines = 0;
  openStart = 0;
  ops: OutputOp[] = [];
  readonly parsers: Record<RunStream, AnsiParser> = { stdout: new AnsiParser(), stderr: new AnsiParser() };
  readonly pendingCr: Record<RunStream, boolean> = { stdout: false, stderr: false };

  constructor(limits: Partial<OutputLimits> = {}) {
    this.limits = { ...DEFAULT_LIMITS, ...limits };
  }

  lineCount(): number {
    return this.lines.length - this.head + 1;
  }

  write(stream: RunStream, text: string): void {
    for (const segment of this.parsers[stream].feed(text)) {
      this.writeSegment(stream, segment.text, presentationOf(segment.style, stream));
    }
    this.enforceLimits();
  }

  writeInfo(kind: InfoKind, text: string): void {
    this.pendingCr.stdout = false;
    this.pendingCr.stderr = false;
    if (this.length > this.openStart) this.lineBreak();
    this.append(text.replace(/[\r\n]+/g, ' '), { cls: `vl-run-info vl-run-${kind}`, css: '' });
    this.lineBreak();
    this.enforceLimits();
  }

  clear(): void {
    if (this.length > 0) this.ops.push({ type: 'delete', from: 0, to: this.length });
    this.length = 0;
    this.lines = [];
    this.head = 0;
    this.droppedLines = 0;
    this.openStart = 0;
    this.parsers.stdout.reset();
    this.parsers.stderr.reset();
    this.pendingCr.stdout = false;
    this.pendingCr.stderr = false;
  }

  takeOps(): OutputOp[] {
    const ops = this.ops;
    this.ops = [];
    return ops;
  }

  /** Takes the view's document as the truth again: its completed line lengths and its length. */
  resync(lineLengths: readonly number[], length: number): void {
    this.lines = [...lineLengths];
    this.head = 0;
    this.length = length;
    this.openStart = lineLengths.reduce((sum, n) => sum + n, 0);
    this.ops = [];
  }

  private writeSegment(stream: RunStream, text: string, presentation: Presentation): void {
    let i = 0;
    if (this.pendingCr[stream]) {
      this.pendingCr[stream] = false;
      if (text.startsWith('\n')) {
        this.lineBreak();
        i = 1;
      } else this.eraseOpenLine();
    }
    let cr = text.indexOf('\r', i);
    while (i < text.length) {
      if (cr >= 0 && cr < i) cr = text.indexOf('\r', i);
      const end = cr < 0 ? text.length : cr;
      if (end > i) this.appendLines(text.slice(i, end), presentation);
      if (cr < 0) return;
      if (text[cr + 1] === '\n') {
        this.lineBreak();
        i = cr + 2;
      } else if (cr + 1 === text.length) {
        this.pendingCr[stream] = true;
        i = cr + 1;
      } else {
        this.eraseOpenLine();
        i = cr + 1;
      }
    }
  }

  /** Appends text without carriage returns in one piece; line feeds end lines and carry no style. */
  private appendLines(piece: string, presentation: Presentation): void {
    const start = this.length;
    const styled = presentation.cls !== '' || presentation.css !== '';
    let lineStart = 0;
    const marks: Array<[number, number]> = [];
    for (let lf = piece.indexOf('\n'); lf >= 0; lf = piece.indexOf('\n', lf + 1)) {
      if (styled && lf > lineStart) marks.push([start + lineStart, start + lf]);
      this.lines.push(start + lf + 1 - this.openStart);
      this.openStart = start + lf + 1;
      lineStart = lf + 1;
    }
    if (styled && piece.length > lineStart) marks.push([start + lineStart, start + piece.length]);
    const op = this.append(piece, PLAIN);
    for (const [from, to] of marks) addMark(op, from, to, presentation);
  }

  private append(text: string, presentation: Presentation): Extract<OutputOp, { type: 'append' }> | null {
    if (!text) return null;
    const at = this.length;
    const last = this.ops[this.ops.length - 1];
    let op: Extract<OutputOp, { type: 'append' }>;
    if (last?.type === 'append' && last.at + last.text.length === at) {
      last.text += text;
      op = last;
    } else {
      op = { type: 'append', at, text, marks: [] };
      this.ops.push(op);
    }
    addMark(op, at, at + text.length, presentation);
    this.length = at + text.length;
    return op;
  }

  private lineBreak(): void {
    this.append('\n', PLAIN);
    this.lines.push(this.length - this.openStart);
    this.openStart = this.length;
  }

  private eraseOpenLine(): void {
    const from = this.openStart;
    const to = this.length;
    if (to <= from) return;
    const last = this.ops[this.ops.length - 1];
    if (last?.type === 'append' && last.at + last.text.length === to) {
      // Text that was never shown is cut from the pending append rather than deleted.
      if (last.at >= from) {
        this.ops.pop();
        if (last.at > from) this.ops.push({ type: 'delete', from, to: last.at });
      } else {
        last.text = last.text.slice(0, from - last.at);
        last.marks = clipMarks(last.marks, last.at, from, 0);
      }
    } else {
      this.ops.push({ type: 'delete', from, to });
    }
    this.length = from;
  }

  private enforceLimits(): void {
    const { maxChars, maxLines } = this.limits;
    let cut = 0;
    while (this.head < this.lines.length && (this.lineCount() > maxLines || this.length - cut > maxChars)) {
      cut += this.lines[this.head++];
      this.droppedLines++;
    }
    if (this.length - cut > maxChars) cut = this.length - maxChars;
    if (cut === 0) return;
    this.removePrefix(cut);
    this.length -= cut;
    this.openStart = Math.max(0, this.openStart - cut);
    if (this.head > COMPACT_AFTER && this.head * 2 > this.lines.length) {
      this.lines = this.lines.slice(this.head);
      this.head = 0;
    }
  }

  /** Removes the first `cut` characters as one deletion, trimming a pending append it reaches into. */
  private removePrefix(cut: number): void {
    const last = this.ops[this.ops.length - 1];
    if (last?.type === 'append' && last.at + last.text.length === this.length && cut > last.at) {
      this.ops.pop();
      if (last.at > 0) this.ops.push({ type: 'delete', from: 0, to: last.at });
      const text = last.text.slice(cut - last.at);
      if (text) this.ops.push({ type: 'append', at: 0, text, marks: clipMarks(last.marks, cut, this.length, -cut) });
      return;
    }
    this.ops.push({ type: 'delete', from: 0, to: cut });
  }
}

/** Marks [from, to) on the append, merged with an adjacent mark of the same look. */
function addMark(
  op: Extract<OutputOp, { type: 'append' }> | null,
  from: number,
  to: number,
  presentation: Presentation,
): void {
  if (!op || (!presentation.cls && !presentation.css)) return;
  const prev = op.marks[op.marks.length - 1];
  if (prev && prev.to === from && prev.cls === presentation.cls && prev.css === presentation.css) prev.to = to;
  else op.marks.push({ from, to, cls: presentation.cls, css: presentation.css });
}

/** The marks clipped to [from, to) and moved by `shift`; empty ones left out. */
function clipMarks(marks: readonly OutputMark[], from: number, to: number, shift: number): OutputMark[] {
  const out: OutputMark[] = [];
  for (const m of marks) {
    const a = Math.max(m.from, from);
    const b = Math.min(m.to, to);
    if (a < b) out.push({ from: a + shift, to: b + shift, cls: m.cls, css: m.css });
  }
  return out;
}
