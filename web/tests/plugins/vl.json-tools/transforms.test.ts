import { describe, expect, it } from 'vitest';
import { rewriteJson } from '../../../src/features/jsontree/json-tools';
import { indentText } from '../../../src/plugins/shared/indent';
import en from '../../../src/plugins/vl.json-tools/locales/en.json';
import { parseJson } from '../../../src/plugins/vl.json-tools/parser';
import {
  escapeJsonString,
  formatJson,
  json5ToJson,
  minifyJson,
  sortJsonKeys,
  unescapeJsonString,
  validateJson,
} from '../../../src/plugins/vl.json-tools/transforms';
import { CORPUS, expectProblem, problemOf, resultOf } from '../outcome';

const PRETTY = { indent: '  ', base: '', minify: false };
const MINIFIED = { ...PRETTY, minify: true };

describe('Format JSON', () => {
  it.each([
    ['[1.0, 1e400, 12345678901234567890, -0.0e-0]', '[\n  1.0,\n  1e400,\n  12345678901234567890,\n  -0.0e-0\n]'],
    ['"\\u00e9\\/\\n"', '"\\u00e9\\/\\n"'],
    [
      '{"a" : {}, "b":[ ], "c":[true,false,null]}',
      '{\n  "a": {},\n  "b": [],\n  "c": [\n    true,\n    false,\n    null\n  ]\n}',
    ],
    ['\ufeff {"k":"v"}', '\ufeff{\n  "k": "v"\n}'],
  ])('keeps scalars as written: %j', (text, expected) => {
    expect(resultOf(formatJson(text, PRETTY))).toBe(expected);
  });

  it('indents later lines from the base indentation and keeps the white space around the value', () => {
    const text = '\n  {"a":[1]}\n\n';
    expect(resultOf(formatJson(text, { indent: '\t', base: '    ' }))).toBe(
      '\n  {\n    \t"a": [\n    \t\t1\n    \t]\n    }\n\n',
    );
  });

  it('gives the same text as the JSON tree commands where both agree', () => {
    const samples = ['{"b":[1,{"c":"\\u00e9"}],"a":{}}', '[[], {}, "x", -1.5e3]', ' 7 ', '{"a":{"a":{"a":[true]}}}'];
    for (const text of samples) {
      for (const [tool, ours] of [
        ['format', formatJson(text, { indent: '    ', base: '' })],
        ['minify', minifyJson(text)],
      ] as const) {
        const theirs = rewriteJson(text.trim(), tool, 4);
        expect(theirs.ok && theirs.text).toBe(resultOf(ours).trim());
      }
    }
  });
});

describe('Minify JSON', () => {
  it.each([
    ['{ "a" : [ 1 , 2 ] ,\n "b" : { } }', '{"a":[1,2],"b":{}}'],
    ['\n[ "x y" ]\n', '\n["x y"]\n'],
  ])('%j', (text, expected) => {
    expect(resultOf(minifyJson(text))).toBe(expected);
  });
});

describe('Format and Minify print as they read', () => {
  // Longer than the writer's buffer, so runs and strings cross its chunk borders.
  const long = 'é😀'.repeat(5000);
  it.each([
    ['a pair and lone surrogates in strings', '[ "\ud83d\ude00", "\ud800", "x\udc00y" ]'],
    ['one line longer than a chunk', `{"k": "${long}", "n": [${'1,'.repeat(6000)}2]}`],
    ['space inside empty containers', '{ "a" : { \n }, "b" : [\t] }'],
    ['a scalar alone', ' "\\u00e9" '],
  ])('%s: the same text as printing the parsed tree', (_, text) => {
    // Keys here are already in order, so Sort Keys prints the same tree it reads.
    expect(resultOf(formatJson(text, { indent: '\t', base: '  ' }))).toBe(
      resultOf(sortJsonKeys(text, { indent: '\t', base: '  ', minify: false })),
    );
    expect(resultOf(minifyJson(text))).toBe(resultOf(sortJsonKeys(text, MINIFIED)));
  });

  it('keeps every unit of a long string exactly', () => {
    const text = `["${long}\ud800"]`;
    expect(resultOf(minifyJson(text))).toBe(text);
    expect(resultOf(formatJson(text, { indent: ' ', base: '' }))).toBe(`[\n "${long}\ud800"\n]`);
  });

  it('reports a problem past a chunk at its offset in Format, Minify and Validate', () => {
    const text = `[${'"ab",'.repeat(3000)}"c\u0001"]`;
    for (const outcome of [formatJson(text, PRETTY), minifyJson(text), validateJson(text)])
      expect(outcome.ok ? null : outcome.problem).toEqual({ code: 'controlChar', offset: text.length - 3 });
  });
});

