// The one Markdown renderer, used on the page and in the render worker: front matter, the
// body cut into segments of top-level blocks, and HTML only for segments the page lacks.
import { Lexer, Marked, type RendererObject, type Token, type Tokens, type TokensList } from 'marked';
import { escapeHtml } from './escape';
import { splitFrontMatter, type FrontMatter } from './front-matter';
import { segmentId } from './hash';
import { plainText, Slugger, slugify } from './slug';

export type FrontMatterMode = 'table' | 'hidden';

export interface PreviewSegment {
  id: string;
  /** The 0-based document line of the segment's first line. */
  line: number;
  /** Null when the page already shows a segment with this id. */
  html: string | null;
  /**
   * False when the renderer made all of `html` from Markdown syntax; true (or absent) when it
   * may hold HTML the author wrote, which only the full sanitiser takes.
   */
  authorHtml?: boolean;
  /** Its `data-line` values are document lines already, not lines within the segment. */
  documentLines?: boolean;
}

export interface RenderResult {
  segments: PreviewSegment[];
  frontMatter: FrontMatter | null;
}

/** A change of a text: [from, to) of the old text replaced by `insert`. */
export interface TextEdit {
  from: number;
  to: number;
  insert: string;
}

/** Texts are compared this many characters at a time before the last stretch is walked. */
const COMPARE_BLOCK = 4096;

/**
 * The one stretch in which two texts differ. Whole blocks are compared first: a text built by
 * joining pieces reads slowly one character at a time until it is made flat, which a slice does.
 */
export function textEdit(old: string, text: string): TextEdit {
  const limit = Math.min(old.length, text.length);
  let prefix = 0;
  while (
    prefix + COMPARE_BLOCK <= limit &&
    old.slice(prefix, prefix + COMPARE_BLOCK) === text.slice(prefix, prefix + COMPARE_BLOCK)
  )
    prefix += COMPARE_BLOCK;
  while (prefix < limit && old.charCodeAt(prefix) === text.charCodeAt(prefix)) prefix++;
  let suffix = 0;
  const room = limit - prefix;
  while (
    suffix + COMPARE_BLOCK <= room &&
    old.slice(old.length - suffix - COMPARE_BLOCK, old.length - suffix) ===
      text.slice(text.length - suffix - COMPARE_BLOCK, text.length - suffix)
  )
    suffix += COMPARE_BLOCK;
  while (suffix < room && old.charCodeAt(old.length - 1 - suffix) === text.charCodeAt(text.length - 1 - suffix))
    suffix++;
  return { from: prefix, to: old.length - suffix, insert: text.slice(prefix, text.length - suffix) };
}

export function applyEdit(old: string, edit: TextEdit): string {
  return old.slice(0, edit.from) + edit.insert + old.slice(edit.to);
}

/**
 * Segments as the worker hands them back after an edit: the runs at both ends that the page
 * holds at the same places (equal id, no HTML) are left out, and only their lines are sent.
 */
export interface PackedSegments {
  head: number;
  tail: number;
  middle: PreviewSegment[];
  /** The line of every segment, in order. */
  lines: Int32Array;
}

/** Packs the segments of a render against the ids the page said it holds. */
export function packSegments(segments: readonly PreviewSegment[], have: readonly string[]): PackedSegments {
  const n = segments.length;
  const same = (i: number, k: number) => segments[i]!.html === null && segments[i]!.id === have[k];
  let head = 0;
  while (head < n && head < have.length && same(head, head)) head++;
  let tail = 0;
  while (tail < n - head && tail < have.length - head && same(n - 1 - tail, have.length - 1 - tail)) tail++;
  const lines = new Int32Array(n);
  segments.forEach((s, i) => (lines[i] = s.line));
  return { head, tail, middle: segments.slice(head, n - tail), lines };
}

/** The segments `packSegments` was given, from the same ids. */
export function unpackSegments(packed: PackedSegments, have: readonly string[]): PreviewSegment[] {
  const { head, tail, middle, lines } = packed;
  const out: PreviewSegment[] = [];
  for (let i = 0; i < head; i++) out.push({ id: have[i]!, line: lines[i]!, html: null });
  out.push(...middle);
  const from = have.length - tail;
  for (let k = 0; k < tail; k++) out.push({ id: have[from + k]!, line: lines[head + middle.length + k]!, html: null });
  return out;
}

/**
 * An answer given as a change of the last one: its first `head` and last `tail` segments stay,
 * the tail `lineDelta` lines further on, and `middle` stands between them.
 */
