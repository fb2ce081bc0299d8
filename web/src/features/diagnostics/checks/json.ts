// JSON and JSONC: the first syntax error, else every repeated key of an object.
import { parseJsonTree } from '../../../services/datatree/json-parse';
import type { TreeNode } from '../../../services/datatree/tree-node';
import type { Collector } from '../collector';

const WORD = /[A-Za-z0-9_$-]/;
const ERROR_SPAN = 32;

const COMMENT_LANGUAGES = new Set(['jsonc', 'json5']);
const COMMENT_NAMES = new Set(['tsconfig.json', 'jsconfig.json']);

export function jsonAllowsComments(languageId: string, name: string): boolean {
  return COMMENT_LANGUAGES.has(languageId) || name.endsWith('.jsonc') || COMMENT_NAMES.has(name);
}

/** The offset just after the closing quote of the string that starts at `from`. */
function stringEnd(text: string, from: number): number {
  for (let at = from + 1; at < text.length; at++) {
    const c = text.charCodeAt(at);
    if (c === 92) at++;
    else if (c === 34) return at + 1;
  }
  return text.length;
}

export function checkJson(out: Collector, comments: boolean): void {
  const text = out.text;
  const source = comments ? 'jsonc' : 'json';
  const result = parseJsonTree(text, { allowComments: comments, maxNodes: Infinity });
  if (!result.ok) {
    let to = result.offset;
    while (to < text.length && to - result.offset < ERROR_SPAN && WORD.test(text[to])) to++;
    out.add(result.offset, Math.max(to, result.offset + 1), 'error', source, result.message);
    return;
  }
  const pending: TreeNode[] = [result.root];
  while (pending.length > 0 && !out.full) {
    const node = pending.pop()!;
    if (node.kind === 'object' && node.children.length > 1) {
      const first = new Map<string, number>();
      for (const child of node.children) {
        const firstFrom = first.get(child.key);
        if (firstFrom === undefined) first.set(child.key, child.from);
        else {
          out.add(
            child.from,
            stringEnd(text, child.from),
            'warning',
            source,
            `Duplicate key "${child.key}" (first defined on line ${out.lineOf(firstFrom)}).`,
          );
        }
      }
    }
    for (let i = node.children.length - 1; i >= 0; i--) {
      if (node.children[i].children.length > 0) pending.push(node.children[i]);
    }
  }
}
