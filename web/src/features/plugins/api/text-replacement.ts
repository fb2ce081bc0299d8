// The smallest change that turns a document into a plugin's new text: the common start and end are
// kept. The document is compared line by line as it is stored, never copied into one string first,
// since a whole-document command hands back tens of millions of characters.
import type { Text } from '@codemirror/state';

const isHighSurrogate = (code: number) => (code & 0xfc00) === 0xd800;
const isLowSurrogate = (code: number) => (code & 0xfc00) === 0xdc00;

/** Characters at the start of `doc` that `text` repeats. */
function commonStart(doc: Text, text: string): number {
  let at = 0;
  for (const iter = doc.iter(); !iter.next().done;) {
    const chunk = iter.value;
    if (text.startsWith(chunk, at)) {
      at += chunk.length;
      continue;
    }
    let i = 0;
    while (i < chunk.length && at + i < text.length && chunk.charCodeAt(i) === text.charCodeAt(at + i)) i++;
    return at + i;
  }
  return at;
}

/** Characters at the end of `doc` that `text` repeats. */
function commonEnd(doc: Text, text: string): number {
  let at = 0;
  for (const iter = doc.iter(-1); !iter.next().done;) {
    const chunk = iter.value;
    const end = text.length - at;
    if (end >= chunk.length && text.endsWith(chunk, end)) {
      at += chunk.length;
      continue;
    }
    let i = 0;
    while (i < chunk.length && i < end && chunk.charCodeAt(chunk.length - 1 - i) === text.charCodeAt(end - 1 - i)) i++;
    return at + i;
  }
  return at;
}

/** The one change from `doc` to `text`, or null when they are the same; a surrogate pair is never split. */
export function replacementOf(doc: Text, text: string): { from: number; to: number; insert: string } | null {
  const length = doc.length;
  let prefix = commonStart(doc, text);
  if (prefix === length && prefix === text.length) return null;
  if (prefix > 0 && isHighSurrogate(text.charCodeAt(prefix - 1))) prefix--;
  const limit = Math.min(length, text.length) - prefix;
  let suffix = Math.min(commonEnd(doc, text), limit);
  if (suffix > 0 && isLowSurrogate(text.charCodeAt(text.length - suffix))) suffix--;
  return { from: prefix, to: length - suffix, insert: text.slice(prefix, text.length - suffix) };
}