export interface SegmentSplice {
  head: number;
  tail: number;
  middle: PreviewSegment[];
  lineDelta: number;
}

/** The segments of an answer given as a splice of the last one. */
export function spliceSegments(last: readonly PreviewSegment[], splice: SegmentSplice): PreviewSegment[] {
  const { head, tail, middle, lineDelta } = splice;
  const out = last.slice(0, head).concat(middle);
  for (let i = last.length - tail; i < last.length; i++) {
    const segment = last[i]!;
    out.push(lineDelta === 0 ? segment : { ...segment, line: segment.line + lineDelta });
  }
  return out;
}

/** A segment keeps gathering blocks while an HTML element is open, up to this many characters. */
export const SEGMENT_RAW_CAP = 262_144;

// Block elements whose open/close tags in HTML blocks keep blocks together in one segment.
const BALANCED = new Set(
  'article aside blockquote center dd details div dl dt fieldset figure footer header li main nav ol section table tbody td tfoot th thead tr ul'.split(
    ' ',
  ),
);
const TAG = /<(\/?)([A-Za-z][A-Za-z0-9-]*)\b(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>/g;

/** The open-element balance after an HTML block; never below 0. */
export function htmlBalance(balance: number, html: string): number {
  const text = html.replace(/<!--[\s\S]*?(?:-->|$)/g, '');
  for (const m of text.matchAll(TAG)) {
    if (!BALANCED.has(m[2]!.toLowerCase())) continue;
    if (m[1]) balance = Math.max(0, balance - 1);
    else if (!m[3]) balance++;
  }
  return balance;
}

const lineFeeds = (text: string) => {
  let n = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) n++;
  return n;
};

// Per-render annotations on marked's tokens: relative lines and heading ids.
const lines = new WeakMap<object, number>();
const headingIds = new WeakMap<object, string>();

const dataLine = (token: object) => {
  const line = lines.get(token);
  return line === undefined ? '' : ` data-line="${line}"`;
};

/** The language of a fenced code block: the info string's first word, in lower case. */
export function codeLanguage(info: string | undefined): string {
  const word = (info ?? '').split(/[\s{},]+/).find((w) => w !== '') ?? '';
  return word
    .replace(/^[.{]+/, '')
    .replace(/\}+$/, '')
    .toLowerCase();
}

const renderer: RendererObject = {
  heading(token) {
    const id = headingIds.get(token) ?? '';
    return `<h${token.depth} id="${escapeHtml(id)}"${dataLine(token)}>${this.parser.parseInline(token.tokens)}</h${token.depth}>\n`;
  },
  paragraph(token) {
    return `<p${dataLine(token)}>${this.parser.parseInline(token.tokens)}</p>\n`;
  },
  blockquote(token) {
    return `<blockquote${dataLine(token)}>\n${this.parser.parse(token.tokens)}</blockquote>\n`;
  },
  hr(token) {
    return `<hr${dataLine(token)}>\n`;
  },
  // The author's own HTML is passed on as written: only elements made here carry a line.
  html(token) {
    return token.text;
  },
  list(token) {
    const tag = token.ordered ? 'ol' : 'ul';
    const start = token.ordered && token.start !== 1 ? ` start="${token.start}"` : '';
    const tasks = token.items.some((item) => item.task) ? ' class="contains-task-list"' : '';
    let body = '';
    for (const item of token.items) body += this.listitem(item);
    return `<${tag}${dataLine(token)}${start}${tasks}>\n${body}</${tag}>\n`;
  },
  listitem(item) {
    const task = item.task ? ' class="task-list-item"' : '';
    return `<li${dataLine(item)}${task}>${this.parser.parse(item.tokens)}</li>\n`;
  },
  code(token) {
    const lang = token.codeBlockStyle === 'indented' ? '' : codeLanguage(token.lang);
    const cls = lang ? ` class="language-${escapeHtml(lang)}"` : '';
    const code = token.escaped ? token.text : escapeHtml(token.text);
    return `<pre${dataLine(token)}><code${cls}>${code.replace(/\n$/, '')}\n</code></pre>\n`;
  },
  table(token) {
    const line = lines.get(token) ?? 0;
    const cells = (row: Tokens.TableCell[]) => row.map((cell) => this.tablecell(cell)).join('');
    const head = `<tr data-line="${line}">\n${cells(token.header)}</tr>\n`;
    const rows = token.rows.map((row, i) => `<tr data-line="${line + 2 + i}">\n${cells(row)}</tr>\n`).join('');
    return `<table data-line="${line}">\n<thead>\n${head}</thead>\n${rows ? `<tbody>${rows}</tbody>` : ''}</table>\n`;
  },
};

