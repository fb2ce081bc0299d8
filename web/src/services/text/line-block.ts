// The lines a line operation works on, and the smallest edit that writes its result back.
import { isolateHistory } from '@codemirror/commands';
import {
  EditorSelection,
  Text,
  type ChangeSpec,
  type EditorState,
  type SelectionRange,
  type TransactionSpec,
} from '@codemirror/state';

export interface LineBlock {
  /** 1-based line numbers. */
  first: number;
  last: number;
  fromSelection: boolean;
  /** The ranges of a column selection, in document order; null otherwise. */
  columns: readonly SelectionRange[] | null;
}

/** Above this many changed lines, consecutive changed lines are replaced as one range. */
export const MERGE_CHANGED_LINES_ABOVE = 20_000;

export function columnBlock(state: EditorState): LineBlock | null {
  const ranges = [...state.selection.ranges].sort((x, y) => x.from - y.from);
  if (ranges.length < 2) return null;
  let previous = -1;
  for (const range of ranges) {
    const line = state.doc.lineAt(range.from);
    if (range.to > line.to) return null;
    if (previous !== -1 && line.number !== previous + 1) return null;
    previous = line.number;
  }
  return { first: state.doc.lineAt(ranges[0]!.from).number, last: previous, fromSelection: true, columns: ranges };
}

export function selectionBlock(state: EditorState): LineBlock | null {
  const columns = columnBlock(state);
  if (columns) return columns;
  const main = state.selection.main;
  if (main.empty) return null;
  const first = state.doc.lineAt(main.from);
  const end = state.doc.lineAt(main.to);
  if (first.number === end.number) return null;
  const last = main.to === end.from ? end.number - 1 : end.number;
  return { first: first.number, last, fromSelection: true, columns: null };
}

/** The selection's block, else the whole document without a final empty line. */
export function lineBlock(state: EditorState): LineBlock {
  const chosen = selectionBlock(state);
  if (chosen) return chosen;
  const lines = state.doc.lines;
  const last = lines > 1 && state.doc.line(lines).length === 0 ? lines - 1 : lines;
  return { first: 1, last, fromSelection: false, columns: null };
}

export interface BlockLines {
  texts: string[];
  /** Whether each line ended with a CR (kept aside from the text); empty when none did. */
  crs: boolean[];
}

/** Copies the line strings of `text` into `into` from `at` on; answers the index after them. */
function copyLines(text: Text, into: string[], at: number): number {
  if (text.children) {
    for (const child of text.children) at = copyLines(child, into, at);
    return at;
  }
  for (const line of text.toJSON()) into[at++] = line;
  return at;
}

export function readLines(state: EditorState, block: Pick<LineBlock, 'first' | 'last'>): BlockLines {
  const doc = state.doc;
  // The line strings the document already holds, taken leaf by leaf into arrays of their final
  // size: a cursor step per line and arrays that grow by copying cost far more on big blocks.
  const count = block.last - block.first + 1;
  const texts = new Array<string>(count);
  copyLines(doc.slice(doc.line(block.first).from, doc.line(block.last).to), texts, 0);
  let crs: boolean[] = [];
  for (let i = 0; i < count; i++) {
    const text = texts[i]!;
    if (text.charCodeAt(text.length - 1) !== 13) continue;
    if (crs.length === 0) crs = new Array<boolean>(count).fill(false);
    texts[i] = text.slice(0, -1);
    crs[i] = true;
  }
  return { texts, crs };
}

