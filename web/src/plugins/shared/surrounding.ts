import { tooLarge, tooLargeSize, type Outcome } from './problem';

function isBlank(c: number): boolean {
  return c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d;
}

/**
 * Runs a formatting transform on what lies between the white space at both ends of the text and puts that
 * white space back around the result (a final line break, a selection's indentation). A problem's offset is
 * moved back into the whole text; the transform is told where its part starts and how long its result may
 * be, so that with the white space the whole fits in `room`. A text of white space only is given to the
 * transform as it is.
 */
export function keepingSurroundingWhiteSpace(
  text: string,
  transform: (inner: string, innerStart: number, room: number) => Outcome,
  room = Infinity,
): Outcome {
  let start = 0;
  let end = text.length;
  while (start < end && isBlank(text.charCodeAt(start))) start++;
  while (end > start && isBlank(text.charCodeAt(end - 1))) end--;
  if (start === end) return transform(text, 0, room);
  const around = start + text.length - end;
  const outcome = transform(text.slice(start, end), start, Math.max(0, room - around));
  if (!outcome.ok) {
    const size = tooLargeSize(outcome.problem);
    if (size !== undefined) return tooLarge(size + around);
    const { offset } = outcome.problem;
    return offset === undefined ? outcome : { ok: false, problem: { ...outcome.problem, offset: offset + start } };
  }
  return { ok: true, text: text.slice(0, start) + outcome.text + text.slice(end) };
}