const marked = new Marked({ gfm: true, breaks: false, renderer });

/** Gives the segment's tokens their lines relative to the segment's start. */
function annotateLines(tokens: readonly Token[], line: number): void {
  for (const token of tokens) {
    lines.set(token, line);
    if (token.type === 'blockquote') annotateShared((token as Tokens.Blockquote).tokens, line);
    else if (token.type === 'list') {
      let at = line;
      for (const item of (token as Tokens.List).items) {
        lines.set(item, at);
        annotateShared(item.tokens, at);
        at += lineFeeds(item.raw);
      }
    }
    line += lineFeeds(token.raw);
  }
}

function annotateShared(tokens: readonly Token[], line: number): void {
  for (const token of tokens) {
    lines.set(token, line);
    if (token.type === 'blockquote') annotateShared((token as Tokens.Blockquote).tokens, line);
    else if (token.type === 'list')
      for (const item of (token as Tokens.List).items) {
        lines.set(item, line);
        annotateShared(item.tokens, line);
      }
  }
}

/** The heading tokens of the tokens, in quotes and lists too, in document order. */
function collectHeadings(tokens: readonly Token[], out: Tokens.Heading[]): Tokens.Heading[] {
  for (const token of tokens) {
    if (token.type === 'heading') out.push(token as Tokens.Heading);
    else if (token.type === 'blockquote') collectHeadings((token as Tokens.Blockquote).tokens, out);
    else if (token.type === 'list') for (const item of (token as Tokens.List).items) collectHeadings(item.tokens, out);
  }
  return out;
}

function frontMatterSegment(frontMatter: FrontMatter): { id: string; html: string } {
  const rows = frontMatter.entries
    .map((e) => `<tr><th>${escapeHtml(e.key)}</th><td>${escapeHtml(e.value)}</td></tr>`)
    .join('');
  return {
    id: segmentId(`front matter\0${frontMatter.raw}`),
    html: `<table class="vl-md-front-matter" data-line="0"><tbody>${rows}</tbody></table>\n`,
  };
}

/** True when the tokens pass any of the author's own HTML on: tags, or text inside a raw element. */
function holdsAuthorHtml(tokens: Token[]): boolean {
  let found = false;
  marked.walkTokens(tokens, (token) => {
    if (token.type === 'html' || (token.type === 'text' && (token as Tokens.Text).escaped === true)) found = true;
  });
  return found;
}

/** Cuts the top-level tokens into runs that render together. */
export function gatherSegments(tokens: readonly Token[]): Token[][] {
  const groups: Token[][] = [];
  let current: Token[] = [];
  let balance = 0;
  let length = 0;
  tokens.forEach((token, i) => {
    current.push(token);
    length += token.raw.length;
    if (token.type === 'html') balance = htmlBalance(balance, token.raw);
    if (balance > 0 && length < SEGMENT_RAW_CAP && i < tokens.length - 1) return;
    groups.push(current);
    current = [];
    balance = 0;
    length = 0;
  });
  return groups;
}

/** Takes `id` from the multiset of ids the page holds; true when it was there. */
function takeHave(have: Map<string, number>, id: string): boolean {
  const n = have.get(id) ?? 0;
  if (n === 0) return false;
  have.set(id, n - 1);
  return true;
}

function multiset(ids: Iterable<string>): Map<string, number> {
  const out = new Map<string, number>();
  for (const id of ids) out.set(id, (out.get(id) ?? 0) + 1);
  return out;
}

/** A run of top-level tokens that renders as one segment, kept for the next render. */
interface Group {
  readonly tokens: Token[];
  readonly raw: string;
  readonly lineFeeds: number;
  /** Only blank lines and link definitions: its lines count, it shows nothing. */
  readonly hidden: boolean;
  readonly headings: Tokens.Heading[];
  /** How much of the read's inline queue must be lexed before its tokens are complete. */
  readonly inlineEnd: number;
  /** The base slugs of its headings, before repeats are numbered; null until its inline text is read. */
  headingSlugs: string[] | null;
  /** The heading ids and segment id it was last given; null until then. */
  headingIds: string[] | null;
  id: string;
}