/** Puts the CR marks back by position: the last result line takes the old last line's mark. */
export function withCrMarks(result: string[], crs: readonly boolean[]): string[] {
  if (!crs.includes(true)) return result;
  const n = crs.length;
  return result.map((line, i) => {
    const from = i === result.length - 1 ? n - 1 : Math.min(i, Math.max(0, n - 2));
    return crs[from] ? `${line}\r` : line;
  });
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

/**
 * Inserted text as lines split at LF only: documents that keep mixed line endings hold CR
 * characters in their lines, which a string insert would turn into line breaks.
 */
export function linesText(lines: readonly string[]): Text {
  return Text.of(lines.length > 0 ? lines : ['']);
}

export function asText(text: string): Text {
  return linesText(text.split('\n'));
}

/** The edit of one line between its common prefix and suffix with the old text. */
function lineEdit(from: number, before: string, after: string): ChangeSpec {
  const limit = Math.min(before.length, after.length);
  let prefix = 0;
  while (prefix < limit && before.charCodeAt(prefix) === after.charCodeAt(prefix)) prefix++;
  if (prefix > 0 && prefix < limit && isHighSurrogate(before.charCodeAt(prefix - 1))) prefix--;
  let suffix = 0;
  while (
    suffix < limit - prefix &&
    before.charCodeAt(before.length - 1 - suffix) === after.charCodeAt(after.length - 1 - suffix)
  ) {
    suffix++;
  }
  if (suffix > 0 && isLowSurrogate(before.charCodeAt(before.length - suffix)) && before.length - suffix > prefix)
    suffix--;
  return {
    from: from + prefix,
    to: from + before.length - suffix,
    insert: linesText([after.slice(prefix, after.length - suffix)]),
  };
}

/**
 * The smallest changes that turn the block's old lines into the new ones (both with CR marks);
 * none when they are the same.
 */
export function blockChanges(
  state: EditorState,
  first: number,
  before: readonly string[],
  after: readonly string[],
): ChangeSpec[] {
  const doc = state.doc;
  const lineFrom = (i: number) => doc.line(first + i).from;
  const changes: ChangeSpec[] = [];
  if (before.length === after.length) {
    const changed: number[] = [];
    for (let i = 0; i < before.length && changed.length <= MERGE_CHANGED_LINES_ABOVE; i++)
      if (before[i] !== after[i]) changed.push(i);
    if (changed.length <= MERGE_CHANGED_LINES_ABOVE) {
      for (const i of changed) changes.push(lineEdit(lineFrom(i), before[i]!, after[i]!));
      return changes;
    }
    for (let start = 0; start < before.length;) {
      if (before[start] === after[start]) {
        start++;
        continue;
      }
      let stop = start;
      while (stop + 1 < before.length && before[stop + 1] !== after[stop + 1]) stop++;
      changes.push({
        from: lineFrom(start),
        to: doc.line(first + stop).to,
        insert: linesText(start === 0 && stop === after.length - 1 ? after : after.slice(start, stop + 1)),
      });
      start = stop + 1;
    }
    return changes;
  }
  if (after.length < before.length) {
    const removed = removedLines(before, after);
    if (removed)
      return removeLines(
        state,
        removed.map((i) => first + i),
      );
  }
  let lead = 0;
  while (lead < before.length && lead < after.length && before[lead] === after[lead]) lead++;
  let tail = 0;
  while (
    tail < before.length - lead &&
    tail < after.length - lead &&
    before[before.length - 1 - tail] === after[after.length - 1 - tail]
  ) {
    tail++;
  }
  const oldStop = before.length - tail;
  const newStop = after.length - tail;
  const inserted = after.slice(lead, newStop);
  if (oldStop > lead) {
    const from = lineFrom(lead);
    const to = doc.line(first + oldStop - 1).to;
    if (newStop > lead) changes.push({ from, to, insert: linesText(inserted) });
    else changes.push(removedRange(state, first + lead, first + oldStop - 1));
  } else {
    // Only new lines, inserted before old line `lead` (or after the block's last line).
    if (lead < before.length) changes.push({ from: lineFrom(lead), insert: linesText([...inserted, '']) });
    else changes.push({ from: doc.line(first + before.length - 1).to, insert: linesText(['', ...inserted]) });
  }
  return changes;
}

/** The indices of the old lines that went, when the new list is the old one with lines removed. */
function removedLines(before: readonly string[], after: readonly string[]): number[] | null {
  const removed: number[] = [];
  let j = 0;
  for (let i = 0; i < before.length; i++) {
    if (j < after.length && before[i] === after[j]) j++;
    else removed.push(i);
  }
  return j === after.length ? removed : null;
}

/** Deletes whole lines together with a line break: the one after, or before at the document end. */
function removedRange(state: EditorState, firstLine: number, lastLine: number): ChangeSpec {
  const doc = state.doc;
  const start = doc.line(firstLine);
  const end = doc.line(lastLine);
  if (lastLine < doc.lines) return { from: start.from, to: doc.line(lastLine + 1).from };
  if (firstLine > 1) return { from: doc.line(firstLine - 1).to, to: end.to };
  return { from: 0, to: doc.length };
}

/** Deletes the given lines (ascending numbers), each run of consecutive lines as one range. */
export function removeLines(state: EditorState, lineNumbers: readonly number[]): ChangeSpec[] {
  const changes: ChangeSpec[] = [];
  for (let r = 0; r < lineNumbers.length;) {
    let end = r;
    while (end + 1 < lineNumbers.length && lineNumbers[end + 1] === lineNumbers[end]! + 1) end++;
    changes.push(removedRange(state, lineNumbers[r]!, lineNumbers[end]!));
    r = end + 1;
  }
  return changes;
}

export function editAnnotations(name: string): Pick<TransactionSpec, 'userEvent' | 'annotations' | 'scrollIntoView'> {
  return { userEvent: `input.${name}`, annotations: isolateHistory.of('full'), scrollIntoView: true };
}

export interface LineEditOptions {
  /** A selection to set instead of the default one, computed on the new document. */
  selection?: (doc: Text, result: readonly string[]) => EditorSelection;
}

/**
 * Runs `operation` on the block's line texts and answers the transaction that writes the
 * result, or null when nothing changes.
 */
export function lineOperation(
  state: EditorState,
  block: LineBlock,
  name: string,
  operation: (lines: string[]) => string[],
  options: LineEditOptions = {},
): TransactionSpec | null {
  const { texts, crs } = readLines(state, block);
  const before = crs.includes(true) ? texts.map((text, i) => (crs[i] ? `${text}\r` : text)) : texts;
  const after = withCrMarks(operation([...texts]), crs);
  const specs = blockChanges(state, block.first, before, after);
  if (specs.length === 0) return null;
  const changes = state.changes(specs);
  const doc = changes.apply(state.doc);
  const selection = options.selection ? options.selection(doc, after) : selectionAfter(state, block, doc, after.length);
  return { changes, selection, ...editAnnotations(name) };
}

function selectionAfter(state: EditorState, block: LineBlock, doc: Text, count: number): EditorSelection {
  const main = state.selection.main;
  if (block.fromSelection) {
    const from = doc.line(Math.min(block.first, doc.lines)).from;
    if (count === 0) return EditorSelection.single(from);
    let to = doc.line(block.first + count - 1).to;
    const oldLast = state.doc.line(block.last);
    if (block.last < state.doc.lines && main.to === oldLast.to + 1 && to < doc.length) to += 1;
    return main.anchor > main.head ? EditorSelection.single(to, from) : EditorSelection.single(from, to);
  }
  const line = state.doc.lineAt(main.head);
  const target = doc.line(Math.min(line.number, doc.lines));
  return EditorSelection.single(target.from + Math.min(main.head - line.from, target.length));
}
