import { describe, expect, it } from 'vitest';
import { parseJsonTree } from '../../src/services/datatree/json-parse';
import { parseYamlTree } from '../../src/services/datatree/yaml-parse';
import { neitherJsonNorYaml, parseDocumentTree } from '../../src/services/datatree/choose';
import type { TreeNode, TreeParse } from '../../src/services/datatree/tree-node';

function ok(result: TreeParse) {
  if (!result.ok) throw new Error(`parse failed: ${result.message} at ${result.line}:${result.col}`);
  return result;
}

/** The tree without positions: key, path, kind, preview and children. */
function shape(node: TreeNode): unknown {
  const { key, path, kind, preview, value } = node;
  return node.children.length > 0
    ? { key, path, kind, preview, children: node.children.map(shape) }
    : kind === 'object' || kind === 'array'
      ? { key, path, kind, preview }
      : { key, path, kind, preview, value };
}

describe('JSON tree', () => {
  it('builds roots, children, paths and previews', () => {
    expect(shape(ok(parseJsonTree('{}')).root)).toEqual({ key: '$', path: '$', kind: 'object', preview: '{0}' });
    expect(shape(ok(parseJsonTree('[1,2]')).root)).toEqual({
      key: '$',
      path: '$',
      kind: 'array',
      preview: '[2]',
      children: [
        { key: '[0]', path: '$[0]', kind: 'number', preview: '1', value: 1 },
        { key: '[1]', path: '$[1]', kind: 'number', preview: '2', value: 2 },
      ],
    });
    const paths = ok(parseJsonTree('{"a b": {"a_b": [null, true, "x"]}, "$id": 1, "1st": 2, "": 3}')).root;
    const all: string[] = [];
    const walk = (node: TreeNode) => (all.push(node.path), node.children.forEach(walk));
    walk(paths);
    expect(all).toEqual([
      '$',
      '$["a b"]',
      '$["a b"].a_b',
      '$["a b"].a_b[0]',
      '$["a b"].a_b[1]',
      '$["a b"].a_b[2]',
      '$.$id',
      '$["1st"]',
      '$[""]',
    ]);
  });

  it('cuts long string previews to 57 characters and an ellipsis', () => {
    const short = 'x'.repeat(58);
    const long = 'y'.repeat(59);
    const root = ok(parseJsonTree(JSON.stringify([short, long, 'a\nb', -1.5e3, false]))).root;
    expect(root.children.map((c) => c.preview)).toEqual([
      `"${short}"`,
      `"${'y'.repeat(56)}…`,
      '"a\\nb"',
      '-1500',
      'false',
    ]);
    expect(root.children[1]!.value).toBe(long);
  });

  it('keeps positions of members at their keys and of items at their values', () => {
    const text = '{\n  "a": [10,\n    "s"],\r\n  "b": {"c": null}\n}';
    const root = ok(parseJsonTree(text)).root;
    const pick = (node: TreeNode) => ({ line: node.line, col: node.col, text: text.slice(node.from, node.to) });
    const [a, b] = root.children;
    expect(pick(root)).toEqual({ line: 1, col: 1, text });
    expect(pick(a!)).toEqual({ line: 2, col: 3, text: '"a": [10,\n    "s"]' });
    expect(pick(a!.children[1]!)).toEqual({ line: 3, col: 5, text: '"s"' });
    expect(pick(b!.children[0]!)).toEqual({ line: 4, col: 9, text: '"c": null' });
  });

  it('decodes escapes in keys and values', () => {
    const root = ok(parseJsonTree(String.raw`{"k\u00e9\"": "\\\/\b\f\n\r\t\u20AC"}`)).root;
    expect(root.children[0]!.key).toBe('ké"');
    expect(root.children[0]!.value).toBe('\\/\b\f\n\r\t€');
  });

  it('reads comments and closing commas only when comments are allowed', () => {
    const text = '// head\n[1, /* two\n lines */ 2,]';
    const loose = ok(parseJsonTree(text, { allowComments: true }));
    expect(loose.root.children.map((c) => c.value)).toEqual([1, 2]);
    expect(loose.root.children[1]!.line).toBe(3);
    expect(parseJsonTree('[1,2,]')).toMatchObject({ ok: false, message: "Unexpected token ']'", offset: 5 });
    expect(parseJsonTree('{"a":1,}', { allowComments: true })).toMatchObject({ ok: true, nodeCount: 2 });
    expect(parseJsonTree('// only a comment', { allowComments: true })).toMatchObject({ message: 'Empty JSON input' });
    expect(parseJsonTree('[1] /* open', { allowComments: true })).toMatchObject({
      message: 'Unterminated block comment',
      col: 5,
    });
    expect(parseJsonTree('[1] // x')).toMatchObject({ message: "Unexpected token '/'", col: 5 });
  });

  // Each case: the text, the message, line, column; JSON.parse refuses every one of them.
  const errors: ReadonlyArray<[string, string, number, number]> = [
    ['', 'Empty JSON input', 1, 1],
    [' \n\t ', 'Empty JSON input', 2, 3],
    ['{} x', "Unexpected token 'x'", 1, 4],
    ['[1, @]', "Unexpected token '@'", 1, 5],
    ['[1,\n', 'Unexpected end of input', 2, 1],
    ['{"a":', 'Unexpected end of input', 1, 6],
    ['-', 'Unexpected end of input', 1, 2],
    ['[-x]', "Unexpected token 'x'", 1, 3],
    ['1.', 'Unexpected end of input', 1, 3],
    ['[01]', "Expected ',' or ']' in array", 1, 3],
    ['1e', 'Unexpected end of input', 1, 3],
    ['tru', "Unexpected token 't'", 1, 1],
    ['"\\u12g4"', 'Invalid unicode escape', 1, 2],
    ['"\\u12"', 'Invalid unicode escape', 1, 2],
    ['["a\\x"]', "Invalid escape '\\x'", 1, 4],
    ['"abc\\', 'Unterminated escape sequence', 1, 5],
    ['["a\tb"]', 'Unescaped control character in string', 1, 4],
    ['{\n "a": "open', 'Unterminated string', 2, 7],
    ['{1: 2}', 'Expected string', 1, 2],
    ['{"a":1,}', 'Expected string', 1, 8],
    ['{"k" 1}', 'Expected \':\' after key "k"', 1, 6],
    ['{"a\\"b" 1}', 'Expected \':\' after key "a\\"b"', 1, 9],
    ['{"a":1 "b":2}', "Expected ',' or '}' in object", 1, 8],
    ['[1 2]', "Expected ',' or ']' in array", 1, 4],
    ['[1,,2]', "Unexpected token ','", 1, 4],
  ];
  it.each(errors)('%j fails with %s at %i:%i', (text, message, line, col) => {
    expect(() => JSON.parse(text)).toThrow();
    const result = parseJsonTree(text);
    expect(result).toMatchObject({ ok: false, format: 'json', message, line, col });
    if (!result.ok) {
      const before = text.slice(0, result.offset);
      expect(before.split('\n').length).toBe(line);
    }
  });

  it('fails on overflowing numbers and deep nesting, which JSON.parse accepts', () => {
    expect(JSON.parse('[1e400]')).toEqual([Infinity]);
    expect(parseJsonTree('[1e400]')).toMatchObject({ ok: false, message: 'Numeric overflow', offset: 1 });
    const deep = `${'['.repeat(129)}${']'.repeat(129)}`;
    expect(() => JSON.parse(deep)).not.toThrow();
    expect(parseJsonTree(deep)).toMatchObject({ message: 'Maximum nesting depth exceeded', col: 129 });
    expect(parseJsonTree(`{"a":${deep.slice(1, -1)}}`)).toMatchObject({ message: 'Maximum nesting depth exceeded' });
  });

  it.each([
    '0',
    '-0.5e-3',
    '"\\ud83d\\ude00"',
    '{"a":[{"b":null},true,false,1E+2]}',
    ` \r\n{ "x" : [ ] , "y" : { } }\n`,
    `${'['.repeat(128)}${']'.repeat(128)}`,
  ])('accepts %j as JSON.parse does', (text) => {
    expect(() => JSON.parse(text)).not.toThrow();
    const result = ok(parseJsonTree(text));
    const rebuild = (node: TreeNode): unknown =>
      node.kind === 'array'
        ? node.children.map(rebuild)
        : node.kind === 'object'
          ? Object.fromEntries(node.children.map((c) => [c.key, rebuild(c)]))
          : node.value;
    expect(rebuild(result.root)).toEqual(JSON.parse(text));
  });

  it('keeps 25,000 nodes, counts the rest and still finds errors past the limit', () => {
    const numbers = Array.from({ length: 30_000 }, (_, i) => i);
    const big = ok(parseJsonTree(JSON.stringify(numbers)));
    expect(big.root.children).toHaveLength(24_999);
    expect(big.root.preview).toBe('[24999 of 30000]');
    expect(big).toMatchObject({ nodeCount: 30_001, truncated: true });
    expect(ok(parseJsonTree(JSON.stringify(numbers.slice(0, 24_999))))).toMatchObject({ truncated: false });
    const broken = `${JSON.stringify(numbers).slice(0, -1)},{"a" 1}]`;
    expect(parseJsonTree(broken)).toMatchObject({ ok: false, message: 'Expected \':\' after key "a"' });
  });

  it('refuses texts above 2,000,000 characters', () => {
    const text = `"${'x'.repeat(1_999_999)}"`;
    expect(parseJsonTree(text)).toEqual({
      ok: false,
      format: 'json',
      message: 'Document exceeds 2 MB tree preview limit.',
      line: 1,
      col: 1,
      offset: 0,
      tooLarge: true,
    });
    expect(parseJsonTree(text.slice(0, -1))).toMatchObject({ message: 'Unterminated string', offset: 0 });
  });
});

