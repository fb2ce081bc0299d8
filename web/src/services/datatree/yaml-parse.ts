// The YAML reader of the tree panel: a line-based subset (block mappings and sequences, block
// scalars, plain and quoted scalars) that keeps each node's position in the text.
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

export interface YamlLine {
  /** Leading white-space characters. */
  indent: number;
  /** Without indentation, comment and trailing white space. */
  text: string;
  /** 1-based. */
  number: number;
  /** Offsets of the text in the document. */
  from: number;
  to: number;
}

class YamlSyntaxError {
  constructor(
    readonly message: string,
    readonly line: YamlLine,
  ) {}
}

const isBlank = (ch: string | undefined) => ch === ' ' || ch === '\t';

/**
 * The first index outside quotes where `hit` answers true. A quote opens only where a scalar can
 * start (an apostrophe inside a word is text); a doubled quote inside single quotes stays inside.
 */
function findOutsideQuotes(text: string, hit: (i: number, nesting: number) => boolean): number {
  let nesting = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if ((ch === '"' || ch === "'") && (i === 0 || /[\s[{,:]/.test(text[i - 1]!))) {
      let j = i + 1;
      for (; j < text.length; j++) {
        const c = text[j];
        if (ch === '"' && c === '\\') j++;
        else if (c === ch) {
          if (ch === "'" && text[j + 1] === "'") j++;
          else break;
        }
      }
      if (j >= text.length) return -1;
      i = j;
      continue;
    }
    if (ch === '[' || ch === '{') nesting++;
    else if ((ch === ']' || ch === '}') && nesting > 0) nesting--;
    if (hit(i, nesting)) return i;
  }
  return -1;
}

function withoutComment(text: string): string {
  const at = findOutsideQuotes(text, (i) => text[i] === '#' && (i === 0 || isBlank(text[i - 1])));
  return at === -1 ? text : text.slice(0, at);
}

/** The lines that carry content, with their indentation and place. */
export function yamlLines(text: string): YamlLine[] {
  const lines: YamlLine[] = [];
  let lineFrom = 0;
  for (let number = 1; lineFrom <= text.length; number++) {
    const end = text.indexOf('\n', lineFrom);
    const lineTo = end === -1 ? text.length : end;
    let raw = text.slice(lineFrom, lineTo);
    if (raw.endsWith('\r')) raw = raw.slice(0, -1);
    const content = withoutComment(raw).trimEnd();
    let indent = 0;
    while (isBlank(content[indent])) indent++;
    const body = content.slice(indent);
    if (body !== '' && body !== '---' && body !== '...')
      lines.push({ indent, text: body, number, from: lineFrom + indent, to: lineFrom + content.length });
    if (end === -1) break;
    lineFrom = end + 1;
  }
  return lines;
}

const isDash = (text: string) => text === '-' || text.startsWith('- ') || text.startsWith('-\t');

export interface YamlPair {
  key: string;
  value: string;
  /** Index of the value in the line's text. */
  valueAt: number;
}

/** A "key: value" line: the first colon outside quotes and brackets followed by a blank or the end. */
export function splitPair(text: string): YamlPair | null {
  const at = findOutsideQuotes(
    text,
    (i, nesting) => text[i] === ':' && nesting === 0 && (i + 1 === text.length || /\s/.test(text[i + 1]!)),
  );
  if (at <= 0) return null;
  const key = text.slice(0, at).trimEnd();
  let valueAt = at + 1;
  while (isBlank(text[valueAt])) valueAt++;
  return { key: unquote(key), value: text.slice(valueAt), valueAt };
}

function unquote(key: string): string {
  const first = key[0];
  return key.length >= 2 && (first === '"' || first === "'") && key.endsWith(first) ? key.slice(1, -1) : key;
}

const NUMBER = /^[+-]?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?$/;

export function yamlScalar(text: string): Scalar {
  switch (text) {
    case '':
    case 'null':
    case 'Null':
    case 'NULL':
    case '~':
      return null;
    case 'true':
    case 'True':
    case 'TRUE':
      return true;
    case 'false':
    case 'False':
    case 'FALSE':
      return false;
  }
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) {
    try {
      const value: unknown = JSON.parse(text);
      if (typeof value === 'string') return value;
    } catch {
      // the text between the quotes below
    }
    return text.slice(1, -1);
  }
  if (text.length >= 2 && text.startsWith("'") && text.endsWith("'")) return text.slice(1, -1).replace(/''/g, "'");
  if (NUMBER.test(text)) {
    const value = Number(text);
    if (Number.isFinite(value)) return value;
  }
  return text;
}

