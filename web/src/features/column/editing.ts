// How typing, deleting, copying and pasting act on a block.
import {
  ChangeSet,
  EditorSelection,
  EditorState,
  Prec,
  Transaction,
  type ChangeSpec,
  type SelectionRange,
  type TransactionSpec,
} from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { SortedMapper } from '../../services/editor/changed-ranges';
import type { ClipboardHandler } from '../../services/clipboard/clipboard';
import { clusterEnd, columnAt, columnOfPos, insertionAt, lineEndColumn, padding } from './columns';
import { bounds, rectangleField, rectangleSelection, setRectangle, type Rectangle } from './rectangle';

const UNPADDED_INPUT = ['input.column', 'input.indent', 'input.copyline', 'input.replace'];

/** Typing at the end of a short line of the block first pads the line out to the block's left column. */
export const typingFilter = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || !tr.isUserEvent('input')) return tr;
  if (UNPADDED_INPUT.some((event) => tr.isUserEvent(event))) return tr;
  const recorded = tr.startState.field(rectangleField, false);
  if (!recorded) return tr;
  const { top, bottom, left } = bounds(recorded.rectangle);
  const doc = tr.startState.doc;
  const tabSize = tr.startState.tabSize;
  const exactInput = tr.annotation(Transaction.userEvent) === 'input';
  const pads: { from: number; insert: string }[] = [];
  tr.changes.iterChanges((fromA, toA, fromB, _toB, inserted) => {
    if (fromA !== toA || inserted.length === 0) return;
    if (inserted.lines > 1 && inserted.line(1).length === 0) return;
    const line = doc.lineAt(fromA);
    if (line.number < top || line.number > bottom || fromA !== line.to) return;
    const end = lineEndColumn(line.text, tabSize);
    if (end >= left) return;
    let target = left;
    const text = inserted.toString();
    if (exactInput && /^ +$/.test(text) && text.length === tabSize - (end % tabSize)) {
      target = (Math.floor(left / tabSize) + 1) * tabSize - text.length;
    }
    // A pure insertion: its start in the new text is where the padding goes, before the typed text.
    pads.push({ from: fromB, insert: padding(end, target) });
  });
  if (!pads.length) return tr;
  const padded = ChangeSet.of(pads, tr.changes.newLength);
  return [tr, { changes: padded, sequential: true, selection: mapSelection(tr.newSelection, padded) }];
});

/**
 * The selection mapped as CodeMirror maps it, in one pass: with a cursor per line of a block,
 * mapping each range on its own walks the whole change set once per range.
 */
function mapSelection(selection: EditorSelection, changes: ChangeSet): EditorSelection {
  const starts = new SortedMapper(changes);
  const ends = new SortedMapper(changes);
  const ranges = selection.ranges.map((r) => {
    if (r.empty) return EditorSelection.cursor(starts.map(r.from, -1), r.assoc, r.bidiLevel ?? undefined, r.goalColumn);
    const from = starts.map(r.from, 1);
    const to = ends.map(r.to, -1);
    return r.anchor === r.from
      ? EditorSelection.range(from, to, r.goalColumn, r.bidiLevel ?? undefined)
      : EditorSelection.range(to, from, r.goalColumn, r.bidiLevel ?? undefined);
  });
  return EditorSelection.create(ranges, selection.mainIndex);
}

type Direction = 'forward' | 'backward';

function deleteDirection(tr: Transaction): Direction | null {
  if (tr.isUserEvent('delete.forward')) return 'forward';
  if (tr.isUserEvent('delete.backward')) return 'backward';
  return null;
}

