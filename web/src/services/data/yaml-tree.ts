// A line-based reader for the YAML people keep in configuration files: block mappings and
// sequences, block scalars and plain or quoted scalars. No flow collections, anchors or tags.
import {
  containerPreview,
  itemPath,
  memberPath,
  scalarPreview,
  TREE_NODE_LIMIT,
  TREE_TEXT_LIMIT,
  TREE_TEXT_LIMIT_MESSAGE,
  type TreeKind,
  type TreeNode,
  type TreeParseResult,
} from './tree-node';

interface YamlLine {
  indent: number;
  text: string;
  /** 1-based line number. */
  number: number;
  /** Offsets of the text (after the indentation) in the document. */
  from: number;
  to: number;
}

class YamlError extends Error {}

/** The line without its comment: "#" at the start or after white space, outside quotes. */
function stripComment(line: string): string {
  let quote = '';
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (quote === "'") {
      if (c === "'") {
        if (line[i + 1] === "'") i++;
        else quote = '';
      }
    } else if (quote === '"') {
      if (c === '\\') i++;
      else if (c === '"') quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '#' && (i === 0 || line[i - 1] === ' ' || line[i - 1] === '\t')) return line.slice(0, i).trimEnd();
  }
  return line;
}

export function yamlLines(text: string): YamlLine[] {
  const lines: YamlLine[] = [];
  let start = 0;
  let number = 0;
  while (start <= text.length) {
    let end = text.indexOf('\n', start);
    if (end === -1) end = text.length;
    number++;
    let raw = text.slice(start, end);
    if (raw.endsWith('\r')) raw = raw.slice(0, -1);
    const body = stripComment(raw);
    const trimmed = body.trim();
    if (trimmed !== '' && trimmed !== '---' && trimmed !== '...') {
      const indent = body.length - body.trimStart().length;
      lines.push({ indent, text: trimmed, number, from: start + indent, to: start + indent + trimmed.length });
    }
    start = end + 1;
  }
  return lines;
}

/** The offset of a mapping colon (followed by white space or the end, outside quotes and brackets), or -1. */
export function pairColon(text: string): number {
  let quote = '';
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === '\\' && quote === '"') i++;
      else if (c === quote) quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '[' || c === '{') depth++;
    else if ((c === ']' || c === '}') && depth > 0) depth--;
    else if (c === ':' && depth === 0 && (i + 1 === text.length || text[i + 1] === ' ' || text[i + 1] === '\t'))
      return i;
  }
  return -1;
}

function unquoteKey(key: string): string {
  if (key.length >= 2 && ((key[0] === '"' && key.endsWith('"')) || (key[0] === "'" && key.endsWith("'")))) {
    return key.slice(1, -1);
  }
  return key;
}

const NUMBER = /^[-+]?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?$/;
const BLOCK_INDICATORS = new Set(['|', '>', '|-', '>-']);

function scalar(text: string): { kind: TreeKind; value: string | number | boolean | null } {
  if (text === '' || text === 'null' || text === 'Null' || text === 'NULL' || text === '~') {
    return { kind: 'null', value: null };
  }
  if (text === 'true' || text === 'True' || text === 'TRUE') return { kind: 'boolean', value: true };
  if (text === 'false' || text === 'False' || text === 'FALSE') return { kind: 'boolean', value: false };
  if (text.length >= 2 && text[0] === '"' && text.endsWith('"')) {
    try {
      return { kind: 'string', value: JSON.parse(text) as string };
    } catch {
      return { kind: 'string', value: text.slice(1, -1) };
    }
  }
  if (text.length >= 2 && text[0] === "'" && text.endsWith("'")) {
    return { kind: 'string', value: text.slice(1, -1).replaceAll("''", "'") };
  }
  if (NUMBER.test(text)) return { kind: 'number', value: Number(text) };
  return { kind: 'string', value: text };
}

const isItem = (line: YamlLine) => line.text === '-' || line.text.startsWith('- ');

class YamlReader {
  count = 0;
  truncated = false;

  constructor(private readonly lines: YamlLine[]) {}

  admit(children: TreeNode[], child: TreeNode): void {
    this.count++;
    if (this.count <= TREE_NODE_LIMIT) children.push(child);
    else this.truncated = true;
  }

  node(key: string, path: string, kind: TreeKind, at: YamlLine, from: number, to: number): TreeNode {
    return { id: path, key, path, kind, preview: '', line: at.number, col: at.indent + 1, from, to, children: [] };
  }

  scalarNode(key: string, path: string, text: string, at: YamlLine, from: number, to: number): TreeNode {
    const { kind, value } = scalar(text);
    return { ...this.node(key, path, kind, at, from, to), value, preview: scalarPreview(kind, value) };
  }

  close(node: TreeNode): TreeNode {
    node.preview = containerPreview(node.kind as 'object' | 'array', node.children.length);
    const last = node.children[node.children.length - 1];
    if (last) node.to = Math.max(node.to, last.to);
    return node;
  }

