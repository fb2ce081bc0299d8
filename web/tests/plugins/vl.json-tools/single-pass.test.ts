import { describe, expect, it } from 'vitest';
import { success, type Outcome } from '../../../src/plugins/shared/problem';
import { keepingSurroundingWhiteSpace } from '../../../src/plugins/shared/surrounding';
import { parseJson } from '../../../src/plugins/vl.json-tools/parser';
import { printJson, type Layout } from '../../../src/plugins/vl.json-tools/printer';
import { printStrictJson } from '../../../src/plugins/vl.json-tools/single-pass';
import { formatJson, minifyJson } from '../../../src/plugins/vl.json-tools/transforms';

/** What printing the reader's tree gives: the text Format and Minify must keep giving. */
function printedTree(text: string, layout: Layout | null): Outcome {
  return keepingSurroundingWhiteSpace(text, (inner) => {
    const parsed = parseJson(inner, 'strict');
    if (!parsed.ok) return { ok: false, problem: parsed.problem };
    const mark = inner.charCodeAt(0) === 0xfeff ? '\ufeff' : '';
    return success(mark + printJson(parsed.root, layout));
  });
}

const LAYOUTS: (Layout | null)[] = [
  null,
  { indent: '  ', base: '' },
  { indent: '\t', base: '    ' },
  { indent: '', base: '\t' },
  { indent: ' '.repeat(16), base: '' },
];

function outcomes(text: string, layout: Layout | null): Outcome {
  return layout ? formatJson(text, layout) : minifyJson(text);
}

/** A small deterministic generator, so every run checks the same texts. */
function randomSource(seed: number) {
  let state = seed;
  return (below: number) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return Math.floor((state / 2147483648) * below);
  };
}

const SCALARS = [
  '0',
  '-0',
  '1.0',
  '-12.5e-3',
  '1E+9',
  '1e400',
  '12345678901234567890',
  'true',
  'false',
  'null',
  '""',
  '"a\\"b\\\\c\\/d\\b\\f\\n\\r\\t"',
  '"\\u00e9\\uD83D\\ude00\\uFFFF"',
  '"é😀"',
  '"\ud800 lone"',
  '"x\udc00"',
  '"tab\u007f"',
];
const BLANKS = ['', ' ', '\n', '\r\n', '\t', '  \n\t '];

/** Valid JSON of every kind of container, scalar and white space between tokens. */
function randomJson(next: (below: number) => number, depth: number): string {
  const blank = () => BLANKS[next(BLANKS.length)];
  const kind = depth > 6 ? 0 : next(3);
  if (kind === 0) return SCALARS[next(SCALARS.length)];
  const count = next(4);
  const items: string[] = [];
  for (let k = 0; k < count; k++) {
    const value = blank() + randomJson(next, depth + 1) + blank();
    items.push(kind === 1 ? value : `${blank()}"k${next(5)}\\n"${blank()}:${value}`);
  }
  const [open, close] = kind === 1 ? ['[', ']'] : ['{', '}'];
  return open + (items.length > 0 ? items.join(',') : blank()) + close;
}

const VALID = [
  '{"a" : {}, "b":[ ], "c":[true,false,null], "d":{ \n }, "e":[\t]}',
  '[1.0, 1e400, 12345678901234567890, -0.0e-0, 5E-1, 0]',
  '"\\u00e9\\/\\n"',
  ' 7 ',
  '\n\t\r\n {"k":"v"} \r\n',
  '\ufeff {"k":"v"}',
  ' \ufeff\n[1]\n',
  '{"😀":"\ud83d\ude00","\ud800":["x\udc00y"]}',
  '[' + '[{"a":'.repeat(300) + '[]' + '}]'.repeat(300) + ']',
  `{"long": "${'é😀\\n'.repeat(4000)}", "n": [${'1,'.repeat(5000)}2], "o": [${'{},'.repeat(3000)}[]]}`,
  `[${'"ab",'.repeat(3000)}"${'c'.repeat(20000)}"]`,
  '-1',
  'null',
];

