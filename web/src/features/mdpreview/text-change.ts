// The change between two versions of an editor document, found without building either text:
// the versions share every part of their trees the change did not touch.
import type { Text } from '@codemirror/state';
import type { TextEdit } from './render';

/** Where the shared part of two trees ends, from the start: whole children that are the same object are skipped. */
function sharedStart(a: Text, b: Text): number {
  let skipped = 0;
  for (;;) {
    if (a === b) return skipped + a.length;
    const ca = a.children;
    const cb = b.children;
    if (!ca || !cb) return skipped;
    let i = 0;
    while (i < ca.length - 1 && i < cb.length - 1 && ca[i] === cb[i]) {
      skipped += ca[i]!.length + 1;
      i++;
    }
    a = ca[i]!;
    b = cb[i]!;
  }
}

/** The same from the end. */
function sharedEnd(a: Text, b: Text): number {
  let skipped = 0;
  for (;;) {
    if (a === b) return skipped + a.length;
    const ca = a.children;
    const cb = b.children;
    if (!ca || !cb) return skipped;
    let k = 0;
    while (k < ca.length - 1 && k < cb.length - 1 && ca[ca.length - 1 - k] === cb[cb.length - 1 - k]) {
      skipped += ca[ca.length - 1 - k]!.length + 1;
      k++;
    }
    a = ca[ca.length - 1 - k]!;
    b = cb[cb.length - 1 - k]!;
  }
}

/** How many more characters agree after `skipped` from the start (or from the end), up to `limit`. */
function agreeing(a: Text, b: Text, skipped: number, limit: number, backwards: boolean): number {
  if (skipped >= limit) return limit;
  const ia = backwards ? a.iterRange(a.length - skipped, 0) : a.iterRange(skipped);
  const ib = backwards ? b.iterRange(b.length - skipped, 0) : b.iterRange(skipped);
  let at = skipped;
  while (at < limit) {
    ia.next();
    ib.next();
    if (ia.done || ib.done) break;
    const x = ia.value;
    const y = ib.value;
    if (x === y) {
      at += x.length;
      continue;
    }
    const n = Math.min(x.length, y.length);
    let same = 0;
    if (backwards) while (same < n && x.charCodeAt(x.length - 1 - same) === y.charCodeAt(y.length - 1 - same)) same++;
    else while (same < n && x.charCodeAt(same) === y.charCodeAt(same)) same++;
    at += same;
    break;
  }
  return Math.min(at, limit);
}

/** The one stretch in which two versions of a document differ, as `textEdit` finds it in their texts. */
export function textChange(old: Text, text: Text): TextEdit {
  const limit = Math.min(old.length, text.length);
  const prefix = agreeing(old, text, Math.min(sharedStart(old, text), limit), limit, false);
  const room = limit - prefix;
  const suffix = agreeing(old, text, Math.min(sharedEnd(old, text), room), room, true);
  return { from: prefix, to: old.length - suffix, insert: text.sliceString(prefix, text.length - suffix) };
}
