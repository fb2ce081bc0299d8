import { expect } from 'vitest';
import { lineColumn } from '../../src/plugins/shared/location';
import type { Outcome } from '../../src/plugins/shared/problem';

type Strings = Record<string, unknown>;

/** A plugin string by its dotted key, with {{name}} placeholders filled as the plugin API fills them. */
export function localized(strings: Strings, key: string, vars: Record<string, string> = {}): string {
  const value = key.split('.').reduce<unknown>((node, part) => (node as Strings | undefined)?.[part], strings);
  if (typeof value !== 'string') throw new Error(`no string ${key}`);
  return value.replace(/\{\{\s*([\w.-]+)\s*\}\}/g, (whole, name: string) => vars[name] ?? whole);
}

/** The problem as the user reads it: its place in the text and its English message. */
export function problemOf(strings: Strings, text: string, outcome: Outcome) {
  if (outcome.ok) throw new Error(`expected a problem, got ${JSON.stringify(outcome.text)}`);
  const { code, offset, params } = outcome.problem;
  const message = localized(strings, `error.${code}`, { ...params });
  return offset === undefined ? { message } : { ...lineColumn(text, offset), message };
}

export function resultOf(outcome: Outcome): string {
  if (!outcome.ok) throw new Error(`unexpected problem ${JSON.stringify(outcome.problem)}`);
  return outcome.text;
}

export function expectProblem(
  strings: Strings,
  text: string,
  outcome: Outcome,
  expected: { line?: number; column?: number; message: string },
): void {
  expect(problemOf(strings, text, outcome)).toEqual(expected);
}

/** Mixed scripts, emoji, control characters and line breaks. */
export const CORPUS = [
  '',
  'Hello, world!',
  'Grüße aus Köln – “quoted” ‘text’ … €5',
  'Ελληνικά, русский, עברית, العربية, हिन्दी',
  '日本語のテキスト、中文，한국어',
  'emoji 😀👍🏽 family 👨‍👩‍👧 flag 🇹🇷',
  'tab\tvertical\u000bform\u000cnul\u0000bell\u0007 del\u007f esc\u001b',
  'two\nlines\n',
  '\ufeffwith a byte-order mark',
  'symbols & < > " \' = % + ? # / \\ ~',
  'a'.repeat(300) + 'é'.repeat(120),
];
