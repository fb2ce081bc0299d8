// Texts of unknown direction inside the UI: a plugin's texts, file names, a back end's English
// details. Shown in a window of the other direction, such a text must be kept apart from the text
// around it, or its punctuation lands on the wrong side ("Hello." reads ".Hello" right to left).

export type TextDirection = 'ltr' | 'rtl';

// Letters of the scripts written right to left: Hebrew to NKo, Samaritan, Mandaic and Arabic
// Extended, their presentation forms, and the right-to-left blocks beyond the basic plane.
const RTL_LETTER = /(?=\p{L})[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;
const LETTER = /\p{L}/gu;

const LRI = '\u2066';
const RLI = '\u2067';
const PDI = '\u2069';

/**
 * The direction of a text written wholly in one direction: "ltr" when its letters are all of
 * scripts written left to right, "rtl" when all are of scripts written right to left; null for a
 * text of both (a translated sentence with a name of the other direction reads in its own
 * language's direction) or of no letters at all (digits and punctuation follow what is around).
 */
export function ownDirection(text: string): TextDirection | null {
  let ltr = false;
  let rtl = false;
  for (const [letter] of text.matchAll(LETTER)) {
    if (RTL_LETTER.test(letter)) rtl = true;
    else ltr = true;
    if (ltr && rtl) return null;
  }
  return rtl ? 'rtl' : ltr ? 'ltr' : null;
}

/**
 * The direction to give an element showing `text` in a window of direction `around`: the text's
 * own direction where it differs, else nothing (the element follows the window).
 */
export function directionAgainst(text: string, around: TextDirection): TextDirection | undefined {
  const own = ownDirection(text);
  return own !== null && own !== around ? own : undefined;
}

/**
 * `text` for embedding in a sentence of direction `around`: a text wholly of the other direction
 * is wrapped in directional isolates (LRI or RLI … PDI), which keep its order and punctuation
 * whole; any other text is returned as it is.
 */
export function isolate(text: string, around: TextDirection): string {
  const own = directionAgainst(text, around);
  if (own === undefined) return text;
  return `${own === 'ltr' ? LRI : RLI}${text}${PDI}`;
}
