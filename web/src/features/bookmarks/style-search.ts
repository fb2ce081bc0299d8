// The token of the style commands and the search for its occurrences.
import { SearchCursor } from '@codemirror/search';
import { CharCategory, type EditorState } from '@codemirror/state';

export const MAX_STYLED = 200_000;

export interface Token {
  from: number;
  to: number;
  text: string;
  /** Taken from the word at the cursor rather than a selection. */
  wholeWord: boolean;
}

/** The main selection's text, else the word at the main cursor, else null. */
export function styleToken(state: EditorState): Token | null {
  const main = state.selection.main;
  if (!main.empty) return { from: main.from, to: main.to, text: state.sliceDoc(main.from, main.to), wholeWord: false };
  const word = state.wordAt(main.head);
  return word ? { from: word.from, to: word.to, text: state.sliceDoc(word.from, word.to), wholeWord: true } : null;
}

const isHigh = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLow = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/** The character just before `pos`, a surrogate pair counting as one. */
function charBefore(state: EditorState, pos: number): string {
  const text = state.sliceDoc(Math.max(0, pos - 2), pos);
  if (text.length === 2 && isLow(text.charCodeAt(1)) && isHigh(text.charCodeAt(0))) return text;
  return text.slice(-1);
}

function charAfter(state: EditorState, pos: number): string {
  const text = state.sliceDoc(pos, pos + 2);
  if (text.length === 2 && isHigh(text.charCodeAt(0)) && isLow(text.charCodeAt(1))) return text;
  return text.slice(0, 1);
}

function isWholeWord(
  state: EditorState,
  categorize: (char: string) => CharCategory,
  from: number,
  to: number,
): boolean {
  const before = charBefore(state, from);
  const after = charAfter(state, to);
  return (
    (before === '' || categorize(before) !== CharCategory.Word) &&
    (after === '' || categorize(after) !== CharCategory.Word)
  );
}

/** Every occurrence of `text`, at most MAX_STYLED. */
export function findOccurrences(
  state: EditorState,
  text: string,
  matchCase: boolean,
  wholeWord: boolean,
): { from: number; to: number }[] {
  const found: { from: number; to: number }[] = [];
  if (text === '') return found;
  const cursor = matchCase
    ? new SearchCursor(state.doc, text)
    : new SearchCursor(state.doc, text, 0, state.doc.length, (s) => s.toLowerCase());
  const categorize = state.charCategorizer(0);
  while (found.length < MAX_STYLED && !cursor.next().done) {
    const { from, to } = cursor.value;
    if (!wholeWord || isWholeWord(state, categorize, from, to)) found.push({ from, to });
  }
  return found;
}
