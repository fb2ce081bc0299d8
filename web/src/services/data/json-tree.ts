// JSON (optionally with comments and trailing commas) read in one pass into a tree with the
// position of every node, stopping at the first error with its place.
import {
  containerPreview,
  itemPath,
  lineColAt,
  memberPath,
  scalarPreview,
  TREE_MAX_DEPTH,
  TREE_NODE_LIMIT,
  TREE_TEXT_LIMIT,
  TREE_TEXT_LIMIT_MESSAGE,
  type TreeKind,
  type TreeNode,
  type TreeParseResult,
} from './tree-node';

export interface JsonParseOptions {
  allowComments?: boolean;
  /** Nodes attached to the tree; a check that must see every member raises it. */
  nodeLimit?: number;
}

class JsonError extends Error {
  constructor(
    message: string,
    readonly offset: number,
  ) {
    super(message);
  }
}

const NUMBER = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
const HEX4 = /^[0-9a-fA-F]{4}$/;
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

class JsonReader {
  pos = 0;
  line = 1;
  lineStart = 0;
  count = 0;
  truncated = false;

  constructor(
    private readonly text: string,
    private readonly comments: boolean,
    private readonly nodeLimit: number,
  ) {}

  fail(message: string, at = this.pos): never {
    throw new JsonError(message, at);
  }

  unexpected(): never {
    if (this.pos >= this.text.length) this.fail('Unexpected end of input');
    this.fail(`Unexpected token '${this.text[this.pos]}'`);
  }

  skipSpace(): void {
    const text = this.text;
    for (;;) {
      const c = text.charCodeAt(this.pos);
      if (c === 32 || c === 9 || c === 13) this.pos++;
      else if (c === 10) {
        this.pos++;
        this.line++;
        this.lineStart = this.pos;
      } else if (c === 47 && this.comments) {
        const next = text.charCodeAt(this.pos + 1);
        if (next === 47) {
          const end = text.indexOf('\n', this.pos);
          this.pos = end === -1 ? text.length : end;
        } else if (next === 42) {
          const end = text.indexOf('*/', this.pos + 2);
          if (end === -1) this.fail('Unterminated block comment');
          for (let at = text.indexOf('\n', this.pos); at !== -1 && at < end; at = text.indexOf('\n', at + 1)) {
            this.line++;
            this.lineStart = at + 1;
          }
          this.pos = end + 2;
        } else return;
      } else return;
    }
  }

  /** Counts a node; false once the tree is full and it must not be attached. */
  admit(): boolean {
    this.count++;
    if (this.count <= this.nodeLimit) return true;
    this.truncated = true;
    return false;
  }

  value(key: string, path: string, depth: number, keyFrom: number, keyLine: number, keyCol: number): TreeNode {
    const text = this.text;
    const c = text.charCodeAt(this.pos);
    const from = this.pos;
    const node = (kind: TreeKind, value?: string | number | boolean | null): TreeNode => ({
      id: path,
      key,
      path,
      kind,
      ...(value !== undefined ? { value } : {}),
      preview: value !== undefined ? scalarPreview(kind, value) : '',
      line: keyLine,
      col: keyCol,
      from: keyFrom,
      to: this.pos,
      children: [],
    });
    if (c === 123 || c === 91) return this.container(c === 123, key, path, depth + 1, keyFrom, keyLine, keyCol);
    if (c === 34) return node('string', this.string());
    if (c === 45 || (c >= 48 && c <= 57)) {
      NUMBER.lastIndex = from;
      const match = NUMBER.exec(text);
      if (!match || match[0] === '-') {
        this.pos = from + 1;
        this.unexpected();
      }
      const value = Number(match[0]);
      if (!Number.isFinite(value)) this.fail('Numeric overflow', from);
      this.pos = from + match[0].length;
      return node('number', value);
    }
    for (const [word, value] of [
      ['true', true],
      ['false', false],
      ['null', null],
    ] as const) {
      if (text.startsWith(word, from)) {
        this.pos = from + word.length;
        return node(value === null ? 'null' : 'boolean', value);
      }
    }
    if (c === 116 || c === 102 || c === 110) {
      const word = c === 116 ? 'true' : c === 102 ? 'false' : 'null';
      let at = from;
      while (at < text.length && text[at] === word[at - from]) at++;
      this.pos = at;
    }
    this.unexpected();
  }