describe('Sort Keys', () => {
  it('sorts every depth by the decoded key in UTF-16 order, equal keys in their order', () => {
    const text = '{"b":1,"a":2,"\\u0061":3,"B":{"z":[{"y":1,"x":2}],"😀":0,"\uffff":1}}';
    expect(resultOf(sortJsonKeys(text, MINIFIED))).toBe(
      '{"B":{"z":[{"x":2,"y":1}],"😀":0,"\uffff":1},"a":2,"\\u0061":3,"b":1}',
    );
  });

  it('prints pretty by default', () => {
    expect(resultOf(sortJsonKeys('{"b":1,"a":2}', PRETTY))).toBe('{\n  "a": 2,\n  "b": 1\n}');
  });
});

describe('Convert JSON5 to JSON', () => {
  it('converts keys, numbers and strings and drops comments', () => {
    const text = "// header\n{a: 'x', /* c */ 1e3: +.5, b: 0x1F, // end\n}";
    expect(resultOf(json5ToJson(text, MINIFIED))).toBe('{"a":"x","1000":0.5,"b":31}');
    expect(resultOf(json5ToJson('{"a":1,}', PRETTY))).toBe('{\n  "a": 1\n}');
  });

  it.each([
    ['0x1FFFFFFFFFFFFFFFFF', '590295810358705651711'],
    ['-0xff', '-255'],
    ['5.', '5'],
    ['5.e3', '5e3'],
    ['-.5E+2', '-0.5E+2'],
    ['[1,2,]', '[1,2]'],
    ["'it\\'s \"q\"'", '"it\'s \\"q\\""'],
    ["'\\x41\\u{1F600}\\v\\0\\q\\\r\nz'", '"A😀\\u000b\\u0000qz"'],
    ['"tab\there"', '"tab\\there"'],
    ['{\\u0061b: 1, $_: 2, 0x10: 3, .5: 4}', '{"ab":1,"$_":2,"16":3,"0.5":4}'],
    ['\u00a0\u2028[1]\u3000', '[1]'],
    ['"\\ud83d\\ude00"', '"\\ud83d\\ude00"'],
  ])('%j becomes %j', (text, expected) => {
    expect(resultOf(json5ToJson(text, MINIFIED))).toBe(expected);
  });

  it.each([
    ['[Infinity]', 1, 'notFinite'],
    ['[-NaN]', 1, 'notFinite'],
    ['/* open', 0, 'unterminatedComment'],
    ['0x', 0, 'badNumber'],
    ['0x1g', 0, 'badNumber'],
    ['.', 0, 'badNumber'],
    ['"\\1"', 1, 'badEscape'],
    ['"\\01"', 1, 'badEscape'],
    ['"\\x4"', 1, 'badEscape'],
    ['"\\u{110000}"', 1, 'badEscape'],
    ['{\\u0031: 1}', 1, 'expectedKey'],
    ['{a\\u002d: 1}', 2, 'badEscape'],
    ['{#: 1}', 1, 'expectedKey'],
  ])('refuses %j at %i with %s', (text, offset, code) => {
    const outcome = json5ToJson(text, PRETTY);
    expect(outcome.ok ? null : outcome.problem).toMatchObject({ code, offset });
  });
});

