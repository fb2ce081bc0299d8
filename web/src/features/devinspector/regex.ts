// The Regex Lab's run: matches of a pattern in a text (capped) and the replacement preview.

export const MAX_TEXT = 120_000;
export const MAX_MATCHES = 300;
export const MAX_PREVIEW = 4000;
export const LISTED_MATCHES = 100;
export const FLAG_LETTERS = ['g', 'i', 'm', 's', 'u'] as const;

export interface RegexJob {
  pattern: string;
  flags: string;
  text: string;
  /** Null without a replacement template. */
  replacement: string | null;
}

export interface RegexMatch {
  index: number;
  length: number;
  text: string;
  groups: Array<string | undefined>;
  named?: Record<string, string | undefined>;
}

export type RegexResult =
  | { ok: true; matches: RegexMatch[]; truncated: boolean; replaced?: string }
  | { ok: false; error: string; timedOut?: boolean };

/** Only the known flag letters, each once, in a fixed order. */
export const cleanFlags = (flags: string): string => FLAG_LETTERS.filter((flag) => flags.includes(flag)).join('');

function toMatch(found: RegExpExecArray): RegexMatch {
  return {
    index: found.index,
    length: found[0].length,
    text: found[0],
    groups: found.slice(1),
    ...(found.groups ? { named: { ...found.groups } } : {}),
  };
}

export function runRegex(job: RegexJob): RegexResult {
  if (job.pattern === '') return { ok: true, matches: [], truncated: false };
  let regex: RegExp;
  try {
    regex = new RegExp(job.pattern, cleanFlags(job.flags));
  } catch (error) {
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
  let truncated = job.text.length > MAX_TEXT;
  const text = truncated ? job.text.slice(0, MAX_TEXT) : job.text;
  const matches: RegexMatch[] = [];
  if (regex.global) {
    regex.lastIndex = 0;
    for (let found = regex.exec(text); found; found = regex.exec(text)) {
      if (matches.length === MAX_MATCHES) {
        truncated = true;
        break;
      }
      matches.push(toMatch(found));
      // An empty match would find itself again.
      if (found[0].length === 0) regex.lastIndex = found.index + 1;
      if (regex.lastIndex > text.length) break;
    }
  } else {
    const found = regex.exec(text);
    if (found) matches.push(toMatch(found));
  }
  if (job.replacement === null) return { ok: true, matches, truncated };
  regex.lastIndex = 0;
  return { ok: true, matches, truncated, replaced: text.replace(regex, job.replacement).slice(0, MAX_PREVIEW) };
}