  container(
    object: boolean,
    key: string,
    path: string,
    depth: number,
    from: number,
    line: number,
    col: number,
  ): TreeNode {
    if (depth > TREE_MAX_DEPTH) this.fail('Maximum nesting depth exceeded');
    const text = this.text;
    const close = object ? 125 : 93;
    const children: TreeNode[] = [];
    const node: TreeNode = {
      id: path,
      key,
      path,
      kind: object ? 'object' : 'array',
      preview: '',
      line,
      col,
      from,
      to: from,
      children,
    };
    this.pos++;
    this.skipSpace();
    if (text.charCodeAt(this.pos) === close) {
      this.pos++;
    } else {
      for (let index = 0; ; index++) {
        let childKey: string;
        let childPath: string;
        const childFrom = this.pos;
        const childLine = this.line;
        const childCol = this.pos - this.lineStart + 1;
        if (object) {
          if (text.charCodeAt(this.pos) !== 34) this.fail('Expected string');
          childKey = this.string();
          this.skipSpace();
          if (text.charCodeAt(this.pos) !== 58) this.fail(`Expected ':' after key ${JSON.stringify(childKey)}`);
          this.pos++;
          this.skipSpace();
          childPath = memberPath(path, childKey);
        } else {
          childKey = `[${index}]`;
          childPath = itemPath(path, index);
        }
        const attach = this.admit();
        const child = this.value(childKey, childPath, depth, childFrom, childLine, childCol);
        if (attach) children.push(child);
        this.skipSpace();
        const c = text.charCodeAt(this.pos);
        if (c === 44) {
          this.pos++;
          this.skipSpace();
          if (this.comments && text.charCodeAt(this.pos) === close) {
            this.pos++;
            break;
          }
          continue;
        }
        if (c === close) {
          this.pos++;
          break;
        }
        this.fail(object ? "Expected ',' or '}' in object" : "Expected ',' or ']' in array");
      }
    }
    node.to = this.pos;
    node.preview = containerPreview(node.kind as 'object' | 'array', children.length);
    return node;
  }

  string(): string {
    const text = this.text;
    const start = this.pos;
    let at = start + 1;
    let out = '';
    let runStart = at;
    for (;;) {
      if (at >= text.length) this.fail('Unterminated string', start);
      const c = text.charCodeAt(at);
      if (c === 34) break;
      if (c < 32) this.fail('Unescaped control character in string', at);
      if (c !== 92) {
        at++;
        continue;
      }
      out += text.slice(runStart, at);
      if (at + 1 >= text.length) this.fail('Unterminated escape sequence', at);
      const escaped = text[at + 1];
      if (escaped === 'u') {
        const hex = text.slice(at + 2, at + 6);
        if (!HEX4.test(hex)) this.fail('Invalid unicode escape', at);
        out += String.fromCharCode(parseInt(hex, 16));
        at += 6;
      } else {
        const simple = SIMPLE_ESCAPES[escaped];
        if (simple === undefined) this.fail(`Invalid escape '\\${escaped}'`, at);
        out += simple;
        at += 2;
      }
      runStart = at;
    }
    this.pos = at + 1;
    return runStart === start + 1 ? text.slice(runStart, at) : out + text.slice(runStart, at);
  }
}

export function parseJsonTree(text: string, options: JsonParseOptions = {}): TreeParseResult {
  if (text.length > TREE_TEXT_LIMIT) {
    return { ok: false, format: 'json', message: TREE_TEXT_LIMIT_MESSAGE, line: 1, col: 1, offset: 0 };
  }
  const reader = new JsonReader(text, options.allowComments === true, options.nodeLimit ?? TREE_NODE_LIMIT);
  try {
    reader.skipSpace();
    if (reader.pos >= text.length) reader.fail('Empty JSON input');
    reader.admit();
    const root = reader.value('$', '$', 0, reader.pos, reader.line, reader.pos - reader.lineStart + 1);
    reader.skipSpace();
    if (reader.pos < text.length) reader.unexpected();
    return { ok: true, format: 'json', root, nodeCount: reader.count, truncated: reader.truncated };
  } catch (error) {
    if (!(error instanceof JsonError)) throw error;
    const offset = Math.min(error.offset, text.length);
    return { ok: false, format: 'json', message: error.message, ...lineColAt(text, offset), offset };
  }
}