const BLOCK_SCALARS: Record<string, string> = { '|': '\n', '|-': '\n', '>': ' ', '>-': ' ' };

interface Place {
  line: number;
  col: number;
  from: number;
}

class YamlReader {
  i = 0;
  count = 0;
  truncated = false;

  constructor(
    private readonly lines: YamlLine[],
    private readonly maxNodes: number,
  ) {}

  private placeOf(line: YamlLine, at = 0): Place {
    return { line: line.number, col: line.from + at - this.lineStart(line) + 1, from: line.from + at };
  }

  private lineStart(line: YamlLine): number {
    return line.from - line.indent;
  }

  private begin(attach: boolean): boolean {
    this.count++;
    const keep = attach && this.count <= this.maxNodes;
    if (attach && !keep) this.truncated = true;
    return keep;
  }

  private make(kind: NodeKind, key: string, path: string, place: Place): TreeNode {
    return {
      id: path,
      key,
      path,
      kind,
      preview: '',
      line: place.line,
      col: place.col,
      from: place.from,
      to: place.from,
      children: [],
    };
  }

  scalar(attach: boolean, key: string, path: string, place: Place, value: Scalar, to: number): TreeNode | null {
    if (!this.begin(attach)) return null;
    const node = this.make(kindOf(value), key, path, place);
    node.value = value;
    node.preview = scalarPreview(value);
    node.to = to;
    return node;
  }

  /** The block that starts at the current line: a sequence or a mapping at its indentation. */
  block(depth: number, attach: boolean, key: string, path: string, place: Place): TreeNode | null {
    const first = this.lines[this.i]!;
    if (depth >= MAX_TREE_DEPTH) throw new YamlSyntaxError('Maximum nesting depth exceeded', first);
    const sequence = isDash(first.text);
    const kind = sequence ? 'array' : 'object';
    const node = this.begin(attach) ? this.make(kind, key, path, place) : null;
    const total = sequence
      ? this.sequence(depth + 1, node, path, first.indent)
      : this.mapping(depth + 1, node, path, first.indent);
    if (node) {
      node.to = this.lines[this.i - 1]?.to ?? node.from;
      node.preview = containerPreview(kind, node.children.length, total);
    }
    return node;
  }

  /** Reads the items; answers how many there were. */
  private sequence(depth: number, node: TreeNode | null, path: string, indent: number): number {
    const lines = this.lines;
    let index = 0;
    for (; this.i < lines.length; index++) {
      const line = lines[this.i]!;
      if (line.indent !== indent || !isDash(line.text)) break;
      this.i++;
      let restAt = 1;
      while (isBlank(line.text[restAt])) restAt++;
      const rest = line.text.slice(restAt);
      const key = `[${index}]`;
      const childPath = node ? itemPath(path, index) : '';
      const attach = node !== null;
      let child: TreeNode | null;
      const pair = rest !== '' && rest[0] !== '[' && rest[0] !== '{' ? splitPair(rest) : null;
      if (rest === '') {
        const next = lines[this.i];
        child =
          next && next.indent > indent
            ? this.block(depth, attach, key, childPath, this.placeOf(next))
            : this.scalar(attach, key, childPath, this.placeOf(line), null, line.to);
      } else if (pair) {
        child = this.begin(attach) ? this.make('object', key, childPath, this.placeOf(line, restAt)) : null;
        this.flatPair(child, childPath, line, restAt, pair);
        let pairs = 1;
        while (this.i < lines.length && lines[this.i]!.indent >= indent + 2) {
          const more = lines[this.i]!;
          this.i++;
          const morePair = splitPair(more.text);
          if (morePair) {
            this.flatPair(child, childPath, more, 0, morePair);
            pairs++;
          }
        }
        if (child) {
          child.to = lines[this.i - 1]!.to;
          child.preview = containerPreview('object', child.children.length, pairs);
        }
      } else child = this.scalar(attach, key, childPath, this.placeOf(line, restAt), yamlScalar(rest), line.to);
      while (this.i < lines.length && lines[this.i]!.indent > indent) this.i++;
      if (child) node!.children.push(child);
    }
    return index;
  }