function makeGroup(tokens: Token[], inlineEnd = 0): Group {
  let raw = '';
  for (const token of tokens) raw += token.raw;
  const hidden = tokens.every((t) => t.type === 'space' || t.type === 'def');
  return {
    tokens,
    raw,
    lineFeeds: lineFeeds(raw),
    hidden,
    headings: hidden ? [] : collectHeadings(tokens, []),
    inlineEnd,
    headingSlugs: null,
    headingIds: null,
    id: '',
  };
}

const slugsOf = (group: Group) => (group.headingSlugs ??= group.headings.map((h) => slugify(plainText(h.tokens))));

export const sameList = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((x, i) => x === b[i]);

/** Segments are handed on in parts of about this many characters of HTML. */
export const PART_CHARS = 65_536;
/** Unchanged blocks re-read on each side of an edit, so blocks that look past their end see it. */
const CONTEXT_BLOCKS = 2;

/**
 * Per group, a running total taken at its start (text offset, line, shown segments before it),
 * with the total after the last group at the end.
 */
function runningTotals(groups: readonly Group[], size: (group: Group) => number): Int32Array<ArrayBuffer> {
  const out = new Int32Array(groups.length + 1);
  let at = 0;
  groups.forEach((group, i) => {
    out[i] = at;
    at += size(group);
  });
  out[groups.length] = at;
  return out;
}

/**
 * The running totals after groups first..end were replaced by groups of the given sizes: those
 * after them move by a delta, in place when the count of groups is unchanged.
 */
function spliceTotals(
  old: Int32Array<ArrayBuffer>,
  first: number,
  end: number,
  sizes: readonly number[],
): Int32Array<ArrayBuffer> {
  const removed = end + 1 - first;
  const out = removed === sizes.length ? old : new Int32Array(old.length - removed + sizes.length);
  const oldAfter = old[end + 1]!;
  const base = first + sizes.length;
  if (out !== old) {
    out.set(old.subarray(0, first + 1));
    out.set(old.subarray(end + 1), base);
  }
  let at = old[first]!;
  sizes.forEach((size, j) => {
    out[first + j] = at;
    at += size;
  });
  const delta = at - oldAfter;
  if (delta !== 0) for (let i = base; i < out.length; i++) out[i]! += delta;
  return out;
}

const byteSize = (group: Group) => group.raw.length;
const lineSize = (group: Group) => group.lineFeeds;
const shownSize = (group: Group) => (group.hidden ? 0 : 1);

/** What the last read changed: groups first..to-1 are new or renumbered, in place of the shown ids `oldIds`. */
interface Change {
  first: number;
  to: number;
  oldIds: string[];
  lineDelta: number;
}

/** A lexer whose inline text is read block by block, in the order a whole read would read it. */
interface PendingInline {
  lexer: Lexer;
  done: number;
}

/** Pieces of a held text are about this long. */
const PIECE = 32_768;

/**
 * A long text held in pieces: an edit copies the piece it falls in, not the whole text (a 2 MB
 * string made again on every keystroke costs more than the keystroke's render).
 */
export class PieceText {
  private parts: string[] = [];
  private starts: number[] = [];
  length = 0;

  constructor(text: string) {
    for (let at = 0; at < text.length; at += PIECE) this.parts.push(text.slice(at, at + PIECE));
    if (this.parts.length === 0) this.parts.push('');
    this.index(0);
  }

  slice(from: number, to: number): string {
    if (to <= from) return '';
    let i = this.partAt(from);
    let out = '';
    for (; i < this.parts.length && this.starts[i]! < to; i++)
      out += this.parts[i]!.slice(Math.max(0, from - this.starts[i]!), to - this.starts[i]!);
    return out;
  }

  replace(edit: TextEdit): void {
    const first = this.partAt(edit.from);
    const last = Math.max(first, this.partAt(Math.max(edit.from, edit.to - 1)));
    const joined =
      this.parts[first]!.slice(0, edit.from - this.starts[first]!) +
      edit.insert +
      this.parts[last]!.slice(edit.to - this.starts[last]!);
    const pieces: string[] = [];
    for (let at = 0; at < joined.length || pieces.length === 0; at += PIECE) pieces.push(joined.slice(at, at + PIECE));
    this.parts.splice(first, last + 1 - first, ...pieces);
    this.index(first);
  }

  toString(): string {
    return this.parts.join('');
  }

  private index(from: number): void {
    this.starts.length = this.parts.length;
    let at = from === 0 ? 0 : this.starts[from - 1]! + this.parts[from - 1]!.length;
    for (let i = from; i < this.parts.length; i++) {
      this.starts[i] = at;
      at += this.parts[i]!.length;
    }
    this.length = at;
  }

