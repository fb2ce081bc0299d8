// Small pieces shared by the mode descriptions.
import type { StringStream } from '@codemirror/language';
import { Matcher, type GenericState, type RuleFunction } from '../../../services/languages/generic-mode';

/** Only blanks stand before the stream's position on its line. */
export const atLineStart = (stream: StringStream) => /^\s*$/.test(stream.string.slice(0, stream.pos));

/** The last non-blank character before the position, or "" at the line start. */
export const previousChar = (stream: StringStream) => stream.string.slice(0, stream.pos).trimEnd().slice(-1);

/** A rule that only applies where nothing but blanks precede it on the line. */
export function lineStartRule(pattern: RegExp, style: string): RuleFunction {
  const matcher = new Matcher(pattern);
  return (stream) => (atLineStart(stream) && matcher.match(stream) ? style : undefined);
}

/** A rule that only applies when the test on the stream and state passes. */
export function ruleWhen(
  test: (stream: StringStream, state: GenericState) => boolean,
  pattern: RegExp,
  style: string,
): RuleFunction {
  const matcher = new Matcher(pattern);
  return (stream, state) => (test(stream, state) && matcher.match(stream) ? style : undefined);
}

/** The conventional comment tokens of C-like languages. */
export const SLASH_COMMENTS = { line: '//', block: { open: '/*', close: '*/' } };
