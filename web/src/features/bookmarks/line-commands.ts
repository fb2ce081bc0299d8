// What the bookmark commands do to a document: the text of bookmarked lines, removing lines in
// runs, pasting into bookmarked lines, and moving the cursor with the scroll they share.
import { isolateHistory } from '@codemirror/commands';
import {
  EditorSelection,
  Transaction,
  type ChangeSpec,
  type EditorState,
  type TransactionSpec,
} from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { bookmarksOf, setBookmarksEffect } from '../../services/editor/bookmark-state';

/** Each bookmarked line's text followed by the line break, except after the last line. */
export function bookmarkedText(state: EditorState, lineBreak: string): string {
  const doc = state.doc;
  let text = '';
  for (const pos of bookmarksOf(state)) {
    const line = doc.lineAt(pos);
    text += line.text + (line.number < doc.lines ? lineBreak : '');
  }
  return text;
}

const isolated = (event: string) => [Transaction.userEvent.of(event), isolateHistory.of('full')];

/**
 * Removes the given lines (ascending numbers) in one undo step, keeping the other bookmarks.
 * Answers the transaction and the number of lines removed.
 */
export function removeLinesSpec(
  state: EditorState,
  lines: readonly number[],
  userEvent: string,
): { spec: TransactionSpec; count: number } | null {
  if (lines.length === 0) return null;
  const doc = state.doc;
  const last = doc.lines;
  const changes: ChangeSpec[] = [];
  const removed = new Set(lines);
  for (let i = 0; i < lines.length;) {
    const first = lines[i]!;
    let end = first;
    while (i + 1 < lines.length && lines[i + 1] === end + 1) end = lines[++i]!;
    i++;
    if (end < last) changes.push({ from: doc.line(first).from, to: doc.line(end + 1).from });
    else if (first > 1) {
      const before = doc.line(first - 1);
      const from = before.text.endsWith('\r') ? before.to - 1 : before.to;
      changes.push({ from, to: doc.line(end).to });
    } else changes.push({ from: 0, to: doc.length });
  }
  const set = state.changes(changes);
  const kept = bookmarksOf(state).filter((p) => !removed.has(doc.lineAt(p).number));
  return {
    spec: {
      changes: set,
      effects: setBookmarksEffect.of(kept.map((p) => set.mapPos(p, 1))),
      annotations: isolated(userEvent),
    },
    count: lines.length,
  };
}

/** "\r\n" and "\r" as "\n", one final "\n" dropped. */
export function normalisePastedText(text: string): string {
  const lf = text.replace(/\r\n?/g, '\n');
  return lf.endsWith('\n') ? lf.slice(0, -1) : lf;
}

/** Replaces the content of every bookmarked line by `text`; the bookmarks stay on those lines. */
export function pasteToLinesSpec(state: EditorState, text: string): TransactionSpec {
  const doc = state.doc;
  const insert = normalisePastedText(text);
  const starts = bookmarksOf(state);
  const changes = state.changes(
    starts.map((pos) => {
      const line = doc.lineAt(pos);
      return { from: line.from, to: line.text.endsWith('\r') ? line.to - 1 : line.to, insert };
    }),
  );
  return {
    changes,
    effects: setBookmarksEffect.of(starts.map((p) => changes.mapPos(p, -1))),
    annotations: isolated('input.paste'),
  };
}

/**
 * A scroll that brings [from, to] into view: centred, unless both ends are already inside the
 * visible area (then to the nearest edge).
 */
export function revealEffect(view: EditorView | null, from: number, to: number) {
  let visible = false;
  if (view) {
    const area = view.scrollDOM.getBoundingClientRect();
    const start = view.coordsAtPos(from);
    const end = view.coordsAtPos(to);
    visible = !!start && !!end && start.top >= area.top && end.bottom <= area.bottom;
  }
  return EditorView.scrollIntoView(EditorSelection.range(from, to), {
    y: visible ? 'nearest' : 'center',
    x: 'nearest',
  });
}

/** Selects [from, to] (the cursor when equal) with `userEvent` and reveals it. */
export function moveSpec(view: EditorView | null, from: number, to: number, userEvent: string): TransactionSpec {
  return { selection: EditorSelection.single(from, to), effects: revealEffect(view, from, to), userEvent };
}

/** The first position after `after`, else the first; null for an empty list. */
export function nextOf(list: readonly number[], after: number): number | null {
  return list.find((p) => p > after) ?? list[0] ?? null;
}

/** The last position before `before`, else the last; null for an empty list. */
export function previousOf(list: readonly number[], before: number): number | null {
  for (let i = list.length - 1; i >= 0; i--) if (list[i]! < before) return list[i]!;
  return list[list.length - 1] ?? null;
}