  private partAt(offset: number): number {
    let lo = 0;
    let hi = this.parts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.starts[mid]! <= offset) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }
}

/**
 * Renders a document again and again, as the worker does while the user types: an edit re-reads
 * only the blocks around it (checked to meet the unchanged blocks after it exactly as a reading of
 * the whole text would), keeps every other block with its offsets, lines and ids moved by a delta,
 * numbers headings again only when one changed, and renders only segments whose id the page
 * lacks. The result is always what `renderMarkdown` gives for the same text.
 */
export class MarkdownSegmenter {
  /**
   * `documentLines`: segments made only of the renderer's markup carry document lines, marked
   * so, rather than lines within the segment.
   */
  constructor(private readonly documentLines = false) {}

  /** The text of the last call, as given. */
  private text: PieceText | null = null;
  /** It held a carriage return: its body is read from a copy with line feeds only. */
  private crlf = false;
  private frontMatter: FrontMatter | null = null;
  /** Where the body starts in the text. */
  private offset = 0;
  /** Edits from here on leave the front matter and the body's start as they are. */
  private settled = Infinity;
  private bodyLine = 0;
  private groups: Group[] = [];
  private offsets = new Int32Array(1);
  private lineStarts = new Int32Array(1);
  private shown = new Int32Array(1);
  private links: TokensList['links'] = Object.create(null) as TokensList['links'];
  /** The digest of the link definitions, part of the id of every block that may use one. */
  private definitions = '';
  private pending: PendingInline | null = null;
  /** Heading ids and segment ids are given while listing, after a whole read. */
  private idsDue = true;
  private change: Change | null = null;
  /** The segment ids of the last answer when the text had to be read again as a whole. */
  private readOver: string[] = [];
  /** The front-matter segment's id in the last answer; undefined before the first answer. */
  private answeredFront: string | null | undefined = undefined;

  /**
   * `emit` receives the segments in order, in parts, while later ones are still being rendered.
   * `edit`, when given, is the change from the text of the last call to this one; `text` may then
   * be null.
   */
  render(
    text: string | null,
    frontMatterMode: FrontMatterMode,
    have: readonly string[],
    emit?: (part: PreviewSegment[]) => void,
    edit?: TextEdit,
  ): RenderResult {
    const frontMatter = this.read(text, edit);
    const front = frontSegment(frontMatter, frontMatterMode);
    return { segments: this.list(front, have, emit), frontMatter };
  }

  /**
   * Renders the text for a page that shows exactly the segments of the last answer: after an edit
   * only the segments that changed are handed back, as a splice of that answer. `text` may be null
   * when `edit` is given: the edit is then applied to the text of the last call.
   */
  update(
    text: string | null,
    frontMatterMode: FrontMatterMode,
    emit?: (part: PreviewSegment[]) => void,
    edit?: TextEdit,
  ): { splice: SegmentSplice; frontMatter: FrontMatter | null } | { result: RenderResult; have: string[] } {
    const answered = this.answeredFront;
    const frontMatter = this.read(text, edit);
    const front = frontSegment(frontMatter, frontMatterMode);
    if (answered !== undefined && this.change && (front?.id ?? null) === answered)
      return { splice: this.spliced(this.change, front ? 1 : 0), frontMatter };
    const have = answered === undefined ? [] : this.idsBefore(answered);
    return { result: { segments: this.list(front, have, emit), frontMatter }, have };
  }

