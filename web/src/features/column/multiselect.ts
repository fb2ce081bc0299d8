// Multi-select: the next, all, or the skipped occurrence of the main range's text as extra ranges.
import {
  EditorSelection,
  StateEffect,
  StateField,
  type EditorState,
  type SelectionRange,
  type TransactionSpec,
} from '@codemirror/state';

export interface MatchOptions {
  matchCase: boolean;
  wholeWord: boolean;
}

interface MultiSelectRecord {
  added: Array<{ from: number; to: number }>;
  options: MatchOptions;
  selection: EditorSelection;
}

const setRecord = StateEffect.define<MultiSelectRecord | null>();

export const multiSelectField = StateField.define<MultiSelectRecord | null>({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setRecord)) return effect.value;
    if (!value) return null;
    if (tr.docChanged) return null;
    return tr.selection && !tr.selection.eq(value.selection) ? null : value;
  },
});

export function matchOptions(args: unknown): MatchOptions | null {
  if (!args || typeof args !== 'object') return null;
  const a = args as Record<string, unknown>;
  return { matchCase: a.matchCase === true, wholeWord: a.wholeWord === true };
}

const WORD = /[\p{L}\p{N}_]/u;

/** Every occurrence of `query` in the document, in order, as literal text. */
export function findAll(state: EditorState, query: string, options: MatchOptions): Array<{ from: number; to: number }> {
  if (!query) return [];
  const text = state.doc.toString();
  const haystack = options.matchCase ? text : text.toLowerCase();
  const needle = options.matchCase ? query : query.toLowerCase();
  // Lower-casing may change lengths; fall back to exact matching then.
  const exact = haystack.length !== text.length || needle.length !== query.length;
  const source = exact ? text : haystack;
  const wanted = exact ? query : needle;
  const found: Array<{ from: number; to: number }> = [];
  for (let at = source.indexOf(wanted); at >= 0; at = source.indexOf(wanted, at + 1)) {
    const to = at + wanted.length;
    if (options.wholeWord && ((at > 0 && WORD.test(text[at - 1])) || (to < text.length && WORD.test(text[to]))))
      continue;
    found.push({ from: at, to });
  }
  return found;
}

const overlaps = (a: { from: number; to: number }, ranges: readonly SelectionRange[]) =>
  ranges.some((r) => a.from < r.to && r.from < a.to);

function select(selection: EditorSelection, record: MultiSelectRecord | null, scroll: boolean): TransactionSpec {
  const effects = setRecord.of(record ? { ...record, selection } : null);
  return { selection, effects, userEvent: 'select', scrollIntoView: scroll };
}

/** With an empty main range: the word at the cursor becomes the main range. */
function selectWord(state: EditorState, options: MatchOptions): TransactionSpec | null {
  const main = state.selection.main;
  const word = state.wordAt(main.head);
  if (!word) return null;
  const ranges = state.selection.ranges.map((r, i) =>
    i === state.selection.mainIndex ? EditorSelection.range(word.from, word.to) : r,
  );
  const selection = EditorSelection.create(ranges, state.selection.mainIndex);
  return select(selection, { added: [{ from: word.from, to: word.to }], options, selection }, true);
}

function recordOf(state: EditorState) {
  return state.field(multiSelectField, false) ?? null;
}

export function multiSelectAll(state: EditorState, options: MatchOptions): TransactionSpec | null {
  let main: { from: number; to: number } | null = state.selection.main;
  if (main.from === main.to) main = state.wordAt(main.from);
  if (!main) return null;
  const start = main;
  const others = findAll(state, state.sliceDoc(start.from, start.to), options).filter(
    (m) => m.from !== start.from || m.to !== start.to,
  );
  const selection = EditorSelection.create(
    [EditorSelection.range(start.from, start.to), ...others.map((m) => EditorSelection.range(m.from, m.to))],
    0,
  );
  return select(selection, { added: [{ from: start.from, to: start.to }], options, selection }, false);
}

function nextOccurrence(state: EditorState, options: MatchOptions, ranges: readonly SelectionRange[]) {
  const main = state.selection.main;
  const found = findAll(state, state.sliceDoc(main.from, main.to), options);
  const after = found.find((m) => m.from >= main.to && !overlaps(m, ranges));
  if (after) return after;
  const limit = main.to + (main.to - main.from);
  return found.find((m) => m.to <= limit && !overlaps(m, ranges)) ?? null;
}

export function multiSelectNext(state: EditorState, given: MatchOptions | null): TransactionSpec | null {
  const options = given ?? recordOf(state)?.options ?? { matchCase: false, wholeWord: false };
  if (state.selection.main.empty) return selectWord(state, options);
  const next = nextOccurrence(state, options, state.selection.ranges);
  if (!next) return null;
  const selection = state.selection.addRange(EditorSelection.range(next.from, next.to));
  const added = [
    ...(recordOf(state)?.added ?? [{ from: state.selection.main.from, to: state.selection.main.to }]),
    next,
  ];
  return select(selection, { added, options, selection }, true);
}

export function multiSelectSkip(state: EditorState, given: MatchOptions | null): TransactionSpec | null {
  const options = given ?? recordOf(state)?.options ?? { matchCase: false, wholeWord: false };
  if (state.selection.main.empty) return selectWord(state, options);
  const main = state.selection.main;
  const others = state.selection.ranges.filter((_, i) => i !== state.selection.mainIndex);
  const found = findAll(state, state.sliceDoc(main.from, main.to), options).filter(
    (m) => !(m.from === main.from && m.to === main.to) && !overlaps(m, others),
  );
  const next = found.find((m) => m.from >= main.to) ?? found[0];
  if (!next) return null;
  const ranges = [...others, EditorSelection.range(next.from, next.to)];
  const selection = EditorSelection.create(ranges, ranges.length - 1);
  const previous = recordOf(state)?.added ?? [];
  const added = [...previous.slice(0, -1), next];
  return select(selection, { added, options, selection }, true);
}

export function multiSelectUndo(state: EditorState): TransactionSpec | null {
  const { ranges, mainIndex } = state.selection;
  if (ranges.length < 2) return null;
  const record = recordOf(state);
  const rest = ranges.filter((_, i) => i !== mainIndex);
  const added = record ? record.added.slice(0, -1) : [];
  const previous = added[added.length - 1];
  let main = previous ? rest.findIndex((r) => r.from === previous.from && r.to === previous.to) : -1;
  if (main < 0) main = Math.max(0, mainIndex - 1);
  const selection = EditorSelection.create(rest, Math.min(main, rest.length - 1));
  return select(selection, record ? { ...record, added } : null, true);
}
