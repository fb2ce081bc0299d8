// Front matter: a "---" fenced block at the top of a Markdown document, read as simple YAML
// key/value entries for the table the preview shows above the body.

export interface FrontMatterEntry {
  key: string;
  value: string;
}

export interface FrontMatter {
  raw: string;
  entries: FrontMatterEntry[];
}

export interface SplitDocument {
  frontMatter: FrontMatter | null;
  /** The text after the closing fence (the whole text when there is no front matter). */
  body: string;
  /** The 0-based document line the body starts on. */
  bodyLine: number;
}

export const MAX_FRONT_MATTER_LINES = 2001;
export const MAX_FRONT_MATTER_ENTRIES = 200;

const OPEN = /^---[ \t]*$/;
const CLOSE = /^(?:---|\.\.\.)[ \t]*$/;

/** Splits LF text into its front matter and body. */
export function splitFrontMatter(text: string): SplitDocument {
  const none = { frontMatter: null, body: text, bodyLine: 0 };
  const source = text.startsWith('\uFEFF') ? text.slice(1) : text;
  if (!source.startsWith('---')) return none;
  const firstBreak = source.indexOf('\n');
  if (firstBreak < 0 || !OPEN.test(source.slice(0, firstBreak))) return none;
  let start = firstBreak + 1;
  const lines: string[] = [];
  for (let examined = 0; examined < MAX_FRONT_MATTER_LINES && start <= source.length; examined++) {
    const end = source.indexOf('\n', start);
    const line = source.slice(start, end < 0 ? source.length : end);
    if (CLOSE.test(line)) {
      const raw = lines.join('\n');
      return {
        frontMatter: { raw, entries: readEntries(lines) },
        body: end < 0 ? '' : source.slice(end + 1),
        bodyLine: lines.length + 2,
      };
    }
    if (end < 0) break;
    lines.push(line);
    start = end + 1;
  }
  return none;
}

const isBlank = (line: string) => line.trim() === '';
const indented = (line: string) => line.startsWith(' ') || line.startsWith('\t');

interface KeyLine {
  key: string;
  value: string;
}

function readKey(line: string): KeyLine | null {
  let key: string;
  let rest: string;
  const double = /^"((?:[^"\\]|\\.)*)"/.exec(line);
  const single = /^'((?:[^']|'')*)'/.exec(line);
  if (double) {
    key = double[1]!;
    rest = line.slice(double[0].length);
  } else if (single) {
    key = single[1]!.replace(/''/g, "'");
    rest = line.slice(single[0].length);
  } else {
    if (/^[\s#'"\-?:,[\]{}]/.test(line) && !/^-\S/.test(line)) return null;
    const colon = /:(?=[ \t]|$)/.exec(line);
    if (!colon) return null;
    key = line.slice(0, colon.index).trimEnd();
    rest = line.slice(colon.index);
  }
  const after = /^[ \t]*:(?=[ \t]|$)/.exec(rest);
  if (!after) return null;
  return { key, value: rest.slice(after[0].length).trim() };
}

function readEntries(lines: readonly string[]): FrontMatterEntry[] {
  const entries: FrontMatterEntry[] = [];
  for (let i = 0; i < lines.length && entries.length < MAX_FRONT_MATTER_ENTRIES; i++) {
    const line = lines[i]!;
    if (isBlank(line) || indented(line) || /^\s*#/.test(line)) continue;
    const head = readKey(line);
    if (!head) continue;
    const more: string[] = [];
    let j = i + 1;
    while (j < lines.length) {
      const next = lines[j]!;
      if (!(indented(next) || isBlank(next) || (head.value === '' && next.startsWith('- ')))) break;
      more.push(next);
      j++;
    }
    while (more.length > 0 && isBlank(more[more.length - 1]!)) more.pop();
    i = j - 1;
    entries.push({ key: head.key, value: entryValue(head.value, more) });
  }
  return entries;
}

function dedent(lines: readonly string[]): string[] {
  const widths = lines.filter((l) => !isBlank(l)).map((l) => /^[ \t]*/.exec(l)![0].length);
  const common = widths.length > 0 ? Math.min(...widths) : 0;
  return lines.map((l) => (isBlank(l) ? '' : l.slice(common)));
}

function block(lines: readonly string[], folded: boolean): string {
  const text = dedent(lines).join('\n').replace(/\n+$/, '');
  return folded ? text.replace(/(?<!\n)\n(?!\n)/g, ' ') : text;
}

function entryValue(value: string, more: readonly string[]): string {
  const indicator = /^([|>])[+-]?\d*[+-]?$/.exec(value);
  if (indicator) return block(more, indicator[1] === '>');
  if (more.length === 0) return flowOrScalar(value);
  if (value !== '') {
    const parts = [value, ...more.map((l) => l.trim()).filter((l) => l !== '')];
    return scalar(parts.join(' '));
  }
  const items = more.filter((l) => !isBlank(l));
  const indents = new Set(items.map((l) => /^[ \t]*/.exec(l)![0]));
  if (items.length > 0 && indents.size === 1 && items.every((l) => /^[ \t]*- /.test(l)))
    return items.map((l) => scalar(l.trim().slice(2).trim())).join(', ');
  return block(more, false);
}

function flowOrScalar(value: string): string {
  const flow = /^\[(.*)\]$/.exec(value);
  if (!flow) return scalar(value);
  return flow[1]!
    .split(',')
    .map((item) => scalar(item.trim()))
    .filter((item) => item !== '')
    .join(', ');
}

const ESCAPES: Record<string, string> = { n: '\n', t: '\t', '"': '"', '\\': '\\', '/': '/' };

function scalar(value: string): string {
  const double = /^"((?:[^"\\]|\\.)*)"$/.exec(value);
  if (double) return double[1]!.replace(/\\(.)/g, (whole, c: string) => ESCAPES[c] ?? whole);
  const single = /^'((?:[^']|'')*)'$/.exec(value);
  if (single) return single[1]!.replace(/''/g, "'");
  return value.replace(/\s+#.*$/, '');
}
