// What the three Basic dialects share: case-insensitive words, "$" at the end of names and labels.
import type { Rule } from '../../../services/languages/generic-mode';
import { atLineStart } from './helpers';

/** A name and ":" (not "::" or ":=") at the line start is a label. */
export const basicLabel: Rule = (stream) => {
  if (!atLineStart(stream)) return undefined;
  const m = /^[A-Za-z_]\w*\$?:(?![:=])/.exec(stream.string.slice(stream.pos));
  if (!m) return undefined;
  stream.pos += m[0].length;
  return 'labelName';
};

export const BASIC_IDENTIFIER = /[A-Za-z_]\w*\$?/;

export const BASIC_KEYWORDS =
  'and as case const data default dim else elseif end endif exit false for function global gosub goto if ' +
  'include local mod next not or read repeat restore return select step then to true until wend while xor';