describe('a tree cut by the node limit', () => {
  const previews = (node: TreeNode): string[] => [`${node.path} ${node.preview}`, ...node.children.flatMap(previews)];

  it.each([
    ['JSON', (t: string) => parseJsonTree(t, { maxNodes: 4 }), '{"a": [1, 2, 3], "b": {"c": 1}, "d": 0}'],
    ['YAML', (t: string) => parseYamlTree(t, { maxNodes: 4 }), 'a:\n  - 1\n  - 2\n  - 3\nb:\n  c: 1\nd: 0\n'],
  ])('%s: each container whose children were cut says how many it has', (_name, parse, text) => {
    const result = ok(parse(text));
    expect(result).toMatchObject({ truncated: true, nodeCount: 8 });
    expect(previews(result.root)).toEqual(['$ {1 of 3}', '$.a [2 of 3]', '$.a[0] 1', '$.a[1] 2']);
  });

  it('counts the cut pairs of a YAML list item', () => {
    const result = ok(parseYamlTree('- a: 1\n  b: 2\n  c: 3\n', { maxNodes: 3 }));
    expect(previews(result.root)).toEqual(['$ [1]', '$[0] {1 of 3}', '$[0].a 1']);
  });
});

describe('YAML tree', () => {
  const yaml = (text: string) => shape(ok(parseYamlTree(text)).root);

  it('reads a key with an empty value and more indented items as an array', () => {
    expect(yaml('a:\n  - 1\n  - 2\n')).toEqual({
      key: '$',
      path: '$',
      kind: 'object',
      preview: '{1}',
      children: [
        {
          key: 'a',
          path: '$.a',
          kind: 'array',
          preview: '[2]',
          children: [
            { key: '[0]', path: '$.a[0]', kind: 'number', preview: '1', value: 1 },
            { key: '[1]', path: '$.a[1]', kind: 'number', preview: '2', value: 2 },
          ],
        },
      ],
    });
  });

  it.each([
    ['# only a comment\n', 'Empty YAML input'],
    ['---\n...\n\n', 'Empty YAML input'],
    ['just some prose\nand more', 'No structured YAML keys or list items found.'],
  ])('%j fails with %s', (text, message) => {
    expect(parseYamlTree(text)).toMatchObject({ ok: false, format: 'yaml', message, line: 1, col: 1 });
  });

  it('reads scalars, quotes, comments, block scalars and sequences of pairs', () => {
    const text = [
      '---',
      'name: "Ann # not a comment"   # a comment',
      "quote: 'it''s'",
      "plain: don't # note",
      'nums: [1, 2]',
      'values:',
      '  - ~',
      '  - +12',
      '  - 0x1F',
      '  - TRUE',
      '  - -',
      '  - ',
      '    - nested',
      'users:',
      '- name: a',
      '  email: a@x',
      '  # comment line',
      '- email: "b@x"',
      'text: |',
      '  line one',
      '    line two',
      'folded: >-',
      '  a',
      '  b',
      '"quoted key": 1',
      'url: http://x.org:80/a',
      'after: null',
      '...',
    ].join('\r\n');
    const root = ok(parseYamlTree(text)).root;
    const value = (node: TreeNode): unknown =>
      node.kind === 'array'
        ? node.children.map(value)
        : node.kind === 'object'
          ? Object.fromEntries(node.children.map((c) => [c.key, value(c)]))
          : node.value;
    expect(value(root)).toEqual({
      name: 'Ann # not a comment',
      quote: "it's",
      plain: "don't",
      nums: '[1, 2]',
      values: [null, 12, '0x1F', true, '-', ['nested']],
      users: [{ name: 'a', email: 'a@x' }, { email: 'b@x' }],
      text: 'line one\nline two',
      folded: 'a b',
      'quoted key': 1,
      url: 'http://x.org:80/a',
      after: null,
    });
    const users = root.children.find((c) => c.key === 'users')!;
    expect(users.children[0]!.path).toBe('$.users[0]');
    expect(users.children[0]!.children[1]).toMatchObject({ path: '$.users[0].email', line: 16, col: 3 });
    expect(root.children.find((c) => c.key === 'quoted key')!.path).toBe('$["quoted key"]');
  });

  it('ends a mapping at a line that is not a pair and ignores what follows the root', () => {
    expect(yaml('a: 1\nnot a pair\nb: 2')).toMatchObject({ preview: '{1}' });
    expect(yaml('- 1\n- 2\nkey: 3')).toMatchObject({ kind: 'array', preview: '[2]' });
  });

  it('refuses nesting deeper than 128 levels', () => {
    const deep = Array.from({ length: 200 }, (_, i) => `${' '.repeat(i)}k:`).join('\n');
    expect(parseYamlTree(deep)).toMatchObject({ ok: false, message: 'Maximum nesting depth exceeded', line: 129 });
  });
});

