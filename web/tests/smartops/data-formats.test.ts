import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import * as formats from '../../src/features/smartops/data-formats';
import { jsonToYaml, yamlToJson } from '../../src/services/datatree/yaml-json';

const json = (value: unknown) => JSON.stringify(value, null, 2);
const read = (yaml: string): unknown => JSON.parse(yamlToJson(yaml));

describe('YAML to JSON', () => {
  it.each<[string, string, unknown]>([
    ['key with indented items', 'list:\n  - a\n  - b\n', { list: ['a', 'b'] }],
    ['items at the key indentation', 'list:\n- 1\n- 2\nnext: x', { list: [1, 2], next: 'x' }],
    ['yes, no, on and off stay strings', 'on: yes\noff: no', { on: 'yes', off: 'no' }],
    [
      'scalars',
      'a: ~\nb: True\nc: FALSE\nd: 0x1F\ne: -1.5e2\nf: 007\ng: []\nh: {}',
      { a: null, b: true, c: false, d: 31, e: -150, f: '007', g: [], h: {} },
    ],
    [
      'quotes',
      `a: "x\\ty"\nb: 'it''s'\nc: "# not a comment" # comment`,
      { a: 'x\ty', b: "it's", c: '# not a comment' },
    ],
    [
      'flow collections',
      'a: [1, "b, c", {d: 2}]\nb: {x: [1, 2], y: z}',
      { a: [1, 'b, c', { d: 2 }], b: { x: [1, 2], y: 'z' } },
    ],
    [
      'inline mappings in items',
      '- name: a\n  size: 1\n- name: b\n  tags:\n    - x',
      [
        { name: 'a', size: 1 },
        { name: 'b', tags: ['x'] },
      ],
    ],
    ['nested items', '-\n  - 1\n  - 2\n- 3', [[1, 2], 3]],
    ['block scalars', 'a: |\n  one\n    two\nb: >-\n  three\n  four\nc: 1', { a: 'one\n  two', b: 'three four', c: 1 }],
    ['document markers and comments', '---\n# head\na: 1 # one\nb: x#y\n...\n', { a: 1, b: 'x#y' }],
    ['an empty value is null', 'a:\nb: 2', { a: null, b: 2 }],
    ['a single scalar', '  hello world  ', 'hello world'],
    ['CRLF line ends', 'a: 1\r\nb:\r\n  c: 2\r\n', { a: 1, b: { c: 2 } }],
    ['urls keep their colons', 'url: http://example.com:8080/x', { url: 'http://example.com:8080/x' }],
  ])('%s', (_name, yaml, expected) => {
    expect(read(yaml)).toEqual(expected);
  });

  it.each([
    ['', 'Empty YAML input'],
    ['# only\n---\n', 'Empty YAML input'],
    ['a:\n  b: 1\n\t  c: 2', 'Unexpected indentation on line 3'],
    ['a: 1\n  b: 2', 'Unexpected indentation on line 2'],
    ['- 1\n  - 2', 'Unexpected indentation on line 2'],
    ['a: 1\njust text', 'Expected "key: value" on line 2'],
    ['a: {b}', 'Invalid flow mapping entry: b'],
    ['  a: 1\nb: 2', 'Unexpected trailing YAML on line 2'],
  ])('%j fails with %s', (yaml, message) => {
    expect(() => yamlToJson(yaml)).toThrow(message);
  });
});

describe('JSON to YAML', () => {
  it.each<[string, unknown, string]>([
    ['quotes scalar-like strings', { a: 'yes', b: [] }, 'a: "yes"\nb: []'],
    ['empty roots', {}, '{}'],
    [
      'nesting',
      { a: { b: [1, { c: null }, [], {}], e: 1e21 } },
      'a:\n  b:\n    - 1\n    -\n      c: null\n    - []\n    - {}\n  e: 1.0e+21',
    ],
    ['keys that need quotes', { '': 1, 'a b': 2, '12': 3, ok_key: 4 }, '"12": 3\n"": 1\n"a b": 2\nok_key: 4'],
    [
      'strings that need quotes',
      ['', ' x', 'a: b', '- x', 'line\nbreak', 'plain text', "O'Neil"],
      '- ""\n- " x"\n- "a: b"\n- "- x"\n- "line\\nbreak"\n- plain text\n- "O\'Neil"',
    ],
  ])('%s', (_name, value, expected) => {
    expect(jsonToYaml(JSON.stringify(value))).toBe(expected);
  });

  it('writes what PyYAML reads back as the same data, and what the reader here reads back too', () => {
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
    const words = [
      'yes',
      'No',
      'on',
      'null',
      '~',
      '1.5',
      '0x1f',
      'a: b',
      '#x',
      'x #y',
      ' lead',
      'trail ',
      "it's",
      'say "hi"',
      '- dash',
      '? q',
      'line\nbreak',
      'tab\there',
      'plain',
      'with-dash',
      'ümlaut',
      '[x]',
      '{y}',
      '',
      'a,b',
      '&ref',
      '*star',
      '!tag',
      '|pipe',
      '>gt',
      '%p',
      '@at',
      '`tick`',
    ];
    const value = (depth: number): unknown => {
      const roll = random();
      if (depth > 3 || roll < 0.5) return pick<unknown>([null, true, false, 0, -12, 3.25, 1e-7, ...words]);
      const size = Math.floor(random() * 4);
      if (roll < 0.75) return Array.from({ length: size }, () => value(depth + 1));
      return Object.fromEntries(Array.from({ length: size }, () => [pick(words) + pick(['', 'K']), value(depth + 1)]));
    };
    const documents = Array.from({ length: 40 }, () => ({ root: value(0), list: [value(1), value(1)] }));
    const yamls = documents.map((doc) => jsonToYaml(JSON.stringify(doc)));
    const script =
      'import sys, json, yaml\nfor part in sys.stdin.read().split("\\x00"):\n    print(json.dumps(yaml.safe_load(part)))';
    const output = execFileSync('python3', ['-c', script], { input: yamls.join('\0'), encoding: 'utf8' })
      .trim()
      .split('\n');
    expect(output).toHaveLength(documents.length);
    output.forEach((line, i) => {
      expect(JSON.parse(line), yamls[i]).toEqual(documents[i]);
      expect(read(yamls[i]!), yamls[i]).toEqual(documents[i]);
    });
  });
});

