// A forward byte search shared by the hex view's buffer mode and the in-memory backend.

/** The first offset at or after `start` where `needle` occurs, or null. */
export function findBytes(haystack: Uint8Array, needle: Uint8Array, start: number): number | null {
  if (needle.length === 0) return null;
  const first = needle[0]!;
  const last = haystack.length - needle.length;
  for (let i = haystack.indexOf(first, Math.max(0, start)); i !== -1 && i <= last; i = haystack.indexOf(first, i + 1)) {
    let j = 1;
    while (j < needle.length && haystack[i + j] === needle[j]) j++;
    if (j === needle.length) return i;
  }
  return null;
}
