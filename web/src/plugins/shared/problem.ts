/** A problem a transform found: the locale string "error.<code>" with its params, at an offset of the target text. */
export interface Problem {
  readonly code: string;
  /** Offset in the transformed text (UTF-16 units); absent when the problem has no place. */
  readonly offset?: number;
  readonly params?: Readonly<Record<string, string>>;
}

/** What a transform gives: the new text, or the first problem (the text is then left as it was). */
export type Outcome = { readonly ok: true; readonly text: string } | { readonly ok: false; readonly problem: Problem };

export function success(text: string): Outcome {
  return { ok: true, text };
}

export function failure(code: string, offset?: number, params?: Record<string, string>): Outcome {
  const problem: Problem = { code, ...(offset === undefined ? {} : { offset }), ...(params ? { params } : {}) };
  return { ok: false, problem };
}