/** Deleting with several cursors never joins lines, and keeps a block a block. */
export const deleteFilter = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || !tr.isUserEvent('delete')) return tr;
  const start = tr.startState;
  const ranges = start.selection.ranges;
  if (ranges.length < 2) return tr;
  const recorded = start.field(rectangleField, false);
  const direction = deleteDirection(tr);
  const doc = start.doc;
  const tabSize = start.tabSize;
  let changes: ChangeSet | null = null;
  let firstCursorMoved: number | null = null;
  if (direction && ranges.some((r) => !r.empty)) {
    changes = ChangeSet.of(
      ranges.filter((r) => !r.empty).map((r) => ({ from: r.from, to: r.to })),
      doc.length,
    );
  } else if (direction) {
    const left = recorded ? bounds(recorded.rectangle).left : 0;
    const cursors = ranges.map((r) => r.head);
    const pieces: Array<{ from: number; to: number }> = [];
    tr.changes.iterChangedRanges((fromA, toA) => {
      cursors.forEach((cursor, i) => {
        const line = doc.lineAt(cursor);
        if (direction === 'forward') {
          if (cursor < fromA || cursor >= toA) return;
          const to = Math.min(i + 1 < cursors.length ? cursors[i + 1] : toA, toA, line.to);
          if (to > cursor) pieces.push({ from: cursor, to });
        } else {
          if (cursor <= fromA || cursor > toA) return;
          if (recorded && cursor === line.to && lineEndColumn(line.text, tabSize) < left) return;
          let from = Math.max(i > 0 ? cursors[i - 1] : fromA, fromA);
          if (recorded) from = Math.max(from, line.from);
          if (from < cursor) pieces.push({ from, to: cursor });
        }
      });
    });
    changes = ChangeSet.of(pieces, doc.length);
    const first = pieces.find((piece) => piece.to === cursors[0]);
    if (first) firstCursorMoved = first.from;
  }
  const sameChanges =
    !changes || (changes.desc.toJSON().join() === tr.changes.desc.toJSON().join() && sameInserted(changes, tr.changes));
  let spec: TransactionSpec | null = null;
  if (changes && !sameChanges) {
    spec = {
      changes,
      selection: start.selection.map(changes),
      userEvent: tr.annotation(Transaction.userEvent),
      scrollIntoView: tr.scrollIntoView,
    };
  }
  const blockEvent = direction || tr.isUserEvent('delete.cut') || tr.isUserEvent('delete.selection');
  if (!recorded || !blockEvent) return spec ?? tr;
  const finalChanges = spec ? (spec.changes as ChangeSet) : tr.changes;
  const finalSelection = spec ? (spec.selection as EditorSelection) : tr.newSelection;
  const newDoc = finalChanges.apply(doc);
  const rect = recorded.rectangle;
  const { left, right, bottom } = bounds(rect);
  let column = left;
  if (direction === 'backward' && left === right && ranges.every((r) => r.empty)) {
    column =
      firstCursorMoved !== null
        ? columnOfPos(newDoc, finalChanges.mapPos(firstCursorMoved, -1), tabSize)
        : Math.max(0, left - 1);
  }
  if (bottom > newDoc.lines) return spec ?? tr;
  const moved: Rectangle = { ...rect, anchorCol: column, headCol: column };
  const selection = rectangleSelection(newDoc, moved, tabSize);
  if (!selection.eq(finalSelection)) return spec ?? tr;
  const effects = setRectangle.of({ rectangle: moved, selection });
  if (spec) return { ...spec, effects };
  return [tr, { effects }];
});

function sameInserted(a: ChangeSet, b: ChangeSet): boolean {
  const texts = (c: ChangeSet) => {
    const list: string[] = [];
    c.iterChanges((_a, _b, _c, _d, inserted) => list.push(inserted.toString()));
    return list.join('\u0000');
  };
  return texts(a) === texts(b);
}

// The text of the last copy or cut made from a block; one per page.
let copiedBlock: string | null = null;

export const normalizeBreaks = (text: string) => text.replace(/\r\n?/g, '\n');

export function rememberCopiedBlock(text: string | null): void {
  copiedBlock = text === null ? null : normalizeBreaks(text);
}

export function currentCopiedBlock(): string | null {
  return copiedBlock;
}

/** The text a copy takes, or null when nothing is selected (the copied block is then cleared). */
export function blockCopyText(state: EditorState, lineBreak: string): string | null {
  const ranges = state.selection.ranges;
  if (!ranges.some((r) => !r.empty)) {
    rememberCopiedBlock(null);
    return null;
  }
  const recorded = state.field(rectangleField, false);
  if (!recorded) {
    rememberCopiedBlock(null);
    return null;
  }
  const text = ranges.map((r) => state.sliceDoc(r.from, r.to)).join(lineBreak);
  rememberCopiedBlock(text);
  return text;
}