describe('the strict parser', () => {
  // Every code, at its offset in the text.
  it.each<[string, number | undefined, string, Record<string, string>?]>([
    [' \n\t', undefined, 'empty'],
    ['[1,', 3, 'unexpectedEnd'],
    ['{"a"', 4, 'unexpectedEnd'],
    ['[#]', 1, 'unexpectedChar', { char: '#' }],
    ['[\u0007]', 1, 'unexpectedChar', { char: 'U+0007' }],
    ['[yes]', 1, 'unexpectedWord', { word: 'yes' }],
    ['x'.repeat(50), 0, 'unexpectedWord', { word: 'x'.repeat(40) + '…' }],
    ['[,1]', 1, 'expectedValue'],
    ['{"a":}', 5, 'expectedValue'],
    ['{1:2}', 1, 'expectedKey'],
    ['{"a" 1}', 5, 'expectedColon'],
    ['{"a":1 "b":2}', 7, 'expectedCommaOrBrace'],
    ['[1 2]', 3, 'expectedCommaOrBracket'],
    ['{"a":1,}', 6, 'trailingComma'],
    ['[1 , ]', 3, 'trailingComma'],
    ['[1] // c', 4, 'comment'],
    ['/* c */ 1', 0, 'comment'],
    ['["abc', 1, 'unterminatedString'],
    ['["a\nb"]', 1, 'unterminatedString'],
    ['"\\', 0, 'unterminatedString'],
    ['["a\\x41"]', 3, 'badEscape'],
    ['"\\u12G4"', 1, 'badEscape'],
    ['"a\tb"', 2, 'controlChar'],
    ["{'a':1}", 1, 'singleQuotes'],
    ["['a']", 1, 'singleQuotes'],
    ['{a:1}', 1, 'unquotedKey'],
    ['[01]', 1, 'badNumber'],
    ['[-]', 1, 'badNumber'],
    ['[1.]', 1, 'badNumber'],
    ['[.5]', 1, 'badNumber'],
    ['[+1]', 1, 'badNumber'],
    ['[1e]', 1, 'badNumber'],
    ['[1.5.2]', 1, 'badNumber'],
    ['[12ab]', 1, 'badNumber'],
    ['[NaN]', 1, 'notFinite'],
    ['-Infinity', 0, 'notFinite'],
    ['{} {}', 3, 'extraContent'],
  ])('%j gives %s at %s', (text, offset, code, params) => {
    const parsed = parseJson(text, 'strict');
    expect(parsed.ok ? null : parsed.problem).toEqual({
      code,
      ...(offset === undefined ? {} : { offset }),
      ...(params ? { params } : {}),
    });
  });

  it('reports problems at their line and column in the English texts', () => {
    expectProblem(en, '{"a":1,}', formatJson('{"a":1,}', PRETTY), {
      line: 1,
      column: 7,
      message: 'JSON does not allow a comma after the last item.',
    });
    const quoted = "{\n  'key': 1\n}";
    for (const outcome of [validateJson(quoted), formatJson(quoted, PRETTY)])
      expectProblem(en, quoted, outcome, { line: 2, column: 3, message: 'Strings must be in double quotes.' });
    expect(problemOf(en, '  ', validateJson('  '))).toEqual({ message: 'There is no JSON here: the text is empty.' });
    const padded = '\n\n  [1,,]';
    expectProblem(en, padded, minifyJson(padded), { line: 3, column: 6, message: 'A value was expected.' });
  });

  it('leaves valid text as it is in Validate', () => {
    expect(resultOf(validateJson(' {"a": [1, "b"]}\n'))).toBe(' {"a": [1, "b"]}\n');
  });
});

describe('deep nesting', () => {
  const depth = 100_000;
  const nested = '['.repeat(depth) + ']'.repeat(depth);

  it('formats, minifies, sorts and validates without running out of stack', () => {
    expect(resultOf(validateJson(nested))).toBe(nested);
    expect(resultOf(minifyJson(nested))).toBe(nested);
    const pretty = resultOf(formatJson(nested, { indent: '', base: '' }));
    expect(pretty).toBe('[\n'.repeat(depth - 1) + '[]' + '\n]'.repeat(depth - 1));
    const objects = '{"a":'.repeat(depth) + '1' + '}'.repeat(depth);
    expect(resultOf(sortJsonKeys(objects, MINIFIED))).toBe(objects);
    expect(resultOf(json5ToJson(objects.replaceAll('"a"', 'a'), MINIFIED))).toBe(objects);
  });
});

describe('Escape and Unescape JSON String', () => {
  it('gives every text back', () => {
    for (const text of [...CORPUS, 'say "hi"', 'back\\slash', '\u2028']) {
      const escaped = resultOf(escapeJsonString(text));
      expect(JSON.parse(escaped)).toBe(text);
      expect(resultOf(unescapeJsonString(escaped))).toBe(text);
      expect(resultOf(unescapeJsonString(escaped.slice(1, -1)))).toBe(text);
    }
  });

  it.each([
    ['say "hi"', '"say \\"hi\\""'],
    ['a\tb', '"a\\tb"'],
  ])('escapes %j as %j', (text, expected) => {
    expect(resultOf(escapeJsonString(text))).toBe(expected);
  });

  it.each([
    ['  "a\\u00e9"\n', '  aé\n'],
    ['say "hi" and \\\'so\\\'', 'say "hi" and \'so\''],
    ['\\/\\b\\f\\u0041', '/\b\fA'],
  ])('unescapes %j', (text, expected) => {
    expect(resultOf(unescapeJsonString(text))).toBe(expected);
  });

  it.each([
    [' "a" b', 5, 'extraContent'],
    [' "a\\q"', 3, 'badEscape'],
    ['"open', 0, 'unterminatedString'],
    ['a\\qb', 1, 'badEscape'],
    ['a\\u12', 1, 'badEscape'],
    ['end\\', 3, 'badEscape'],
  ])('refuses %j at %i with %s', (text, offset, code) => {
    const outcome = unescapeJsonString(text);
    expect(outcome.ok ? null : outcome.problem).toMatchObject({ code, offset });
  });
});

describe('the indentation option', () => {
  it.each<[unknown, string]>([
    ['tab', '\t'],
    ['\t', '\t'],
    ['2', '  '],
    [0, ''],
    [16, ' '.repeat(16)],
    [17, '    '],
    ['3 spaces', '   '],
    [2.5, '    '],
    [-1, '    '],
    ['wide', '    '],
    [undefined, '    '],
  ])('%j gives %j', (value, expected) => {
    expect(indentText(value, 4)).toBe(expected);
  });
});
