// The one Markdown renderer, used on the page and in the render worker: front matter, the
// body cut into segments of top-level blocks, and HTML only for segments the page lacks.
import { Marked, type RendererObject, type Token, type Tokens, type TokensList } from 'marked';
import { escapeHtml } from './escape';
import { splitFrontMatter, type FrontMatter } from './front-matter';
import { segmentId } from './hash';
import { plainText, Slugger } from './slug';

export type FrontMatterMode = 'table' | 'hidden';

export interface PreviewSegment {
  id: string;
  /** The 0-based document line of the segment's first line. */
  line: number;
  /** Null when the page already shows a segment with this id. */
  html: string | null;
}

export interface RenderResult {
  segments: PreviewSegment[];
  frontMatter: FrontMatter | null;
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

/** Gives every heading of the tokens (in quotes and lists too) its unique id, in order. */
function assignHeadingIds(tokens: readonly Token[], slugger: Slugger, out: string[]): void {
  for (const token of tokens) {
    if (token.type === 'heading') {
      const id = slugger.slug(plainText((token as Tokens.Heading).tokens));
      headingIds.set(token, id);
      out.push(id);
    } else if (token.type === 'blockquote') assignHeadingIds((token as Tokens.Blockquote).tokens, slugger, out);
    else if (token.type === 'list')
      for (const item of (token as Tokens.List).items) assignHeadingIds(item.tokens, slugger, out);
  }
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

export function renderMarkdown(text: string, frontMatterMode: FrontMatterMode, have: readonly string[]): RenderResult {
  const source = text.replace(/\r\n?/g, '\n');
  const split = splitFrontMatter(source);
  const pageHas = new Map<string, number>();
  for (const id of have) pageHas.set(id, (pageHas.get(id) ?? 0) + 1);
  const segments: PreviewSegment[] = [];

  const fm = split.frontMatter;
  if (fm && frontMatterMode === 'table' && fm.entries.length > 0) {
    const { id, html } = frontMatterSegment(fm);
    segments.push({ id, line: 0, html: takeHave(pageHas, id) ? null : html });
  }

  const tokens: TokensList = marked.lexer(split.body);
  const definitions = JSON.stringify(Object.entries(tokens.links));
  const slugger = new Slugger();
  let line = split.bodyLine;
  for (const group of gatherSegments(tokens)) {
    const start = line;
    let raw = '';
    for (const token of group) raw += token.raw;
    line += lineFeeds(raw);
    if (group.every((t) => t.type === 'space' || t.type === 'def')) continue;
    const ids: string[] = [];
    assignHeadingIds(group, slugger, ids);
    // Trailing line feeds belong to whatever follows; without them a block hashes alike anywhere.
    const body = raw.replace(/\n+$/, '');
    const id = segmentId(`${raw.includes('[') ? definitions : ''}\0${ids.join('\0')}\0${body}`);
    if (takeHave(pageHas, id)) {
      segments.push({ id, line: start, html: null });
      continue;
    }
    annotateLines(group, 0);
    segments.push({ id, line: start, html: marked.parser(group) });
  }
  return { segments, frontMatter: fm };
}