  /** Reads the text (or the last text changed by `edit`) and answers its front matter. */
  private read(text: string | null, edit: TextEdit | undefined): FrontMatter | null {
    const held = this.text;
    if (edit && held && !this.crlf && edit.from >= this.settled && !edit.insert.includes('\r')) {
      // An edit of the body alone: the rest of the text is never copied.
      const offset = this.offset;
      const reused = this.reuse(
        { from: edit.from - offset, to: edit.to - offset, insert: edit.insert },
        (from, to) => held.slice(offset + from, offset + to),
        held.length - offset,
      );
      held.replace(edit);
      if (!this.reused(reused)) this.readAll(held.slice(offset, held.length));
      return this.frontMatter;
    }
    const before = held?.toString() ?? null;
    if (text === null) {
      if (!held || !edit) throw new Error('no text to change');
      held.replace(edit);
      text = held.toString();
    }
    const crlf = text.includes('\r');
    const lf = crlf ? text.replace(/\r\n?/g, '\n') : text;
    const split = splitFrontMatter(lf);
    const offset = lf.length - split.body.length;
    const old = before === null ? null : (this.crlf ? before.replace(/\r\n?/g, '\n') : before).slice(this.offset);
    const body = split.body;
    const reused =
      old !== null &&
      split.bodyLine === this.bodyLine &&
      (old === body
        ? this.reuse({ from: 0, to: 0, insert: '' }, () => '', old.length)
        : this.reuse(textEdit(old, body), (from, to) => old.slice(from, to), old.length));
    if (!this.reused(reused)) this.readAll(body);
    this.text = new PieceText(text);
    this.crlf = crlf;
    this.frontMatter = split.frontMatter;
    this.offset = offset;
    this.bodyLine = split.bodyLine;
    if (split.frontMatter) this.settled = lf.charCodeAt(offset - 1) === 10 ? offset : Infinity;
    else {
      const bom = lf.startsWith('\uFEFF') ? 1 : 0;
      this.settled = lf.startsWith('---', bom) ? Infinity : bom + 3;
    }
    return split.frontMatter;
  }

  /** Keeps the ids of the last answer when the text must be read again as a whole. */
  private reused(reused: boolean): boolean {
    if (!reused) this.readOver = this.answeredFront === undefined ? [] : answeredIds(this.answeredFront, this.groups);
    return reused;
  }

  private readAll(body: string): void {
    const lexer = new Lexer(marked.defaults);
    const tokens: Token[] = [];
    const inlineEnds: number[] = [];
    // Each top-level block is pushed once made, with the inline text it queued: record how far that reaches.
    tokens.push = (...items: Token[]) => {
      const n = Array.prototype.push.apply(tokens, items);
      inlineEnds.push(lexer.inlineQueue.length);
      return n;
    };
    lexer.blockTokens(body, tokens);
    delete (tokens as { push?: unknown }).push;
    let count = 0;
    this.groups = gatherSegments(tokens).map((run) => makeGroup(run, inlineEnds[(count += run.length) - 1] ?? 0));
    this.pending = { lexer, done: 0 };
    this.links = lexer.tokens.links;
    this.definitions = segmentId(JSON.stringify(Object.entries(lexer.tokens.links)));
    this.offsets = runningTotals(this.groups, byteSize);
    this.lineStarts = runningTotals(this.groups, lineSize);
    this.shown = runningTotals(this.groups, shownSize);
    this.idsDue = true;
    this.change = null;
  }

  /** Lexes the queued inline text up to `end`, as a whole read does after its block pass. */
  private inlineUpTo(end: number): void {
    const pending = this.pending;
    if (!pending) return;
    const { lexer } = pending;
    const queue = lexer.inlineQueue;
    while (pending.done < Math.min(end, queue.length)) {
      const next = queue[pending.done++]!;
      lexer.state.inRawBlock = false;
      lexer.inlineTokens(next.src, next.tokens);
    }
    if (pending.done >= queue.length) {
      lexer.inlineQueue = [];
      this.pending = null;
    }
  }

