// The JSON reader of the tree panel, the JSON tools and the live diagnostics: one pass over the
// text that keeps every node's position and stops at the first error with its place.
import {
  containerPreview,
  itemPath,
  MAX_TREE_CHARS,
  MAX_TREE_DEPTH,
  MAX_TREE_NODES,
  memberPath,
  scalarPreview,
  tooLarge,
  type NodeKind,
  type Scalar,
  type TreeNode,
  type TreeParse,
} from './tree-node';

export interface JsonParseOptions {
  /** "//" and "/* *\/" comments count as white space, and a comma may close a list. */
  allowComments?: boolean;
  /** Nodes past this count are not attached (the count goes on). */
  maxNodes?: number;
  /** Longer texts are refused; the tree preview's limit by default. */
  maxChars?: number;
}

class JsonSyntaxError {
  constructor(
    readonly message: string,
    readonly offset: number,
  ) {}
}

const enum Ch {
  Tab = 9,
  Lf = 10,
  Cr = 13,
  Space = 32,
  Quote = 34,
  Plus = 43,
  Comma = 44,
  Minus = 45,
  Dot = 46,
  Slash = 47,
  Zero = 48,
  Nine = 57,
  Colon = 58,
  Star = 42,
  UpperE = 69,
  OpenBracket = 91,
  Backslash = 92,
  CloseBracket = 93,
  LowerE = 101,
  LowerU = 117,
  OpenBrace = 123,
  CloseBrace = 125,
}

const SIMPLE_ESCAPES: Record<string, string> = {
  '"': '"',
  '\\': '\\',
  '/': '/',
  b: '\b',
  f: '\f',
  n: '\n',
  r: '\r',
  t: '\t',
};

function isDigit(code: number): boolean {
  return code >= Ch.Zero && code <= Ch.Nine;
}

function isHex(code: number): boolean {
  return isDigit(code) || (code >= 65 && code <= 70) || (code >= 97 && code <= 102);
}

class JsonReader {
  pos = 0;
  count = 0;
  truncated = false;
  /** Line breaks are counted only where they can stand: in white space and comments. */
  private line = 1;
  private lineStart = 0;

  constructor(
    private readonly text: string,
    private readonly comments: boolean,
    private readonly maxNodes: number,
  ) {}

  fail(message: string, offset = this.pos): never {
    throw new JsonSyntaxError(message, offset);
  }

  unexpected(): never {
    if (this.pos >= this.text.length) this.fail('Unexpected end of input');
    this.fail(`Unexpected token '${this.text[this.pos]}'`);
  }

  skipSpace(): void {
    const text = this.text;
    const length = text.length;
    let pos = this.pos;
    while (pos < length) {
      const code = text.charCodeAt(pos);
      if (code === Ch.Space || code === Ch.Tab || code === Ch.Cr) pos++;
      else if (code === Ch.Lf) {
        pos++;
        this.line++;
        this.lineStart = pos;
      } else if (code === Ch.Slash && this.comments) {
        const next = text.charCodeAt(pos + 1);
        if (next === Ch.Slash) {
          const end = text.indexOf('\n', pos + 2);
          pos = end === -1 ? length : end;
        } else if (next === Ch.Star) {
          const end = text.indexOf('*/', pos + 2);
          if (end === -1) this.fail('Unterminated block comment', pos);
          for (let i = text.indexOf('\n', pos + 2); i !== -1 && i < end; i = text.indexOf('\n', i + 1)) {
            this.line++;
            this.lineStart = i + 1;
          }
          pos = end + 2;
        } else break;
      } else break;
    }
    this.pos = pos;
  }

  /** Line and column of an offset at or after the last counted line break, else counted afresh. */
  where(offset: number): { line: number; col: number } {
    if (offset >= this.lineStart) return { line: this.line, col: offset - this.lineStart + 1 };
    return positionOf(this.text, offset);
  }

  private node(kind: NodeKind, key: string, path: string, start: number, from: number): TreeNode {
    const { line, col } = this.where(start);
    return { id: path, key, path, kind, value: undefined, preview: '', line, col, from, to: from, children: [] };
  }

