// How new a signed registry list is. minisign writes the signing time into the signature's trusted
// comment ("timestamp:1712345678\tfile:index.json\thashed"), which the signature covers, so an
// older list replayed at the same address (by a mirror or on the way) can be told from the newest
// one seen: the store keeps that one's time per list address and key.

/** The newest signing time seen for a list address and key, and when that list was read. */
export interface FreshnessMark {
  url: string;
  /** The key line of the public key (its comment lines left out). */
  key: string;
  /** Seconds since 1970, as minisign writes it. */
  timestamp: number;
  /** Milliseconds since 1970. */
  readAt: number;
}

/** Marks kept: one per list address and key the user has read, the most recent first. */
export const MAX_MARKS = 16;

const TIMESTAMP = /(?:^|\s)timestamp:(\d{1,15})(?=\s|$)/;

/** The signing time in a trusted comment, or null when it carries none. */
export function signedTimestamp(trustedComment: string | null): number | null {
  const match = trustedComment === null ? null : TIMESTAMP.exec(trustedComment);
  return match ? Number(match[1]) : null;
}

/** The line of a public key text that is the key (as the back end reads it). */
export function keyLine(key: string): string {
  const lines = key
    .replace(/^\uFEFF+/, '')
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('untrusted comment:'));
  return lines.at(-1) ?? '';
}

export function findMark(marks: readonly FreshnessMark[], url: string, key: string): FreshnessMark | undefined {
  const line = keyLine(key);
  return marks.find((mark) => mark.url === url && mark.key === line);
}

/** The marks with this one in front, replacing the one for its address and key. */
export function withMark(marks: readonly FreshnessMark[], mark: FreshnessMark): FreshnessMark[] {
  const others = marks.filter((old) => old.url !== mark.url || old.key !== mark.key);
  return [mark, ...others].slice(0, MAX_MARKS);
}

/** The marks of the state file; anything that is not one is left out. */
export function readMarks(value: unknown): FreshnessMark[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (mark): mark is FreshnessMark =>
      typeof mark === 'object' &&
      mark !== null &&
      typeof (mark as FreshnessMark).url === 'string' &&
      typeof (mark as FreshnessMark).key === 'string' &&
      Number.isSafeInteger((mark as FreshnessMark).timestamp) &&
      Number.isFinite((mark as FreshnessMark).readAt),
  );
}