  /**
   * Re-reads the blocks an edit of the body touched, reading the old body through `old`; false when
   * the whole text must be read.
   */
  private reuse(edit: TextEdit, old: (from: number, to: number) => string, oldLength: number): boolean {
    const groups = this.groups;
    if (groups.length === 0 || this.pending) return false;
    if (edit.from === edit.to && edit.insert === '') {
      this.change = { first: 0, to: 0, oldIds: [], lineDelta: 0 };
      return true;
    }
    const prefix = edit.from;
    const suffix = oldLength - edit.to;
    const starts = this.offsets;
    const groupAt = (offset: number) => {
      let lo = 0;
      let hi = groups.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (starts[mid]! <= offset) lo = mid;
        else hi = mid - 1;
      }
      return lo;
    };
    // Whole blocks of context before the edit: a list or paragraph before it may take it in.
    let first = groupAt(Math.max(0, prefix - 1));
    for (let shown = 0; first > 0 && shown < CONTEXT_BLOCKS;) if (!groups[--first]!.hidden) shown++;
    const last = groupAt(Math.max(0, oldLength - suffix - 1));
    for (let context = CONTEXT_BLOCKS; ; context *= 2) {
      let end = last;
      for (let shown = 0; end < groups.length - 1 && shown < context;) if (!groups[++end]!.hidden) shown++;
      const toEnd = end === groups.length - 1;
      const from = starts[first]!;
      const oldTo = toEnd ? oldLength : starts[end + 1]!;
      // Link definitions apply to the whole document: any change near one reads it all again.
      if (old(from, oldTo).includes(']:')) return false;
      const window = old(from, edit.from) + edit.insert + old(edit.to, oldTo);
      if (window.includes(']:')) return false;
      const fresh = this.readWindow(window);
      if (toEnd || this.meets(fresh, groups, last + 1, end)) {
        this.place(first, end, fresh);
        return true;
      }
    }
  }

  /** Puts the fresh groups in place of groups first..end, with their ids, and moves the rest by a delta. */
  private place(first: number, end: number, fresh: Group[]): void {
    const lineDelta =
      fresh.reduce((n, g) => n + g.lineFeeds, 0) - (this.lineStarts[end + 1]! - this.lineStarts[first]!);
    let groups = this.groups;
    // A window read to the end of a long text can be too many groups to pass as arguments.
    const removed =
      fresh.length > 4096 ? groups.splice(first, end + 1 - first) : groups.splice(first, end + 1 - first, ...fresh);
    if (fresh.length > 4096) this.groups = groups = groups.slice(0, first).concat(fresh, groups.slice(first));
    this.offsets = spliceTotals(this.offsets, first, end, fresh.map(byteSize));
    this.lineStarts = spliceTotals(this.lineStarts, first, end, fresh.map(lineSize));
    this.shown = spliceTotals(this.shown, first, end, fresh.map(shownSize));
    const freshTo = first + fresh.length;
    const oldIds = removed.flatMap((g) => (g.hidden ? [] : [g.id]));
    const oldSlugs = removed.flatMap((g) => g.headingSlugs ?? []);
    if (sameList(oldSlugs, fresh.flatMap(slugsOf))) {
      // The same headings in the same order: every heading keeps its number.
      const ids = removed.flatMap((g) => g.headingIds ?? []);
      let k = 0;
      for (const group of fresh) this.giveIds(group, ids.slice(k, (k += group.headings.length)));
      this.change = { first, to: freshTo, oldIds, lineDelta };
      return;
    }
    // A heading changed: repeats after it may be numbered differently.
    const slugger = new Slugger();
    const renamed = new Map<number, string>();
    for (let i = 0; i < groups.length; i++) {
      const group = groups[i]!;
      if (group.headings.length === 0 && (i < first || i >= freshTo)) continue;
      const ids = slugsOf(group).map((base) => slugger.take(base));
      if (i >= first && i < freshTo) this.giveIds(group, ids);
      else if (!sameList(ids, group.headingIds!)) {
        renamed.set(i, group.id);
        const moved = { ...group };
        this.giveIds(moved, ids);
        groups[i] = moved;
      }
    }
    let to = freshTo;
    for (const i of renamed.keys()) to = Math.max(to, i + 1);
    for (let i = freshTo; i < to; i++) if (!groups[i]!.hidden) oldIds.push(renamed.get(i) ?? groups[i]!.id);
    this.change = { first, to, oldIds, lineDelta };
  }

  private giveIds(group: Group, ids: string[]): void {
    group.headingIds = ids;
    // Trailing line feeds belong to whatever follows; without them a block hashes alike anywhere.
    const body = group.raw.replace(/\n+$/, '');
    group.id = segmentId(`${group.raw.includes('[') ? this.definitions : ''}\0${ids.join('\0')}\0${body}`);
  }

  /** The blocks of a stretch of the text, its references resolved against the document's definitions. */
  private readWindow(window: string): Group[] {
    const lexer = new Lexer(marked.defaults);
    lexer.tokens.links = this.links;
    const tokens = lexer.blockTokens(window, []);
    for (const pending of lexer.inlineQueue) {
      lexer.state.inRawBlock = false;
      lexer.inlineTokens(pending.src, pending.tokens);
    }
    lexer.inlineQueue = [];
    return gatherSegments(tokens).map((run) => makeGroup(run));
  }

  /**
   * True when the fresh blocks end as the old blocks `from`..`to` end, with more before them: all of
   * them, or at least CONTEXT_BLOCKS shown ones (the edit may have joined the first of them to it).
   */
  private meets(fresh: readonly Group[], old: readonly Group[], from: number, to: number): boolean {
    const count = to - from + 1;
    let matched = 0;
    let shown = 0;
    while (matched < count && matched < fresh.length - 1) {
      const a = fresh[fresh.length - 1 - matched]!;
      const b = old[to - matched]!;
      if (a.raw !== b.raw || a.tokens.length !== b.tokens.length) break;
      if (a.tokens.some((t, i) => t.type !== b.tokens[i]!.type)) break;
      matched++;
      if (!b.hidden) shown++;
    }
    return matched > 0 && (matched === count || shown >= CONTEXT_BLOCKS);
  }

  private html(group: Group, firstLine: number): string {
    group.headings.forEach((heading, i) => headingIds.set(heading, group.headingIds![i]!));
    annotateLines(group.tokens, firstLine);
    return marked.parser(group.tokens);
  }

  private segment(group: Group, line: number, have: Map<string, number>): PreviewSegment {
    if (takeHave(have, group.id)) return { id: group.id, line, html: null };
    const authorHtml = group.raw.includes('<') && holdsAuthorHtml(group.tokens);
    // Lines written once here save the page a pass over every element; the author's own
    // `data-line` attributes are moved by the page as before, so those segments keep relative lines.
    if (this.documentLines && !authorHtml)
      return { id: group.id, line, html: this.html(group, line), authorHtml, documentLines: true };
    return { id: group.id, line, html: this.html(group, 0), authorHtml };
  }

  /** Every segment, in order: those whose id the page holds without HTML. */
  private list(
    front: { id: string; html: string } | null,
    have: readonly string[],
    emit?: (part: PreviewSegment[]) => void,
  ): PreviewSegment[] {
    const pageHas = multiset(have);
    const segments: PreviewSegment[] = [];
    let emitted = 0;
    let pending = 0;
    const add = (segment: PreviewSegment) => {
      segments.push(segment);
      if (!emit || segment.html === null) return;
      pending += segment.html.length;
      if (pending < PART_CHARS) return;
      emit(segments.slice(emitted));
      emitted = segments.length;
      pending = 0;
    };

    if (front) add({ id: front.id, line: 0, html: takeHave(pageHas, front.id) ? null : front.html });
    const slugger = this.idsDue ? new Slugger() : null;
    const groups = this.groups;
    for (let i = 0; i < groups.length; i++) {
      const group = groups[i]!;
      if (this.pending) this.inlineUpTo(group.inlineEnd);
      if (group.hidden) continue;
      if (slugger) {
        const ids = slugsOf(group).map((base) => slugger.take(base));
        if (group.headingIds === null || !sameList(ids, group.headingIds)) this.giveIds(group, ids);
      }
      add(this.segment(group, this.bodyLine + this.lineStarts[i]!, pageHas));
    }
    this.inlineUpTo(Infinity);
    this.idsDue = false;
    this.change = null;
    this.answeredFront = front?.id ?? null;
    return segments;
  }

  /** The segments of the last change, as a splice of the last answer. */
  private spliced(change: Change, frontCount: number): SegmentSplice {
    const { first, to } = change;
    const held = multiset(change.oldIds);
    const middle: PreviewSegment[] = [];
    for (let i = first; i < to; i++) {
      const group = this.groups[i]!;
      if (!group.hidden) middle.push(this.segment(group, this.bodyLine + this.lineStarts[i]!, held));
    }
    this.change = null;
    return {
      head: frontCount + this.shown[first]!,
      tail: this.shown[this.groups.length]! - this.shown[to]!,
      middle,
      lineDelta: change.lineDelta,
    };
  }

  /** The segment ids of the last answer, before this read. */
  private idsBefore(front: string | null): string[] {
    const change = this.change;
    if (!change) return this.readOver;
    const ids = front === null ? [] : [front];
    const shownIds = (from: number, to: number) => {
      for (let i = from; i < to; i++) if (!this.groups[i]!.hidden) ids.push(this.groups[i]!.id);
    };
    shownIds(0, change.first);
    ids.push(...change.oldIds);
    shownIds(change.to, this.groups.length);
    return ids;
  }
}

function frontSegment(frontMatter: FrontMatter | null, mode: FrontMatterMode): { id: string; html: string } | null {
  return frontMatter && mode === 'table' && frontMatter.entries.length > 0 ? frontMatterSegment(frontMatter) : null;
}

/** The segment ids of an answer: its front matter's, then every shown group's. */
function answeredIds(front: string | null, groups: readonly Group[]): string[] {
  const ids = front === null ? [] : [front];
  for (const group of groups) if (!group.hidden) ids.push(group.id);
  return ids;
}

export function renderMarkdown(text: string, frontMatterMode: FrontMatterMode, have: readonly string[]): RenderResult {
  return new MarkdownSegmenter().render(text, frontMatterMode, have);
}