  /**
   * Reads the value at the current position (white space skipped). `attach` tells whether the
   * node goes into the tree; `start` is where the member's key began.
   */
  value(depth: number, attach: boolean, key: string, path: string, start: number): TreeNode | null {
    this.count++;
    const keep = attach && this.count <= this.maxNodes;
    if (attach && !keep) this.truncated = true;
    const text = this.text;
    const from = this.pos;
    const code = text.charCodeAt(from);
    if (code === Ch.OpenBrace || code === Ch.OpenBracket) {
      if (depth >= MAX_TREE_DEPTH) this.fail('Maximum nesting depth exceeded');
      const kind = code === Ch.OpenBrace ? 'object' : 'array';
      const node = keep ? this.node(kind, key, path, start, start) : null;
      const total = kind === 'object' ? this.object(depth + 1, node, path) : this.array(depth + 1, node, path);
      if (node) {
        node.to = this.pos;
        node.preview = containerPreview(kind, node.children.length, total);
      }
      return node;
    }
    let kind: NodeKind;
    let value: Scalar;
    if (code === Ch.Quote) {
      kind = 'string';
      value = this.string();
    } else if (code === Ch.Minus || isDigit(code)) {
      kind = 'number';
      value = this.number();
    } else if (text.startsWith('true', from)) {
      kind = 'boolean';
      value = true;
      this.pos += 4;
    } else if (text.startsWith('false', from)) {
      kind = 'boolean';
      value = false;
      this.pos += 5;
    } else if (text.startsWith('null', from)) {
      kind = 'null';
      value = null;
      this.pos += 4;
    } else this.unexpected();
    if (!keep) return null;
    const node = this.node(kind, key, path, start, start);
    node.value = value;
    node.preview = scalarPreview(value);
    node.to = this.pos;
    return node;
  }

  /** Reads the members; answers how many there were. */
  private object(depth: number, node: TreeNode | null, path: string): number {
    const text = this.text;
    this.pos++;
    this.skipSpace();
    if (text.charCodeAt(this.pos) === Ch.CloseBrace) {
      this.pos++;
      return 0;
    }
    for (let count = 1; ; count++) {
      if (text.charCodeAt(this.pos) !== Ch.Quote) this.fail('Expected string');
      const keyStart = this.pos;
      const key = this.string();
      this.skipSpace();
      if (text.charCodeAt(this.pos) !== Ch.Colon) this.fail(`Expected ':' after key ${JSON.stringify(key)}`);
      this.pos++;
      this.skipSpace();
      const child = this.value(depth, node !== null, key, node ? memberPath(path, key) : '', keyStart);
      if (child) node!.children.push(child);
      this.skipSpace();
      const next = text.charCodeAt(this.pos);
      if (next === Ch.CloseBrace) {
        this.pos++;
        return count;
      }
      if (next !== Ch.Comma) this.fail("Expected ',' or '}' in object");
      this.pos++;
      this.skipSpace();
      if (this.comments && text.charCodeAt(this.pos) === Ch.CloseBrace) {
        this.pos++;
        return count;
      }
    }
  }

  /** Reads the items; answers how many there were. */
  private array(depth: number, node: TreeNode | null, path: string): number {
    const text = this.text;
    this.pos++;
    this.skipSpace();
    if (text.charCodeAt(this.pos) === Ch.CloseBracket) {
      this.pos++;
      return 0;
    }
    for (let index = 0; ; index++) {
      const child = this.value(depth, node !== null, `[${index}]`, node ? itemPath(path, index) : '', this.pos);
      if (child) node!.children.push(child);
      this.skipSpace();
      const next = text.charCodeAt(this.pos);
      if (next === Ch.CloseBracket) {
        this.pos++;
        return index + 1;
      }
      if (next !== Ch.Comma) this.fail("Expected ',' or ']' in array");
      this.pos++;
      this.skipSpace();
      if (this.comments && text.charCodeAt(this.pos) === Ch.CloseBracket) {
        this.pos++;
        return index + 1;
      }
    }
  }

