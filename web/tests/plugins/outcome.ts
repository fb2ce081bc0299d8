import { afterEach, expect } from 'vitest';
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

// Surrogate pairs, CR LF, a lone CR and lone surrogates in a 12-unit period.
const PERIOD = '😀\r\né€\uD83Da\uDE00\nx\r';

/**
 * Texts long enough for many slices of the transforms that encode a slice at a time, shifted by 0 to 11
 * units: each slice edge falls on every part of the period in turn.
 */
export const SLICE_EDGES = Array.from({ length: PERIOD.length }, (_, shift) => 'x'.repeat(shift) + PERIOD.repeat(9000));

/** The time limit of a case that runs every one of those texts through a transform and Node. */
export const HEAVY_TIMEOUT = 240_000;

type BytesMethod = 'toBase64' | 'toHex' | 'setFromHex';
const nodeMade = (encoding: 'base64' | 'hex') =>
  function (this: Uint8Array): string {
    return Buffer.from(this.buffer, this.byteOffset, this.byteLength).toString(encoding);
  };

/**
 * `setFromHex` made of Node's decoder, by the platform's rules: an odd text is refused, and so is any other
 * character than a digit among those read; it reads as many digits as the array holds bytes.
 */
function nodeSetFromHex(this: Uint8Array, text: string): { read: number; written: number } {
  const read = Math.min(text.length, 2 * this.length);
  if (text.length % 2 === 1 || !/^[0-9a-fA-F]*$/.test(text.slice(0, read))) throw new SyntaxError('not hexadecimal');
  this.set(Buffer.from(text.slice(0, read), 'hex'));
  return { read, written: read / 2 };
}
const proto = Uint8Array.prototype as Partial<Record<BytesMethod, unknown>>;

/** The platform's own method where Node has one, else one made of Node's own. */
export const PLATFORM_BYTES: Record<BytesMethod, unknown> = {
  toBase64: proto.toBase64 ?? nodeMade('base64'),
  toHex: proto.toHex ?? nodeMade('hex'),
  setFromHex: proto.setFromHex ?? nodeSetFromHex,
};

/**
 * For the tests of the calling `describe`: the returned function sets the Uint8Array method to a value
 * (undefined: as if the platform had none); what was there is put back after each test.
 */
export function replaceBytesMethod(name: BytesMethod): (value: unknown) => void {
  const own = Object.getOwnPropertyDescriptor(proto, name);
  afterEach(() => {
    if (own) Object.defineProperty(proto, name, own);
    else delete proto[name];
  });
  return (value) => Object.defineProperty(proto, name, { configurable: true, writable: true, value });
}
