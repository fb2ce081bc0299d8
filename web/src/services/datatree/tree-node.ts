// The tree both document parsers (JSON and the YAML subset) produce for the tree panel and the
// live diagnostics: one node per value, with its JSONPath and where it stands in the text.

export type NodeKind = 'object' | 'array' | 'string' | 'number' | 'boolean' | 'null';
export type TreeFormat = 'json' | 'yaml';
export type Scalar = string | number | boolean | null;

export interface TreeNode {
  /** The node's path, unique within one tree. */
  id: string;
  /** The member name, "[i]" for an array item, "$" for the root. */
  key: string;
  path: string;
  kind: NodeKind;
  /** Scalars only. */
  value?: Scalar;
  preview: string;
  /** 1-based; for object members where the key starts. */
  line: number;
  col: number;
  from: number;
  to: number;
  children: TreeNode[];
}

export type TreeParse =
  | { ok: true; format: TreeFormat; root: TreeNode; nodeCount: number; truncated: boolean }
  | {
      ok: false;
      format: TreeFormat;
      message: string;
      line: number;
      col: number;
      offset: number;
      /** The text was not read at all: it is above the size limit. */
      tooLarge?: true;
    };

export type TreeError = Extract<TreeParse, { ok: false }>;

/** Longer texts are not parsed at all. */
export const MAX_TREE_CHARS = 2_000_000;
/** Nodes past this count are counted but not attached. */
export const MAX_TREE_NODES = 25_000;
export const MAX_TREE_DEPTH = 128;
export const TOO_LARGE_MESSAGE = 'Document exceeds 2 MB tree preview limit.';

const PLAIN_KEY = /^[A-Za-z_$][A-Za-z0-9_$]*$/;

export function memberPath(parent: string, key: string): string {
  return PLAIN_KEY.test(key) ? `${parent}.${key}` : `${parent}[${JSON.stringify(key)}]`;
}

export function itemPath(parent: string, index: number): string {
  return `${parent}[${index}]`;
}

const MAX_PREVIEW = 60;

export function scalarPreview(value: Scalar): string {
  if (typeof value === 'string') {
    const quoted = JSON.stringify(value);
    return quoted.length > MAX_PREVIEW ? `${quoted.slice(0, MAX_PREVIEW - 3)}…` : quoted;
  }
  return String(value);
}

/** "{n}" or "[n]"; a container whose children were cut by the node limit says how many it has. */
export function containerPreview(kind: 'object' | 'array', kept: number, total = kept): string {
  const count = kept === total ? `${kept}` : `${kept} of ${total}`;
  return kind === 'object' ? `{${count}}` : `[${count}]`;
}

export function tooLarge(format: TreeFormat): TreeError {
  return { ok: false, format, message: TOO_LARGE_MESSAGE, line: 1, col: 1, offset: 0, tooLarge: true };
}