/** Inserts the lines of a block at the column of `pos`, one per line, appending lines past the end. */
export function blockPasteChanges(state: EditorState, from: number, to: number, block: string) {
  const deletion = ChangeSet.of(from === to ? [] : [{ from, to }], state.doc.length);
  const doc = deletion.apply(state.doc);
  const tabSize = state.tabSize;
  const lines = block.split('\n');
  while (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  const first = doc.lineAt(from);
  const column = columnAt(first.text, from - first.from, tabSize);
  const inserts: ChangeSpec[] = [{ from, insert: lines[0] }];
  let appended = '';
  lines.slice(1).forEach((text, i) => {
    const number = first.number + i + 1;
    if (number <= doc.lines) {
      const { pos, pad } = insertionAt(doc.line(number), column, tabSize);
      if (text) inserts.push({ from: pos, insert: pad + text });
    } else {
      appended += '\n' + (text ? ' '.repeat(column) + text : '');
    }
  });
  if (appended) inserts.push({ from: doc.length, insert: appended });
  return deletion.compose(ChangeSet.of(inserts, doc.length));
}

/** The paste of `text`: a copied block as a block, one line per range, else a plain replacement. */
export function pasteSpec(state: EditorState, text: string): TransactionSpec {
  const normalized = normalizeBreaks(text);
  const ranges = state.selection.ranges;
  const base = { userEvent: 'input.paste', scrollIntoView: true } as const;
  if (ranges.length === 1 && copiedBlock !== null && normalized === copiedBlock) {
    const range = ranges[0];
    return {
      ...base,
      changes: blockPasteChanges(state, range.from, range.to, normalized),
      selection: { anchor: range.from },
    };
  }
  const lines = normalized.split('\n');
  if (ranges.length > 1 && lines.length === ranges.length) {
    let i = 0;
    return {
      ...base,
      ...state.changeByRange((range) => {
        const insert = lines[i++];
        return {
          changes: { from: range.from, to: range.to, insert },
          range: EditorSelection.cursor(range.from + insert.length),
        };
      }),
    };
  }
  return { ...base, ...state.replaceSelection(text) };
}

export function columnClipboardHandler(lineBreakOf: (state: EditorState) => string): ClipboardHandler {
  return {
    copy: (state) => blockCopyText(state, lineBreakOf(state)),
    paste: (state, text) => pasteSpec(state, text),
  };
}

/** The web view's own copy, cut and paste events. */
export function blockDomHandlers(lineBreakOf: (state: EditorState) => string) {
  const copyOrCut = (event: ClipboardEvent, view: EditorView, cut: boolean): boolean => {
    const state = view.state;
    const recorded = state.field(rectangleField, false);
    if (!recorded || !state.selection.ranges.some((r) => !r.empty) || !event.clipboardData) {
      rememberCopiedBlock(null);
      return false;
    }
    const text = state.selection.ranges.map((r) => state.sliceDoc(r.from, r.to)).join(lineBreakOf(state));
    event.clipboardData.clearData();
    event.clipboardData.setData('text/plain', text);
    event.preventDefault();
    rememberCopiedBlock(text);
    if (cut && !state.readOnly) {
      view.dispatch({
        changes: state.selection.ranges.map((r) => ({ from: r.from, to: r.to })),
        userEvent: 'delete.cut',
        scrollIntoView: true,
      });
    }
    return true;
  };
  return EditorView.domEventHandlers({
    copy: (event, view) => copyOrCut(event, view, false),
    cut: (event, view) => copyOrCut(event, view, true),
    paste: (event, view) => {
      const text = event.clipboardData?.getData('text/plain');
      if (view.state.readOnly || text === undefined || view.state.selection.ranges.length !== 1) return false;
      if (copiedBlock === null || normalizeBreaks(text) !== copiedBlock) return false;
      event.preventDefault();
      view.dispatch(pasteSpec(view.state, text));
      return true;
    },
  });
}

/** Overtype: typed text replaces as many following clusters at every cursor, never past the line end. */
export function overtypeSpec(state: EditorState, from: number, to: number, text: string): TransactionSpec | null {
  const main = state.selection.main;
  if (from !== main.from || to !== main.to || /[\r\n]/.test(text)) return null;
  if (state.selection.ranges.some((r) => !r.empty)) return null;
  let count = 0;
  for (let pos = 0; pos < text.length; pos = clusterEnd(text, pos)) count++;
  return {
    ...state.changeByRange((range) => {
      const line = state.doc.lineAt(range.head);
      let end = range.head - line.from;
      for (let i = 0; i < count && end < line.length; i++) end = clusterEnd(line.text, end);
      return {
        changes: { from: range.head, to: line.from + end, insert: text },
        range: EditorSelection.cursor(range.head + text.length),
      };
    }),
    userEvent: 'input.type',
    scrollIntoView: true,
  };
}

export function overtypeHandler(isOn: () => boolean) {
  return EditorView.inputHandler.of((view, from, to, text) => {
    if (!isOn() || view.composing || view.state.readOnly) return false;
    const spec = overtypeSpec(view.state, from, to, text);
    if (!spec) return false;
    view.dispatch(spec);
    return true;
  });
}

/**
 * Text typed at several ranges, built in one pass: the editor's own per-range mapping grows with
 * the square of the number of ranges, which a 10,000-line block makes far too slow to type into.
 */
export function multiRangeTypingSpec(
  state: EditorState,
  from: number,
  to: number,
  text: string,
): TransactionSpec | null {
  const { ranges, main } = state.selection;
  if (ranges.length < 2 || from !== main.from || to !== main.to || /[\r\n]/.test(text)) return null;
  const changes: ChangeSpec[] = [];
  const cursors: SelectionRange[] = [];
  let shift = 0;
  for (const range of ranges) {
    changes.push({ from: range.from, to: range.to, insert: text });
    shift += text.length - (range.to - range.from);
    cursors.push(EditorSelection.cursor(range.to + shift));
  }
  return {
    changes,
    selection: EditorSelection.create(cursors, state.selection.mainIndex),
    userEvent: 'input.type',
    scrollIntoView: true,
  };
}

export const multiRangeTyping = Prec.low(
  EditorView.inputHandler.of((view, from, to, text) => {
    if (view.composing || view.state.readOnly) return false;
    const spec = multiRangeTypingSpec(view.state, from, to, text);
    if (!spec) return false;
    view.dispatch(spec);
    return true;
  }),
);
