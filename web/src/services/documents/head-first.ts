// A large file shown from its start while the whole text is read: the pieces that make the rest
// into editor text between turns of the page, and the edits made on the start carried over when
// the whole text does not begin with it.
import { Text, type ChangeSet, type ChangeSpec } from '@codemirror/state';

/** Characters made into lines per step: few turns given away, each step still short. */
const SLICE_CHARS = 1 << 20;

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;

/** The length of the longest common start of two strings, never between the halves of a pair. */
export function commonStart(a: string, b: string): number {
  const max = Math.min(a.length, b.length);
  let p = 0;
  for (let step = 4096; step > 0; step >>= 3)
    while (p + step <= max && a.slice(p, p + step) === b.slice(p, p + step)) p += step;
  if (p > 0 && isHigh(a.charCodeAt(p - 1))) p--;
  return p;
}

/**
 * Steps that make `text` from `from` on into editor text, whole lines at a time (a piece ends
 * after a line feed, so a CR LF stays whole); `out.text` holds what is made so far.
 */
export function* textInSlices(
  text: string,
  from: number,
  toText: (piece: string) => Text,
  out: { text: Text },
): Generator<void> {
  let made: Text | null = null;
  for (let at = from; at < text.length;) {
    const feed = at + SLICE_CHARS < text.length ? text.indexOf('\n', at + SLICE_CHARS) : -1;
    const end = feed < 0 ? text.length : feed + 1;
    const piece = toText(text.slice(at, end));
    made = made ? made.append(piece) : piece;
    out.text = made;
    at = end;
    yield;
  }
  if (!made) out.text = Text.empty;
}

/**
 * The edits made on `start` as changes of `whole`, where the two agree up to `same`: edits there
 * are kept as they were; past it, what was typed is kept and only text that reads the same in
 * both is deleted.
 */
export function carryEdits(edits: ChangeSet, start: string, whole: string, same: number): ChangeSpec[] {
  const specs: ChangeSpec[] = [];
  edits.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    const agrees = toA <= same || (toA <= whole.length && start.slice(fromA, toA) === whole.slice(fromA, toA));
    if (agrees) specs.push({ from: fromA, to: toA, insert: inserted });
    else if (inserted.length > 0) specs.push({ from: Math.min(fromA, whole.length), insert: inserted });
  });
  return specs;
}
