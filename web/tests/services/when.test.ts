import { describe, expect, it } from 'vitest';
import { evaluateWhen, parseWhen } from '../../src/services/context/when';

const context: Record<string, unknown> = {
  platform: 'linux',
  hasDocument: true,
  dirty: false,
  docCount: 0,
  two: 2,
  empty: '',
  langId: 'cpp',
  obj: {},
  nothing: null,
};
const lookup = (key: string) => context[key];

describe('when-clause evaluation', () => {
  it.each([
    ['', true],
    ['   ', true],
    ['hasDocument', true],
    ['dirty', false],
    ['docCount', false],
    ['two', true],
    ['empty', false],
    ['obj', true],
    ['unknownKey', false],
    ['!dirty', true],
    ['!!hasDocument', true],
    ['true', true],
    ['false', false],
    ['"x"', true],
    ["''", false],
    ['hasDocument && dirty', false],
    ['dirty || hasDocument', true],
    ['dirty && x || hasDocument', true],
    ['dirty && (x || hasDocument)', false],
    ['!(dirty || empty)', true],
    ['platform == linux', true],
    ['platform == "linux"', true],
    ["platform == 'linux'", true],
    ['platform != macos', true],
    ['platform == macos', false],
    ['langId == c', false],
    ['two == 2', true],
    ['nothing == ""', true],
    ['unknownKey == ""', true],
    ['!dirty == true', true],
    ['!hasDocument == true', false],
    ['(hasDocument && two) == true', true],
    ['"a b" == "a b"', true],
    ['a.b:c/d-e_f', false],
    ['hasDocument&&!dirty', true],
  ])('%s is %s', (clause, expected) => {
    expect(evaluateWhen(clause, lookup)).toBe(expected);
  });

  it('evaluates the right side only when needed', () => {
    const seen: string[] = [];
    const tracking = (key: string) => {
      seen.push(key);
      return context[key];
    };
    evaluateWhen('dirty && a', tracking);
    evaluateWhen('hasDocument || b', tracking);
    expect(seen).toEqual(['dirty', 'hasDocument']);
  });

  it('caches parsed trees by their text', () => {
    expect(parseWhen('a && b')).toBe(parseWhen('a && b'));
  });
});

describe('when-clause errors', () => {
  it.each([
    ['platform ==', 'Missing value after ==: platform =='],
    ['platform !=', 'Missing value after !=: platform !='],
    ['a b', 'Unexpected token "b" in when clause: a b'],
    ['a && ', 'Unexpected end of when clause: a && '],
    ['!', 'Unexpected end of when clause: !'],
    ['(a || b', 'Missing ) in when clause: (a || b'],
    ['a)', 'Unexpected token ")" in when clause: a)'],
    ['&& a', 'Unexpected token "&&" in when clause: && a'],
    ['a > b', 'Invalid when clause: a > b'],
    ['a & b', 'Invalid when clause: a & b'],
    ['"open', 'Invalid when clause: "open'],
  ])('%s fails with %s', (clause, message) => {
    expect(() => evaluateWhen(clause, lookup)).toThrow(message);
  });
});
