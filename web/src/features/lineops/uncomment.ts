// Block Uncomment: CodeMirror's own first, then the enclosing block comment found in the
// syntax tree or, where the tree does not reach, in the text.
import { blockUncomment as editorBlockUncomment } from '@codemirror/commands';
import { ensureSyntaxTree } from '@codemirror/language';
import type { ChangeSpec, EditorState, SelectionRange, TransactionSpec } from '@codemirror/state';
import { editAnnotations } from '../../services/text/line-block';

export const TREE_TIMEOUT_MS = 50;
export const TEXT_WINDOW = 1024 * 1024;

interface BlockTokens {
  open: string;
  close: string;
}

function blockTokens(state: EditorState, pos: number): BlockTokens | null {
  for (const entry of state.languageDataAt<{ block?: { open?: string; close?: string } }>('commentTokens', pos)) {
    const { open, close } = entry.block ?? {};
    if (open && close) return { open, close };
  }
  return null;
}

interface Span {
  from: number;
  to: number;
}

/**
 * The comment node around the range, undefined when the tree does not reach `end`, null when none.
 * A parse asked to reach only the range would stop there and cut the comment around it short.
 */
function treeComment(
  state: EditorState,
  range: SelectionRange,
  tokens: BlockTokens,
  end: number,
): Span | null | undefined {
  const tree = ensureSyntaxTree(state, Math.min(state.doc.length, end + 1), TREE_TIMEOUT_MS);
  if (!tree) return undefined;
  for (const side of [-1, 1] as const) {
    for (
      let node: ReturnType<typeof tree.resolveInner> | null = tree.resolveInner(range.from, side);
      node;
      node = node.parent
    ) {
      if (!/comment/i.test(node.type.name) || node.from > range.from || node.to < range.to) continue;
      const text = state.sliceDoc(node.from, node.to);
      if (
        text.startsWith(tokens.open) &&
        text.endsWith(tokens.close) &&
        text.length >= tokens.open.length + tokens.close.length
      ) {
        return { from: node.from, to: node.to };
      }
    }
  }
  return null;
}

function textComment(state: EditorState, range: SelectionRange, tokens: BlockTokens): Span | null {
  const windowFrom = Math.max(0, range.from - TEXT_WINDOW);
  const before = state.sliceDoc(windowFrom, Math.min(state.doc.length, range.from + tokens.open.length));
  const at = before.lastIndexOf(tokens.open);
  if (at < 0) return null;
  const open = windowFrom + at;
  const openEnd = open + tokens.open.length;
  const searchEnd = Math.min(state.doc.length, Math.max(range.to, openEnd) + TEXT_WINDOW);
  const closeAt = state.sliceDoc(openEnd, searchEnd).indexOf(tokens.close);
  if (closeAt < 0) return null;
  const closeEnd = openEnd + closeAt + tokens.close.length;
  if (closeEnd <= range.from || closeEnd < range.to) return null;
  return { from: open, to: closeEnd };
}

/** The changes that take the comment markers (with one blank inside each) away. */
function removal(state: EditorState, span: Span, tokens: BlockTokens): ChangeSpec[] {
  let openEnd = span.from + tokens.open.length;
  let closeStart = span.to - tokens.close.length;
  if (openEnd < closeStart && state.sliceDoc(openEnd, openEnd + 1) === ' ') openEnd++;
  if (closeStart > openEnd && state.sliceDoc(closeStart - 1, closeStart) === ' ') closeStart--;
  return [
    { from: span.from, to: openEnd },
    { from: closeStart, to: span.to },
  ];
}

export function blockUncommentTransaction(state: EditorState, name: string): TransactionSpec | null {
  let own: TransactionSpec | null = null;
  editorBlockUncomment({
    state,
    dispatch: (tr) => {
      own = { changes: tr.changes, selection: tr.selection };
    },
  });
  if (own) return { ...(own as TransactionSpec), ...editAnnotations(name) };

  const changes: ChangeSpec[] = [];
  const handled: Span[] = [];
  for (const range of [...state.selection.ranges].sort((x, y) => x.from - y.from)) {
    const tokens = blockTokens(state, range.from);
    if (!tokens) continue;
    const match = textComment(state, range, tokens);
    if (!match) continue;
    // The tree, reaching past the comment the text shows, says whether it is one (not a string's).
    const node = treeComment(state, range, tokens, match.to);
    if (node === null) continue;
    if (node && (match.from > node.from || match.to < node.to)) continue;
    if (handled.some((span) => match.from >= span.from && match.from < span.to)) continue;
    handled.push(match);
    changes.push(...removal(state, match, tokens));
  }
  if (changes.length === 0) return null;
  return { changes, ...editAnnotations(name) };
}