  /** The block starting at line `i`; returns the node and the index of the first line after it. */
  block(i: number, key: string, path: string): { node: TreeNode; next: number } {
    return isItem(this.lines[i]) ? this.sequence(i, key, path) : this.mapping(i, key, path);
  }

  /** A value that is the following more indented block, if any. */
  nested(i: number, indent: number, key: string, path: string, at: YamlLine, allowSequence: boolean) {
    const next = this.lines[i];
    if (next && (next.indent > indent || (allowSequence && next.indent === indent && isItem(next)))) {
      return this.block(i, key, path);
    }
    return { node: this.scalarNode(key, path, '', at, at.from, at.to), next: i };
  }

  sequence(i: number, key: string, path: string): { node: TreeNode; next: number } {
    const lines = this.lines;
    const first = lines[i];
    const node = this.node(key, path, 'array', first, first.from, first.to);
    let index = 0;
    while (i < lines.length && lines[i].indent === first.indent && isItem(lines[i])) {
      const line = lines[i];
      const rest = line.text.slice(1).trim();
      const itemKey = `[${index}]`;
      const childPath = itemPath(path, index);
      i++;
      let child: TreeNode;
      if (rest === '') {
        const value = this.nested(i, line.indent, itemKey, childPath, line, false);
        child = value.node;
        child.line = line.number;
        child.col = line.indent + 1;
        child.from = line.from;
        i = value.next;
      } else if (rest[0] !== '[' && rest[0] !== '{' && pairColon(rest) !== -1) {
        child = this.node(itemKey, childPath, 'object', line, line.from, line.to);
        const restFrom = line.to - rest.length;
        this.admit(child.children, this.pair(rest, childPath, line, restFrom));
        while (i < lines.length && lines[i].indent >= line.indent + 2) {
          const extra = lines[i];
          if (pairColon(extra.text) !== -1)
            this.admit(child.children, this.pair(extra.text, childPath, extra, extra.from));
          i++;
        }
        this.close(child);
      } else {
        child = this.scalarNode(itemKey, childPath, rest, line, line.from, line.to);
      }
      this.admit(node.children, child);
      index++;
    }
    return { node: this.close(node), next: i };
  }

  /** A flat "key: value" member read from one line. */
  pair(text: string, parent: string, at: YamlLine, from: number): TreeNode {
    const colon = pairColon(text);
    const key = unquoteKey(text.slice(0, colon).trim());
    const value = text.slice(colon + 1).trim();
    return this.scalarNode(key, memberPath(parent, key), value, at, from, from + text.length);
  }

  mapping(i: number, key: string, path: string): { node: TreeNode; next: number } {
    const lines = this.lines;
    const first = lines[i];
    const node = this.node(key, path, 'object', first, first.from, first.to);
    while (i < lines.length && lines[i].indent === first.indent) {
      const line = lines[i];
      const colon = pairColon(line.text);
      if (colon === -1 || isItem(line)) break;
      const memberKey = unquoteKey(line.text.slice(0, colon).trim());
      const memberPathText = memberPath(path, memberKey);
      const value = line.text.slice(colon + 1).trim();
      i++;
      let member: TreeNode;
      if (value === '') {
        const nested = this.nested(i, line.indent, memberKey, memberPathText, line, true);
        member = nested.node;
        member.line = line.number;
        member.col = line.indent + 1;
        member.from = line.from;
        i = nested.next;
      } else if (BLOCK_INDICATORS.has(value)) {
        const parts: string[] = [];
        let to = line.to;
        while (i < lines.length && lines[i].indent > line.indent) {
          parts.push(lines[i].text);
          to = lines[i].to;
          i++;
        }
        const joined = parts.join(value[0] === '|' ? '\n' : ' ');
        member = {
          ...this.node(memberKey, memberPathText, 'string', line, line.from, to),
          value: joined,
          preview: scalarPreview('string', joined),
        };
      } else {
        member = this.scalarNode(memberKey, memberPathText, value, line, line.from, line.to);
      }
      this.admit(node.children, member);
    }
    return { node: this.close(node), next: i };
  }
}

export function parseYamlTree(text: string): TreeParseResult {
  if (text.length > TREE_TEXT_LIMIT) {
    return { ok: false, format: 'yaml', message: TREE_TEXT_LIMIT_MESSAGE, line: 1, col: 1, offset: 0 };
  }
  const lines = yamlLines(text);
  try {
    if (lines.length === 0) throw new YamlError('Empty YAML input');
    const reader = new YamlReader(lines);
    reader.count = 1;
    const { node: root } = reader.block(0, '$', '$');
    if (root.kind === 'object' && root.children.length === 0) {
      throw new YamlError('No structured YAML keys or list items found.');
    }
    return { ok: true, format: 'yaml', root, nodeCount: reader.count, truncated: reader.truncated };
  } catch (error) {
    if (!(error instanceof YamlError)) throw error;
    return { ok: false, format: 'yaml', message: error.message, line: 1, col: 1, offset: 0 };
  }
}
