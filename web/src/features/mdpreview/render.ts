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

/** A run of top-level tokens that renders as one segment, kept for the next render. */
interface Group {
  readonly tokens: Token[];
  readonly raw: string;
  readonly lineFeeds: number;
  /** Only blank lines and link definitions: its lines count, it shows nothing. */
  readonly hidden: boolean;
  readonly headings: Tokens.Heading[];
  /** The base slugs of its headings, before repeats are numbered. */
  readonly headingSlugs: string[];
  /** The heading ids and segment id of the last render; null until then. */
  headingIds: string[] | null;
  id: string;
}

function makeGroup(tokens: Token[]): Group {
  let raw = '';
  for (const token of tokens) raw += token.raw;
  const hidden = tokens.every((t) => t.type === 'space' || t.type === 'def');
  const headings = hidden ? [] : collectHeadings(tokens, []);
  return {
    tokens,
    raw,
    lineFeeds: lineFeeds(raw),
    hidden,
    headings,
    headingSlugs: headings.map((h) => slugify(plainText(h.tokens))),
    headingIds: null,
    id: '',
  };
}

export const sameList = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((x, i) => x === b[i]);

/** Segments are handed on in parts of about this many characters of HTML. */
export const PART_CHARS = 65_536;
/** Unchanged blocks re-read on each side of an edit, so blocks that look past their end see it. */
const CONTEXT_BLOCKS = 2;

/**
 * Renders a document again and again, as the worker does while the user types: an edit re-reads
 * only the blocks around it (checked to meet the unchanged blocks after it exactly as a reading of
 * the whole text would) and renders only segments whose id the page lacks. The result is always
 * what `renderMarkdown` gives for the same text.
 */
export class MarkdownSegmenter {
  private body: string | null = null;
  private bodyLine = 0;
  private groups: Group[] = [];
  private links: TokensList['links'] = Object.create(null) as TokensList['links'];
  private definitions = '[]';

  /** `emit` receives the segments in order, in parts, while later ones are still being rendered. */
  render(
    text: string,
    frontMatterMode: FrontMatterMode,
    have: readonly string[],
    emit?: (part: PreviewSegment[]) => void,
  ): RenderResult {
    const split = splitFrontMatter(text.includes('\r') ? text.replace(/\r\n?/g, '\n') : text);
    if (!this.reuse(split.body, split.bodyLine)) this.readAll(split.body);
    this.body = split.body;
    this.bodyLine = split.bodyLine;
    return { segments: this.segments(split.frontMatter, frontMatterMode, have, emit), frontMatter: split.frontMatter };
  }

  private readAll(body: string): void {
    const tokens: TokensList = marked.lexer(body);
    this.groups = gatherSegments(tokens).map(makeGroup);
    this.links = tokens.links;
    this.definitions = JSON.stringify(Object.entries(tokens.links));
  }

  /** Re-reads the blocks an edit touched; false when the whole text must be read. */
  private reuse(body: string, bodyLine: number): boolean {
    const old = this.body;
    const groups = this.groups;
    if (old === null || bodyLine !== this.bodyLine || groups.length === 0) return false;
    if (old === body) return true;
    const edit = textEdit(old, body);
    const prefix = edit.from;
    const suffix = old.length - edit.to;
    const starts: number[] = [];
    let at = 0;
    for (const group of groups) {
      starts.push(at);
      at += group.raw.length;
    }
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
    const last = groupAt(Math.max(0, old.length - suffix - 1));
    const delta = body.length - old.length;
    for (let context = CONTEXT_BLOCKS; ; context *= 2) {
      let end = last;
      for (let shown = 0; end < groups.length - 1 && shown < context;) if (!groups[++end]!.hidden) shown++;
      const toEnd = end === groups.length - 1;
      const from = starts[first]!;
      const oldTo = toEnd ? old.length : starts[end]! + groups[end]!.raw.length;
      // Link definitions apply to the whole document: any change near one reads it all again.
      if (old.slice(from, oldTo).includes(']:')) return false;
      const window = body.slice(from, oldTo + delta);
      if (window.includes(']:')) return false;
      const fresh = this.readWindow(window);
      if (toEnd || this.meets(fresh, groups, last + 1, end)) {
        this.groups = [...groups.slice(0, first), ...fresh, ...groups.slice(end + 1)];
        return true;
      }
    }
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
    return gatherSegments(tokens).map(makeGroup);
  }

  /** True when the fresh blocks end with the old blocks `from`..`to` exactly, with more before them. */
  private meets(fresh: readonly Group[], old: readonly Group[], from: number, to: number): boolean {
    const count = to - from + 1;
    if (fresh.length <= count) return false;
    for (let k = 0; k < count; k++) {
      const a = fresh[fresh.length - count + k]!;
      const b = old[from + k]!;
      if (a.raw !== b.raw || a.tokens.length !== b.tokens.length) return false;
      if (a.tokens.some((t, i) => t.type !== b.tokens[i]!.type)) return false;
    }
    return true;
  }

  private segments(
    frontMatter: FrontMatter | null,
    frontMatterMode: FrontMatterMode,
    have: readonly string[],
    emit?: (part: PreviewSegment[]) => void,
  ): PreviewSegment[] {
    const pageHas = new Map<string, number>();
    for (const id of have) pageHas.set(id, (pageHas.get(id) ?? 0) + 1);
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

    if (frontMatter && frontMatterMode === 'table' && frontMatter.entries.length > 0) {
      const { id, html } = frontMatterSegment(frontMatter);
      add({ id, line: 0, html: takeHave(pageHas, id) ? null : html });
    }
    const slugger = new Slugger();
    let line = this.bodyLine;
    for (const group of this.groups) {
      const start = line;
      line += group.lineFeeds;
      if (group.hidden) continue;
      const ids = group.headingSlugs.map((base) => slugger.take(base));
      if (group.headingIds === null || !sameList(ids, group.headingIds)) {
        group.headingIds = ids;
        // Trailing line feeds belong to whatever follows; without them a block hashes alike anywhere.
        const body = group.raw.replace(/\n+$/, '');
        group.id = segmentId(`${group.raw.includes('[') ? this.definitions : ''}\0${ids.join('\0')}\0${body}`);
      }
      if (takeHave(pageHas, group.id)) {
        add({ id: group.id, line: start, html: null });
        continue;
      }
      group.headings.forEach((heading, i) => headingIds.set(heading, ids[i]!));
      annotateLines(group.tokens, 0);
      const html = marked.parser(group.tokens);
      add({ id: group.id, line: start, html, authorHtml: group.raw.includes('<') && holdsAuthorHtml(group.tokens) });
    }
    return segments;
  }
}

export function renderMarkdown(text: string, frontMatterMode: FrontMatterMode, have: readonly string[]): RenderResult {
  return new MarkdownSegmenter().render(text, frontMatterMode, have);
}
