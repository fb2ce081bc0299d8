// Format, minify and sort the keys of JSON text. Strings and numbers are written back exactly as
// they stand (escapes kept, no precision lost), and duplicate keys are all kept. Format and minify
// run in one pass; sorting needs the members of each object, so it reads a value tree.
import { parseJsonTree } from '../../services/datatree/json-parse';
import { formatStrictJson } from './json-format';

export type JsonTool = 'format' | 'minify' | 'sortKeys';

type Value =
  | { kind: 'object'; keys: string[]; names: string[]; values: Value[] }
  | { kind: 'array'; items: Value[] }
  | { kind: 'raw'; text: string };

const WHITE = /[ \t\r\n]/;

/** Reads text that the strict parser has accepted. */
class ValueReader {
  pos = 0;
  constructor(private readonly text: string) {}

  private space(): void {
    while (WHITE.test(this.text[this.pos] ?? '')) this.pos++;
  }

  private stringEnd(): number {
    let pos = this.pos + 1;
    for (;;) {
      const ch = this.text[pos];
      if (ch === '"') return pos + 1;
      pos += ch === '\\' ? 2 : 1;
    }
  }

  value(): Value {
    this.space();
    const ch = this.text[this.pos];
    if (ch === '{') {
      const result: Value = { kind: 'object', keys: [], names: [], values: [] };
      this.pos++;
      this.space();
      while (this.text[this.pos] !== '}') {
        const end = this.stringEnd();
        const key = this.text.slice(this.pos, end);
        result.keys.push(key);
        result.names.push(JSON.parse(key) as string);
        this.pos = end;
        this.space();
        this.pos++; // the colon
        result.values.push(this.value());
        this.space();
        if (this.text[this.pos] === ',') this.pos++;
        this.space();
      }
      this.pos++;
      return result;
    }
    if (ch === '[') {
      const result: Value = { kind: 'array', items: [] };
      this.pos++;
      this.space();
      while (this.text[this.pos] !== ']') {
        result.items.push(this.value());
        this.space();
        if (this.text[this.pos] === ',') this.pos++;
        this.space();
      }
      this.pos++;
      return result;
    }
    const from = this.pos;
    if (ch === '"') this.pos = this.stringEnd();
    else while (this.pos < this.text.length && !/[\s,\]}]/.test(this.text[this.pos]!)) this.pos++;
    return { kind: 'raw', text: this.text.slice(from, this.pos) };
  }
}

function sortKeys(value: Value): Value {
  if (value.kind === 'array') return { kind: 'array', items: value.items.map(sortKeys) };
  if (value.kind === 'raw') return value;
  const order = value.names.map((_, i) => i).sort((a, b) => value.names[a]!.localeCompare(value.names[b]!));
  return {
    kind: 'object',
    keys: order.map((i) => value.keys[i]!),
    names: order.map((i) => value.names[i]!),
    values: order.map((i) => sortKeys(value.values[i]!)),
  };
}

function write(value: Value, indent: string, out: string[], level: string): void {
  if (value.kind === 'raw') {
    out.push(value.text);
    return;
  }
  const [open, close] = value.kind === 'object' ? ['{', '}'] : ['[', ']'];
  const count = value.kind === 'object' ? value.values.length : value.items.length;
  if (count === 0) {
    out.push(open, close);
    return;
  }
  const inner = level + indent;
  const pretty = indent !== '';
  out.push(open);
  for (let i = 0; i < count; i++) {
    if (i > 0) out.push(',');
    if (pretty) out.push('\n', inner);
    if (value.kind === 'object') {
      out.push(value.keys[i]!, pretty ? ': ' : ':');
      write(value.values[i]!, indent, out, inner);
    } else write(value.items[i]!, indent, out, inner);
  }
  if (pretty) out.push('\n', level);
  out.push(close);
}

export type JsonRewrite = { ok: true; text: string } | { ok: false; message: string };

/** The rewritten JSON value of `text`, or the strict parser's message; `indent` is 1 to 8. */
export function rewriteJson(text: string, tool: JsonTool, indent: number): JsonRewrite {
  const step = tool === 'minify' ? '' : ' '.repeat(indent);
  if (tool !== 'sortKeys') {
    const formatted = formatStrictJson(text, step);
    if (formatted !== null) return { ok: true, text: formatted };
  }
  const checked = parseJsonTree(text, { maxNodes: 0, maxChars: Infinity });
  if (!checked.ok) return { ok: false, message: checked.message };
  if (tool !== 'sortKeys') throw new Error('the JSON formatter refused text the strict reader accepts');
  const value = sortKeys(new ValueReader(text).value());
  const out: string[] = [];
  write(value, step, out, '');
  return { ok: true, text: out.join('') };
}

/** The editor's tab size as the indentation of formatted JSON: 1 to 8, 2 when unset. */
export function jsonIndent(tabSize: unknown): number {
  if (typeof tabSize !== 'number' || !Number.isFinite(tabSize)) return 2;
  return Math.min(8, Math.max(1, Math.round(tabSize)));
}

/** The part of a range to rewrite: without the white space around the value. */
export function valueSpan(text: string): { start: number; end: number } {
  let start = 0;
  let end = text.length;
  while (start < end && WHITE.test(text[start]!)) start++;
  while (end > start && WHITE.test(text[end - 1]!)) end--;
  return { start, end };
}
