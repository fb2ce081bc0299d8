import { describe, expect, it } from 'vitest';
import { rewriteJson } from '../../src/features/jsontree/json-tools';
import { parseJsonTree } from '../../src/services/datatree/json-parse';
import { MAX_TREE_DEPTH } from '../../src/services/datatree/tree-node';

const strict = (text: string) => parseJsonTree(text, { maxNodes: 0, maxChars: Infinity });

/** The formatter must accept exactly what the strict reader accepts and report its message. */
function expectAgreement(text: string): void {
  const checked = strict(text);
  for (const tool of ['format', 'minify'] as const) {
    const result = rewriteJson(text, tool, 2);
    if (checked.ok) expect(result.ok, `${tool} of ${JSON.stringify(text)}`).toBe(true);
    else expect(result, `${tool} of ${JSON.stringify(text)}`).toEqual({ ok: false, message: checked.message });
  }
}

/** A small pseudo-random generator, so failures repeat. */
function random(seed: number): () => number {
  let state = seed;
  return () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state / 2 ** 32;
  };
}

function randomValue(next: () => number, depth: number): unknown {
  const pick = Math.floor(next() * (depth > 3 ? 5 : 7));
  if (pick === 0) return null;
  if (pick === 1) return next() < 0.5;
  if (pick === 2) return Math.round((next() - 0.5) * 1e6) / 100;
  if (pick === 3) return Math.floor(next() * 1e9);
  if (pick === 4)
    return ['', 'plain', 'quote " and \\ slash', 'tab\tline\n', 'é ≠ 😀', '\u0001'][Math.floor(next() * 6)];
  if (pick === 5) return Array.from({ length: Math.floor(next() * 4) }, () => randomValue(next, depth + 1));
  const object: Record<string, unknown> = {};
  const count = Math.floor(next() * 4);
  for (let i = 0; i < count; i++) object[`k${i}-${Math.floor(next() * 100)}`] = randomValue(next, depth + 1);
  return object;
}

const nested = (depth: number) => '['.repeat(depth) + ']'.repeat(depth);

describe('formatting JSON in one pass', () => {
  it('writes what JSON.stringify writes for documents it can read back exactly', () => {
    const next = random(7);
    for (let i = 0; i < 300; i++) {
      const value = randomValue(next, 0);
      const compact = JSON.stringify(value);
      const spaced = JSON.stringify(value, null, 3).replace(/\n/g, '\r\n \t');
      for (const input of [compact, spaced, ` \n${compact}\t`]) {
        expect(rewriteJson(input, 'format', 4)).toEqual({ ok: true, text: JSON.stringify(value, null, 4) });
        expect(rewriteJson(input, 'minify', 2)).toEqual({ ok: true, text: compact });
      }
    }
  });

  it.each([
    ['nesting at the limit', nested(MAX_TREE_DEPTH), true],
    ['nesting past the limit', nested(MAX_TREE_DEPTH + 1), false],
    ['objects nested past the limit', '{"a":'.repeat(MAX_TREE_DEPTH + 1) + '1' + '}'.repeat(MAX_TREE_DEPTH + 1), false],
    ['an exponent that overflows', '[1e400]', false],
    ['a negative exponent that overflows', '{"a": -2.5E+309}', false],
    ['an exponent that does not', '[1.7976931348623157e308, 1e-400]', true],
    ['309 integer digits that overflow', `[${'9'.repeat(309)}]`, false],
    ['308 integer digits', `[${'9'.repeat(308)}.5]`, true],
    ['a leading zero', '[01]', false],
    ['a bare minus', '[-]', false],
    ['a fraction without digits', '[1.]', false],
    ['an exponent without digits', '[1e+]', false],
    ['a word after a literal', '[truex]', false],
    ['a literal cut short', 'nul', false],
    ['a raw control character', '["a\u0001"]', false],
    ['a raw line break in a key', '{"a\nb":1}', false],
    ['a short unicode escape', '["\\u12"]', false],
    ['a unicode escape at the end', '"\\u1234', false],
    ['an unknown escape', '["\\x41"]', false],
    ['a lone surrogate escaped and raw', '["\\ud800", "\ud800"]', true],
    ['an unterminated string', '{"a": "b}', false],
    ['a missing colon', '{"a" 1}', false],
    ['a trailing comma in an array', '[1,]', false],
    ['a comma without a value', '[,1]', false],
    ['a closer of the wrong kind', '{"a":[1}', false],
    ['a second value', '1 2', false],
    ['only white space', ' \t\r\n', false],
    ['a non-breaking space around', '\u00a01', false],
    ['a byte-order mark', '\ufeff1', false],
    ['a comment', '{"a":1/*x*/}', false],
    ['an unclosed array', '[1, [2]', false],
  ])('agrees with the strict reader on %s', (_name, text, valid) => {
    expect(strict(text).ok).toBe(valid);
    expectAgreement(text);
  });

  it('agrees with the strict reader on every one-character damage of a document', () => {
    const text = '{"a": [1, -2.5e3, true, null, "x\\"y"], "b": {"c": {}, "d": []}, "e": "\\u00e9"}';
    const noise = ['', ' ', ',', ':', '"', '\\', '[', ']', '{', '}', '0', '-', 'e', '.', 'u', 't'];
    for (let at = 0; at <= text.length; at++)
      for (const insert of noise) {
        expectAgreement(text.slice(0, at) + insert + text.slice(at + 1));
        expectAgreement(text.slice(0, at) + insert + text.slice(at));
      }
  });

  it('keeps keys, number text and escapes as written, and empty containers on one line', () => {
    const input = '{"\\u0041": [ 1.50, -0, 1E+2, 12345678901234567890 ], "a": { }, "a": [ ], "\\/": "\\ud83d\\ude00"}';
    expect(rewriteJson(input, 'format', 3)).toEqual({
      ok: true,
      text: '{\n   "\\u0041": [\n      1.50,\n      -0,\n      1E+2,\n      12345678901234567890\n   ],\n   "a": {},\n   "a": [],\n   "\\/": "\\ud83d\\ude00"\n}',
    });
  });
});