describe('.env', () => {
  it('writes flattened upper-case keys with quoted values where needed', () => {
    const text = formats.jsonToEnv(
      JSON.stringify({
        dbHost: 'x',
        'api-key': 'a b',
        nested: { userID: 1, deep: { on: true } },
        list: [1, 'a'],
        none: null,
        hash: 'a#b',
      }),
    );
    expect(text).toBe(
      'DB_HOST=x\nAPI_KEY="a b"\nNESTED_USER_ID=1\nNESTED_DEEP_ON=true\nLIST="[1,\\"a\\"]"\nNONE=\nHASH="a#b"',
    );
  });

  it('reads entries, quotes, exports and comments', () => {
    const text =
      '# comment\nexport A=1\nB="two words" # note\nC=\'single # kept\'\nD=x#y\n=skipped\nnoequals\nE="bad \\q"\nA=again\n';
    expect(JSON.parse(formats.envToJson(text))).toEqual({
      A: 'again',
      B: 'two words',
      C: 'single # kept',
      D: 'x#y',
      E: 'bad \\q',
    });
  });

  it('round-trips flat objects', () => {
    const values = { A: 'plain', B: 'with space', C: 'quote"s', D: 'dollar$', E: 'line\nbreak', F: '', G: 'eq=ual' };
    expect(JSON.parse(formats.envToJson(formats.jsonToEnv(JSON.stringify(values))))).toEqual(values);
  });

  it.each([
    [() => formats.jsonToEnv('[1]'), 'JSON root must be an object for .env conversion'],
    [() => formats.envToJson('# nothing\n'), 'No KEY=VALUE entries found'],
  ])('fails clearly %#', (run, message) => expect(run).toThrow(message));
});

describe('query strings', () => {
  it('round-trips objects with repeated keys', () => {
    const value = { q: 'a b&c=d', tag: ['x', 'ü', '1'], empty: '', plus: '1+1' };
    const query = formats.jsonToQuery(JSON.stringify(value));
    expect(query).toBe('q=a+b%26c%3Dd&tag=x&tag=%C3%BC&tag=1&empty=&plus=1%2B1');
    expect(JSON.parse(formats.queryToJson(query))).toEqual(value);
  });

  it('writes objects as JSON and null as empty', () => {
    expect(formats.jsonToQuery('{"o":{"a":1},"n":null,"b":true}')).toBe('o=%7B%22a%22%3A1%7D&n=&b=true');
  });

  it('reads only the query of a full URL', () => {
    expect(JSON.parse(formats.queryToJson('https://h.example/p?a=1&b=2#frag?c=3'))).toEqual({ a: '1', b: '2' });
  });

  it.each([
    [() => formats.jsonToQuery('"x"'), 'JSON root must be an object for query string conversion'],
    [() => formats.queryToJson('   '), 'Empty query string'],
    [() => formats.queryToJson('https://h.example/p?#x'), 'No query parameters found'],
  ])('fails clearly %#', (run, message) => expect(run).toThrow(message));
});

describe('JSON strings', () => {
  it.each([
    ['line\n"quoted"\t\\', 'line\\n\\"quoted\\"\\t\\\\'],
    ['ü €', 'ü €'],
  ])('escapes %j and reads it back', (text, escaped) => {
    expect(formats.escapeJsonString(text)).toBe(escaped);
    expect(formats.unescapeJsonString(escaped)).toBe(text);
  });

  it('reads quoted text and bare quotes', () => {
    expect(formats.unescapeJsonString('  "a\\nb"  ')).toBe('a\nb');
    expect(formats.unescapeJsonString('say "hi"\\t')).toBe('say "hi"\t');
  });
});

it('serialises nested data the same way JSON does', () => expect(json({ a: 1 })).toBe('{\n  "a": 1\n}'));
