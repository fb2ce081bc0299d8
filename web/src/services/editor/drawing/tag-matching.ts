// The matching tag: with the cursor in a tag of markup or JSX, both tag names are highlighted.
import { syntaxTree } from '@codemirror/language';
import type { EditorState, Extension } from '@codemirror/state';
import { Decoration, type DecorationSet } from '@codemirror/view';
import { decorationPlugin } from './line-decorations';
import type { SyntaxNode } from '@lezer/common';

const OPEN = new Set(['OpenTag', 'JSXOpenTag']);
const CLOSE = new Set(['CloseTag', 'JSXCloseTag']);
const SELF = new Set(['SelfClosingTag', 'JSXSelfClosingTag']);
const ELEMENT = new Set(['Element', 'JSXElement']);
const NAME = new Set(['TagName', 'JSXIdentifier', 'JSXBuiltin', 'JSXMemberExpression', 'JSXNamespacedName']);

const isTag = (node: SyntaxNode) => OPEN.has(node.name) || CLOSE.has(node.name) || SELF.has(node.name);

function tagAround(state: EditorState, pos: number): SyntaxNode | null {
  const tree = syntaxTree(state);
  for (const side of [-1, 1] as const) {
    for (let node: SyntaxNode | null = tree.resolveInner(pos, side); node; node = node.parent) {
      if (ELEMENT.has(node.name)) break;
      if (isTag(node) && node.from <= pos && pos <= node.to) return node;
    }
  }
  return null;
}

function nameOf(tag: SyntaxNode | null): SyntaxNode | null {
  for (let child = tag?.firstChild ?? null; child; child = child.nextSibling) if (NAME.has(child.name)) return child;
  return null;
}

/** The name ranges to highlight for the cursor at `pos`. */
export function matchingTagNames(state: EditorState, pos: number): { from: number; to: number }[] {
  const tag = tagAround(state, pos);
  if (!tag) return [];
  if (SELF.has(tag.name)) {
    const name = nameOf(tag);
    return name ? [{ from: name.from, to: name.to }] : [];
  }
  const element = tag.parent;
  if (!element || !ELEMENT.has(element.name)) return [];
  const open = element.firstChild;
  const close = element.lastChild;
  if (!open || !close || !OPEN.has(open.name) || !CLOSE.has(close.name)) return [];
  const a = nameOf(open);
  const b = nameOf(close);
  if (!a || !b) return [];
  const same = state.sliceDoc(a.from, a.to).toLowerCase() === state.sliceDoc(b.from, b.to).toLowerCase();
  return same
    ? [
        { from: a.from, to: a.to },
        { from: b.from, to: b.to },
      ]
    : [];
}

const mark = Decoration.mark({ class: 'vl-tag-match' });

function compute(state: EditorState): DecorationSet {
  const sel = state.selection.main;
  if (!sel.empty || syntaxTree(state).length < sel.head) return Decoration.none;
  return Decoration.set(
    matchingTagNames(state, sel.head).map((r) => mark.range(r.from, r.to)),
    true,
  );
}

export const tagMatching: Extension = decorationPlugin(
  (view) => compute(view.state),
  (update) => update.docChanged || update.selectionSet || syntaxTree(update.state) !== syntaxTree(update.startState),
);
