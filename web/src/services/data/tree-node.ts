// The tree both document parsers produce: one node per value with its JSONPath and its place in
// the text, or the error that stopped the parse.
export type TreeKind = 'object' | 'array' | 'string' | 'number' | 'boolean' | 'null';
export type TreeFormat = 'json' | 'yaml';

export interface TreeNode {
  /** The node's path; unique within a tree. */
  id: string;
  /** The member name, "[i]" for array items, "$" for the root. */
  key: string;
  path: string;
  kind: TreeKind;
  value?: string | number | boolean | null;
  preview: string;
  /** 1-based; for object members, where the key starts. */
  line: number;
  col: number;
  from: number;
  to: number;
  children: TreeNode[];
}

export type TreeParseResult =
  | { ok: true; format: TreeFormat; root: TreeNode; nodeCount: number; truncated: boolean }
  | { ok: false; format: TreeFormat; message: string; line: number; col: number; offset: number };

/** Texts above this length are not parsed into a tree. */
export const TREE_TEXT_LIMIT = 2_000_000;
export const TREE_TEXT_LIMIT_MESSAGE = 'Document exceeds 2 MB tree preview limit.';
/** Nodes past this count are counted but not attached. */
export const TREE_NODE_LIMIT = 25_000;
export const TREE_MAX_DEPTH = 128;

const PLAIN_MEMBER = /^[A-Za-z_$][A-Za-z0-9_$]*$/;

export function memberPath(parent: string, key: string): string {
  return PLAIN_MEMBER.test(key) ? `${parent}.${key}` : `${parent}[${JSON.stringify(key)}]`;
}

export function itemPath(parent: string, index: number): string {
  return `${parent}[${index}]`;
}

const PREVIEW_MAX = 60;

export function scalarPreview(kind: TreeKind, value: string | number | boolean | null): string {
  if (kind === 'string') {
    const quoted = JSON.stringify(value);
    return quoted.length > PREVIEW_MAX ? `${quoted.slice(0, PREVIEW_MAX - 3)}…` : quoted;
  }
  return value === null ? 'null' : String(value);
}

export function containerPreview(kind: 'object' | 'array', children: number): string {
  return kind === 'object' ? `{${children}}` : `[${children}]`;
}

/** 1-based line and column of an offset, lines counted by line feeds. */
export function lineColAt(text: string, offset: number): { line: number; col: number } {
  let line = 1;
  let start = 0;
  for (let at = text.indexOf('\n'); at !== -1 && at < offset; at = text.indexOf('\n', at + 1)) {
    line++;
    start = at + 1;
  }
  return { line, col: offset - start + 1 };
}