  private flatPair(object: TreeNode | null, path: string, line: YamlLine, at: number, pair: YamlPair): void {
    const member = this.scalar(
      object !== null,
      pair.key,
      object ? memberPath(path, pair.key) : '',
      this.placeOf(line, at),
      yamlScalar(pair.value),
      line.to,
    );
    if (member) object!.children.push(member);
  }

  /** Reads the pairs; answers how many there were. */
  private mapping(depth: number, node: TreeNode | null, path: string, indent: number): number {
    const lines = this.lines;
    let count = 0;
    while (this.i < lines.length) {
      const line = lines[this.i]!;
      if (line.indent !== indent || isDash(line.text)) break;
      const pair = splitPair(line.text);
      if (!pair) break;
      this.i++;
      const attach = node !== null;
      const childPath = attach ? memberPath(path, pair.key) : '';
      const place = this.placeOf(line);
      const next = lines[this.i];
      let child: TreeNode | null;
      const joiner = BLOCK_SCALARS[pair.value];
      if (pair.value === '') {
        if (next && (next.indent > indent || (next.indent === indent && isDash(next.text))))
          child = this.block(depth, attach, pair.key, childPath, place);
        else child = this.scalar(attach, pair.key, childPath, place, null, line.to);
      } else if (joiner !== undefined) {
        const texts: string[] = [];
        while (this.i < lines.length && lines[this.i]!.indent > indent) texts.push(lines[this.i++]!.text);
        const to = lines[this.i - 1]!.to;
        child = this.scalar(attach, pair.key, childPath, place, texts.join(joiner), to);
      } else child = this.scalar(attach, pair.key, childPath, place, yamlScalar(pair.value), line.to);
      if (child) node!.children.push(child);
      count++;
    }
    return count;
  }
}

function kindOf(value: Scalar): NodeKind {
  if (value === null) return 'null';
  if (typeof value === 'string') return 'string';
  if (typeof value === 'number') return 'number';
  return 'boolean';
}

export function parseYamlTree(text: string, options: { maxNodes?: number } = {}): TreeParse {
  if (text.length > MAX_TREE_CHARS) return tooLarge('yaml');
  const lines = yamlLines(text);
  if (lines.length === 0) return { ok: false, format: 'yaml', message: 'Empty YAML input', line: 1, col: 1, offset: 0 };
  const reader = new YamlReader(lines, options.maxNodes ?? MAX_TREE_NODES);
  const first = lines[0]!;
  try {
    const root = reader.block(0, true, '$', '$', { line: first.number, col: first.indent + 1, from: first.from });
    if (!root || (root.kind === 'object' && root.children.length === 0))
      return {
        ok: false,
        format: 'yaml',
        message: 'No structured YAML keys or list items found.',
        line: 1,
        col: 1,
        offset: 0,
      };
    return { ok: true, format: 'yaml', root, nodeCount: reader.count, truncated: reader.truncated };
  } catch (error) {
    if (!(error instanceof YamlSyntaxError)) throw error;
    const line = error.line;
    return {
      ok: false,
      format: 'yaml',
      message: error.message,
      line: line.number,
      col: line.indent + 1,
      offset: line.from,
    };
  }
}