  private string(): string {
    const text = this.text;
    const length = text.length;
    const open = this.pos;
    let pos = open + 1;
    let chunkStart = pos;
    let out = '';
    for (;;) {
      if (pos >= length) this.fail('Unterminated string', open);
      const code = text.charCodeAt(pos);
      if (code === Ch.Quote) break;
      if (code < Ch.Space) this.fail('Unescaped control character in string', pos);
      if (code !== Ch.Backslash) {
        pos++;
        continue;
      }
      out += text.slice(chunkStart, pos);
      if (pos + 1 >= length) this.fail('Unterminated escape sequence', pos);
      const escaped = text[pos + 1]!;
      if (escaped === 'u') {
        if (
          pos + 5 < length &&
          isHex(text.charCodeAt(pos + 2)) &&
          isHex(text.charCodeAt(pos + 3)) &&
          isHex(text.charCodeAt(pos + 4)) &&
          isHex(text.charCodeAt(pos + 5))
        ) {
          out += String.fromCharCode(parseInt(text.slice(pos + 2, pos + 6), 16));
          pos += 6;
        } else this.fail('Invalid unicode escape', pos);
      } else {
        const simple = SIMPLE_ESCAPES[escaped];
        if (simple === undefined) this.fail(`Invalid escape '\\${escaped}'`, pos);
        out += simple;
        pos += 2;
      }
      chunkStart = pos;
    }
    this.pos = pos + 1;
    return chunkStart === open + 1 ? text.slice(chunkStart, pos) : out + text.slice(chunkStart, pos);
  }

  private digits(): void {
    if (!isDigit(this.text.charCodeAt(this.pos))) this.unexpected();
    while (isDigit(this.text.charCodeAt(this.pos))) this.pos++;
  }

  private number(): number {
    const text = this.text;
    const from = this.pos;
    if (text.charCodeAt(this.pos) === Ch.Minus) this.pos++;
    if (text.charCodeAt(this.pos) === Ch.Zero) this.pos++;
    else this.digits();
    if (text.charCodeAt(this.pos) === Ch.Dot) {
      this.pos++;
      this.digits();
    }
    const e = text.charCodeAt(this.pos);
    if (e === Ch.LowerE || e === Ch.UpperE) {
      this.pos++;
      const sign = text.charCodeAt(this.pos);
      if (sign === Ch.Plus || sign === Ch.Minus) this.pos++;
      this.digits();
    }
    const value = Number(text.slice(from, this.pos));
    if (!Number.isFinite(value)) this.fail('Numeric overflow', from);
    return value;
  }
}

/** 1-based line and column of an offset: lines count line feeds, columns characters. */
export function positionOf(text: string, offset: number): { line: number; col: number } {
  let line = 1;
  let lineStart = 0;
  for (let i = text.indexOf('\n'); i !== -1 && i < offset; i = text.indexOf('\n', i + 1)) {
    line++;
    lineStart = i + 1;
  }
  return { line, col: offset - lineStart + 1 };
}

export function parseJsonTree(text: string, options: JsonParseOptions = {}): TreeParse {
  if (text.length > (options.maxChars ?? MAX_TREE_CHARS)) return tooLarge('json');
  const reader = new JsonReader(text, options.allowComments === true, options.maxNodes ?? MAX_TREE_NODES);
  try {
    reader.skipSpace();
    if (reader.pos >= text.length) reader.fail('Empty JSON input');
    const root = reader.value(0, true, '$', '$', reader.pos);
    reader.skipSpace();
    if (reader.pos < text.length) reader.unexpected();
    return {
      ok: true,
      format: 'json',
      root: root ?? emptyRoot(),
      nodeCount: reader.count,
      truncated: reader.truncated,
    };
  } catch (error) {
    if (!(error instanceof JsonSyntaxError)) throw error;
    const { line, col } = reader.where(error.offset);
    return { ok: false, format: 'json', message: error.message, line, col, offset: error.offset };
  }
}

/** The root when no node may be attached at all. */
function emptyRoot(): TreeNode {
  return { id: '$', key: '$', path: '$', kind: 'null', preview: '', line: 1, col: 1, from: 0, to: 0, children: [] };
}
