/** A problem a transform found: the locale string "error.<code>" with its params, at an offset of the target text. */
export interface Problem {
  readonly code: string;
  /** Offset in the transformed text (UTF-16 units); absent when the problem has no place. */
  readonly offset?: number;
  readonly params?: Readonly<Record<string, string>>;
}

/** What a transform gives: the new text, or the first problem (the text is then left as it was). */
export type Outcome = { readonly ok: true; readonly text: string } | { readonly ok: false; readonly problem: Problem };

/** The editor takes at most 64 MB per message, two bytes a character. */
export const MAX_RESULT_CHARS = 32_000_000;

/** The code of a result longer than the room it was given; its one param is `size`, in characters. */
export const TOO_LARGE = 'tooLarge';

export function success(text: string): Outcome {
  return { ok: true, text };
}

export function failure(code: string, offset?: number, params?: Record<string, string>): Outcome {
  const problem: Problem = { code, ...(offset === undefined ? {} : { offset }), ...(params ? { params } : {}) };
  return { ok: false, problem };
}

/** A result of `size` characters that was not built because it does not fit. */
export function tooLarge(size: number): Outcome {
  return failure(TOO_LARGE, undefined, { size: String(size) });
}

/** The size of a result refused as too large, or undefined for any other problem. */
export function tooLargeSize(problem: Problem): number | undefined {
  return problem.code === TOO_LARGE && problem.params ? Number(problem.params.size) : undefined;
}