describe('the single pass over strict JSON', () => {
  const next = randomSource(20261217);
  const generated = Array.from({ length: 150 }, () => BLANKS[next(BLANKS.length)] + randomJson(next, 0));

  it('prints what printing the tree prints, at every layout', () => {
    for (const text of [...VALID, ...generated]) {
      for (const layout of LAYOUTS) {
        const expected = printedTree(text, layout);
        expect(expected.ok, text).toBe(true);
        // The pass itself takes every valid text, so the reader is not what gives these results.
        expect(printStrictJson(text, layout), text).toBe((expected as { text: string }).text);
        expect(outcomes(text, layout)).toEqual(expected);
      }
    }
  });

  it.each([
    ['', 'nothing'],
    [' \n', 'white space only'],
    ['\ufeff', 'a mark only'],
    ['[1,]', 'a trailing comma'],
    ['{"a":1,}', 'a trailing comma in an object'],
    ['[1,,2]', 'a missing value'],
    ['[01]', 'a leading zero'],
    ['[-]', 'a sign alone'],
    ['[1.]', 'no fraction digits'],
    ['[.5]', 'no integer digits'],
    ['[+1]', 'a plus sign'],
    ['[1e]', 'no exponent digits'],
    ['[1e+]', 'a signed exponent without digits'],
    ['[1.5.2]', 'a second point'],
    ['[12ab]', 'letters after a number'],
    ['[0x1F]', 'a hexadecimal number'],
    ['[NaN]', 'NaN'],
    ['-Infinity', 'Infinity'],
    ['[truex]', 'a longer word'],
    ['[tru]', 'a cut literal'],
    ['nul', 'a cut literal at the end'],
    ['[True]', 'a capital literal'],
    ['"\\x41"', 'an escape JSON lacks'],
    ['"\\u12G4"', 'a bad unicode escape'],
    ['"\\u12"', 'a short unicode escape at the end'],
    ['"a\tb"', 'a raw tab'],
    ['["a\nb"]', 'a raw line break'],
    ['"abc', 'an open string'],
    ['"\\', 'a backslash at the end'],
    ["{'a':1}", 'single quotes'],
    ['{a:1}', 'an unquoted key'],
    ['{1:2}', 'a number as key'],
    ['{"a" 1}', 'a missing colon'],
    ['{"a":1 "b":2}', 'a missing comma'],
    ['[1 2]', 'a missing comma in an array'],
    ['[1}', 'the wrong closing bracket'],
    ['{"a":1]', 'the wrong closing brace'],
    ['[[1]', 'an open array'],
    ['{"a":', 'an open member'],
    ['{} {}', 'a second value'],
    ['[1] // c', 'a line comment'],
    ['/* c */ 1', 'a block comment'],
    ['\u00a0[1]', 'white space only JSON5 allows'],
    ['[1]\u2028', 'a line separator after the value'],
    ['[#]', 'an unexpected character'],
    ['[é]', 'a letter outside a string'],
  ])('%j (%s): no text, and the same problem as the reader', (text) => {
    for (const layout of LAYOUTS) {
      expect(printStrictJson(text, layout)).toBeNull();
      const outcome = outcomes(text, layout);
      expect(outcome.ok).toBe(false);
      expect(outcome).toEqual(printedTree(text, layout));
    }
  });

  it('agrees with the tree on texts one unit away from valid JSON', () => {
    const edits = randomSource(7);
    const units = ['', ',', ':', '"', '\\', ']', '}', '[', '{', ' ', '-', '.', 'e', '0', 'x', '\u0001'];
    for (const text of generated.slice(0, 60)) {
      for (let round = 0; round < 6; round++) {
        const at = edits(text.length + 1);
        const mutated = text.slice(0, at) + units[edits(units.length)] + text.slice(at + edits(2));
        for (const layout of [LAYOUTS[0], LAYOUTS[2]])
          expect(outcomes(mutated, layout), mutated).toEqual(printedTree(mutated, layout));
      }
    }
  });
});