describe('choosing the reader', () => {
  it.each([
    // text, language, name, format, ok
    ['a: 1', 'json', null, 'json', false],
    ['a: 1', 'plaintext', 'x.json', 'json', false],
    ['a: 1', 'plaintext', 'x.jsonc', 'json', false],
    ['{"a": 1, // c\n}', 'plaintext', 'x.jsonc', 'json', true],
    ['a: 1', 'yaml', null, 'yaml', true],
    ['a: 1', 'plaintext', 'c.YML', 'yaml', true],
    ['[a, b]: 1', 'plaintext', 'new 1', 'yaml', true],
    ['{a: 1}: 2', 'plaintext', null, 'yaml', true],
    ['  {"a": 1}', 'plaintext', null, 'json', true],
    ['a: 1', 'plaintext', 'notes.txt', 'yaml', true],
    ['"just a string"', 'plaintext', null, 'json', true],
    ['plain words', 'plaintext', null, 'json', false],
  ] as const)('%j (%s, %s) reads as %s', (text, languageId, name, format, success) => {
    expect(parseDocumentTree({ text, languageId, name })).toMatchObject({ format, ok: success });
  });

  it.each([
    { case: 'a CSV', text: 'name,size\nfirst,1\n', languageId: 'csv', name: 'data.csv', neither: true },
    {
      case: 'a CSV above the size limit',
      text: `a,b\n${'1,2\n'.repeat(600_000)}`,
      languageId: 'csv',
      name: 'big.csv',
      neither: true,
    },
    { case: 'a CSV that starts with a bracket', text: '[x]\n', languageId: 'csv', name: 'data.csv', neither: true },
    { case: 'plain prose', text: 'plain words', languageId: 'text', name: null, neither: true },
    { case: 'plain text that starts like JSON', text: '[x]\n', languageId: 'text', name: 'a.txt', neither: false },
    {
      case: 'plain text like JSON above the size limit',
      text: `[${'1,'.repeat(1_000_000)}1]`,
      languageId: 'text',
      name: null,
      neither: false,
    },
    { case: 'broken JSON by language', text: 'a,b', languageId: 'json', name: 'x.json', neither: false },
    { case: 'broken YAML by name', text: 'a,b', languageId: 'text', name: 'x.yaml', neither: false },
    { case: 'a CSV that reads as YAML', text: 'a: 1', languageId: 'csv', name: 'x.csv', neither: false },
  ])('$case is neither JSON nor YAML: $neither', ({ text, languageId, name, neither }) => {
    const source = { text, languageId, name };
    expect(neitherJsonNorYaml(source, parseDocumentTree(source))).toBe(neither);
  });

  it('marks a text above the size limit as not read, in both readers', () => {
    const text = 'x'.repeat(2_000_001);
    expect(parseDocumentTree({ text, languageId: 'csv', name: 'a.csv' })).toMatchObject({ ok: false, tooLarge: true });
    expect(parseYamlTree(text)).toMatchObject({ tooLarge: true });
    expect(parseJsonTree('[1, @]')).not.toHaveProperty('tooLarge');
  });

  it('keeps the JSON error when the YAML reader fails as well', () => {
    expect(parseDocumentTree({ text: '[x]\n', languageId: 'plaintext', name: 'a.txt' })).toMatchObject({
      ok: false,
      format: 'json',
    });
  });
});
