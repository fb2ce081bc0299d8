import { describe, expect, it } from 'vitest';
import { jsoncToJson } from '../../src/services/datatree/jsonc';
import { generate, goFieldName, stringFormat, type CodegenTarget } from '../../src/features/codegen/generators';
import { inferType, listObjects, mergeTypes, type Json } from '../../src/features/codegen/infer';
import { elementName, rootName, snakeCase, typeName } from '../../src/features/codegen/names';
import { readSample } from '../../src/features/codegen/sample';

describe('names', () => {
  it.each([
    ['user_profile.json', 'UserProfile'],
    ['userProfile', 'UserProfile'],
    ['http2Server', 'Http2Server'],
    ['123abc', 'T123abc'],
    ['--', 'Dflt'],
    ['a.b.c', 'AB'],
  ])('type name of %j is %j', (text, expected) => expect(typeName(text, 'Dflt')).toBe(expected));

  it.each([
    ['userId', 'user_id'],
    ['user-id', 'user_id'],
    ['  Already__snake  ', 'already_snake'],
    ['HTTPServer', 'httpserver'],
    ['2fa', 'f_2fa'],
    ['$$', 'field'],
  ])('snake case of %j is %j', (text, expected) => expect(snakeCase(text)).toBe(expected));

  it.each([
    ['categories', 'Category'],
    ['addresses', 'Address'],
    ['users', 'User'],
    ['class', 'Class'],
    ['ies', 'Ie'],
    ['bus', 'Bu'],
    ['as', 'As'],
    ['', 'Item'],
  ])('element name of %j is %j', (key, expected) => expect(elementName(key)).toBe(expected));

  it.each([
    ['new 1', 'Root'],
    ['new  12', 'Root'],
    ['orders.json', 'Orders'],
    ['new', 'New'],
    ['new 1.json', 'New1'],
  ])('root name of the title %j is %j', (title, expected) => expect(rootName(title)).toBe(expected));

  it.each([
    ['user-id', 'UserID'],
    ['imageUrl', 'ImageURL'],
    ['api_json', 'APIJSON'],
    ['identity', 'Identity'],
    ['', 'Field'],
    ['3d', 'T3d'],
  ])('Go field name of %j is %j', (key, expected) => expect(goFieldName(key)).toBe(expected));
});

describe('inference', () => {
  it('merges items: integer and number give number, missing and new fields become optional', () => {
    const type = inferType(
      [
        { a: 1, c: 'x' },
        { a: 2.5, b: null },
      ],
      'Root',
    );
    expect(type).toEqual({
      kind: 'array',
      element: {
        kind: 'object',
        name: 'Root',
        fields: [
          { key: 'a', type: { kind: 'number' }, optional: false },
          { key: 'c', type: { kind: 'string' }, optional: true },
          { key: 'b', type: { kind: 'null' }, optional: true },
        ],
      },
    });
  });

  it('collects unions by kind and merges members of one kind', () => {
    const type = inferType([1, 'a', 2.5, [1], ['b'], null, 'c'], 'Root');
    expect(type).toEqual({
      kind: 'array',
      element: {
        kind: 'union',
        members: [
          { kind: 'number' },
          { kind: 'string' },
          { kind: 'array', element: { kind: 'union', members: [{ kind: 'integer' }, { kind: 'string' }] } },
          { kind: 'null' },
        ],
      },
    });
    expect(mergeTypes({ kind: 'unknown' }, { kind: 'boolean' })).toEqual({ kind: 'boolean' });
    expect(inferType([], 'Root')).toEqual({ kind: 'array', element: { kind: 'unknown' } });
  });

  it('names repeated objects uniquely and lists children first', () => {
    const sample = { home: { address: { city: 'a' } }, work: { address: { zip: 1 } }, root: {} };
    const names = listObjects(inferType(sample, 'Root'), 'Root').map((o) => o.name);
    expect(names).toEqual(['Address', 'Home', 'Address2', 'Work', 'Root2', 'Root']);
  });
});

const gen = (target: CodegenTarget, sample: Json, root = 'Root') => generate(target, sample, root);

describe('generators', () => {
  const mixed: Json = [{ a: 1 }, { a: 2.5, b: null }];

  it('TypeScript interfaces and aliases', () => {
    expect(gen('typescript', mixed)).toBe(
      'export interface Root2 {\n  a: number;\n  b?: null;\n}\n\nexport type Root = Root2[];\n',
    );
    expect(gen('typescript', { a: 1 })).toBe('export interface Root {\n  a: number;\n}\n');
    expect(gen('typescript', ['a', 'b'])).toBe('export type Root = string[];\n');
    expect(gen('typescript', [[1, 'x']], 'Grid')).toBe('export type Grid = (number | string)[][];\n');
    expect(gen('typescript', { 'user-id': 1, $ok: [] })).toBe(
      'export interface Root {\n  "user-id": number;\n  $ok: unknown[];\n}\n',
    );
  });

  it('Zod schemas: int, optional, nullable and the inferred type', () => {
    const sample: Json = [
      { id: 1, name: 'x', tag: null, v: 1 },
      { id: 2, name: null, v: 'a' },
    ];
    expect(gen('zod', sample, 'People')).toBe(
      [
        "import { z } from 'zod';",
        '',
        'export const People2Schema = z.object({',
        '  id: z.number().int(),',
        '  name: z.string().nullable(),',
        '  tag: z.null().optional(),',
        '  v: z.union([z.number().int(), z.string()]),',
        '});',
        '',
        'export const PeopleSchema = z.array(People2Schema);',
        'export type People = z.infer<typeof PeopleSchema>;',
        '',
      ].join('\n'),
    );
    expect(gen('zod', { a: true })).toContain('export type Root = z.infer<typeof RootSchema>;\n');
  });

  it('Rust structs: renames, raw identifiers and options', () => {
    const out = gen(
      'rust',
      [
        { 'user-id': 1, type: 'a', self: 1, score: 1.5, tags: ['x'] },
        { 'user-id': null, type: 'b' },
      ],
      'Users',
    );
    expect(out).toBe(
      [
        'use serde::{Deserialize, Serialize};',
        '',
        '#[derive(Debug, Clone, Serialize, Deserialize)]',
        'pub struct User {',
        '    #[serde(rename = "user-id")]',
        '    pub user_id: Option<i64>,',
        '    pub r#type: String,',
        '    #[serde(rename = "self")]',
        '    pub self_: Option<i64>,',
        '    pub score: Option<f64>,',
        '    pub tags: Option<Vec<String>>,',
        '}',
        '',
        'pub type Users = Vec<User>;',
        '',
      ].join('\n'),
    );
    expect(gen('rust', { v: [1, 'a'] })).toContain('    pub v: Vec<serde_json::Value>,\n');
  });

  it('Go structs: initialisms, tags and pointers', () => {
    const out = gen(
      'go',
      [{ 'user-id': 1, name: 'a', meta: { k: 1 }, list: [null, 1], any: [1, 'x'] }, { name: null }],
      'Users',
    );
    expect(out).toBe(
      [
        'type Meta struct {',
        '\tK int64 `json:"k"`',
        '}',
        '',
        'type User struct {',
        '\tUserID *int64 `json:"user-id,omitempty"`',
        '\tName *string `json:"name,omitempty"`',
        '\tMeta *Meta `json:"meta,omitempty"`',
        '\tList []*int64 `json:"list,omitempty"`',
        '\tAny []any `json:"any,omitempty"`',
        '}',
        '',
        'type Users = []User',
        '',
      ].join('\n'),
    );
  });

  it('Python dataclasses: required first, Optional defaults, reserved words, pass', () => {
    const out = gen('python', { class: 'x', maybe: null, n: [1.5, null], empty: {}, both: [1, 'a'] });
    expect(out).toBe(
      [
        'from dataclasses import dataclass, field',
        'from typing import Any, Optional',
        '',
        '@dataclass',
        'class Empty:',
        '    pass',
        '',
        '@dataclass',
        'class Root:',
        '    class_: str = field(metadata={"json": "class"})',
        '    n: list[Optional[float]]',
        '    empty: Empty',
        '    both: list[int | str]',
        '    maybe: Optional[Any] = None',
        '',
      ].join('\n'),
    );
  });

  it('JSON Schema: formats, required, type lists and anyOf', () => {
    const sample: Json = [
      { when: '2024-01-02T03:04:05.5+01:00', day: '2024-01-02', site: 'https://x.io/a', mail: 'a@b.cc' },
      { id: '123e4567-e89b-42d3-a456-426614174000', v: [1, 'a', { q: true }] },
    ];
    const schema = JSON.parse(gen('jsonSchema', sample, 'Events'));
    expect(schema.$schema).toBe('https://json-schema.org/draft/2020-12/schema');
    expect(schema.title).toBe('Events');
    expect(schema.type).toBe('array');
    const item = schema.items;
    expect(item.required).toBeUndefined();
    expect(item.properties).toEqual({
      when: { type: 'string', format: 'date-time' },
      day: { type: 'string', format: 'date' },
      site: { type: 'string', format: 'uri' },
      mail: { type: 'string', format: 'email' },
      // Formats come from the first sample item only.
      id: { type: 'string' },
      v: { type: 'array', items: { anyOf: [{ type: 'integer' }, { type: 'string' }, expect.anything()] } },
    });
    const union = JSON.parse(gen('jsonSchema', { a: [1, 'x', null], b: [1, { c: 1 }] })).properties;
    expect(union.a.items).toEqual({ type: ['integer', 'string', 'null'] });
    expect(union.b.items.anyOf).toEqual([
      { type: 'integer' },
      { type: 'object', properties: { c: { type: 'integer' } }, required: ['c'] },
    ]);
    expect(gen('jsonSchema', {}).endsWith('}\n')).toBe(true);
  });

  it.each([
    ['2024-01-02T03:04:05Z', 'date-time'],
    ['2024-01-02T03:04:05', null],
    ['123e4567-e89b-82d3-a456-426614174000', null],
    ['123E4567-E89B-12D3-B456-426614174000', 'uuid'],
    ['http://', null],
    ['ftp://x', null],
    ['a@b.c', null],
  ])('format of %j is %j', (value, expected) => expect(stringFormat(value)).toBe(expected));

  describe('keys that map to one name, reserved words and keys a language cannot name', () => {
    const sample: Json = { id: 1, ID: 2, '': 3, '-': 4, 'a,b': 5, self: { x: 1 }, str: 's' };
    it.each([
      [
        'go',
        [
          'type Self struct {',
          '\tX int64 `json:"x"`',
          '}',
          '',
          'type Root struct {',
          '\tID int64 `json:"id"`',
          '\tID2 int64 `json:"ID"`',
          '\t// No field for the key "": a struct tag cannot name it.',
          '\tField int64 `json:"-,"`',
          '\t// No field for the key "a,b": a struct tag cannot name it.',
          '\tSelf Self `json:"self"`',
          '\tStr string `json:"str"`',
          '}',
        ],
      ],
      [
        'rust',
        [
          'use serde::{Deserialize, Serialize};',
          '',
          '#[derive(Debug, Clone, Serialize, Deserialize)]',
          'pub struct Self2 {',
          '    pub x: i64,',
          '}',
          '',
          '#[derive(Debug, Clone, Serialize, Deserialize)]',
          'pub struct Root {',
          '    pub id: i64,',
          '    #[serde(rename = "ID")]',
          '    pub id_2: i64,',
          '    #[serde(rename = "")]',
          '    pub field: i64,',
          '    #[serde(rename = "-")]',
          '    pub field_2: i64,',
          '    #[serde(rename = "a,b")]',
          '    pub a_b: i64,',
          '    #[serde(rename = "self")]',
          '    pub self_: Self2,',
          '    pub str: String,',
          '}',
        ],
      ],
      [
        'python',
        [
          'from dataclasses import dataclass, field',
          'from typing import Any, Optional',
          '',
          '@dataclass',
          'class Self:',
          '    x: int',
          '',
          '@dataclass',
          'class Root:',
          '    id: int',
          '    id_2: int = field(metadata={"json": "ID"})',
          '    field_: int = field(metadata={"json": ""})',
          '    field__2: int = field(metadata={"json": "-"})',
          '    a_b: int = field(metadata={"json": "a,b"})',
          '    self: Self',
          '    str_: str = field(metadata={"json": "str"})',
        ],
      ],
    ] as const)('%s', (target, lines) => {
      expect(gen(target, sample)).toBe(`${lines.join('\n')}\n`);
    });

    it('gives reserved type names a number, the root alias too', () => {
      expect(gen('python', [{ a: 1 }], 'None')).toMatch(/^class None22:$[\s\S]*^None2 = list\[None22\]$/m);
      expect(gen('rust', { string: { a: 1 }, option: [{ b: 1 }] }, 'Self')).toMatch(
        /struct String2 [\s\S]*struct Option2 [\s\S]*pub struct Self2 \{\n {4}pub string: String2,\n {4}pub option: Vec<Option2>,/,
      );
      expect(gen('go', { string: { a: 1 } }, 'String')).toContain('type String struct {');
    });

    it('writes a rename as a Rust string literal', () => {
      expect(gen('rust', { 'a\b\u0001"\\': 1 })).toContain('    #[serde(rename = "a\\u{8}\\u{1}\\"\\\\")]\n');
    });
  });

  it('keeps a "__proto__" key as a property', () => {
    const sample = JSON.parse('{"__proto__": 1}') as Json;
    const schema = JSON.parse(gen('jsonSchema', sample));
    expect(Object.keys(schema.properties)).toEqual(['__proto__']);
    // The Zod shape is an object literal, where the key must be computed to stay a key.
    const shape = /z\.object\((\{[^]*?\})\)/.exec(gen('zod', sample))![1]!;
    const z = { number: () => ({ int: () => 'int' }) };
    expect(Object.keys(new Function('z', `return ${shape};`)(z))).toEqual(['__proto__']);
  });
});

describe('reading the sample', () => {
  it('reads JSON with comments and trailing commas', () => {
    const text = '{"a": "//x", /* c\n */ "b": [1, 2,], // end\n}';
    expect(JSON.parse(jsoncToJson(text))).toEqual({ a: '//x', b: [1, 2] });
    // Line breaks stay where they were, so errors keep their line numbers.
    expect(jsoncToJson(text).split('\n')).toHaveLength(3);
    expect(jsoncToJson('["a\\",", 1,\n]')).toBe('["a\\",", 1 \n]');
    expect(readSample('{"a": "/*", // c\n "b": 1,}')).toEqual({ ok: true, value: { a: '/*', b: 1 } });
  });

  it('types numbers as the sample writes them: a fraction or an exponent makes a float', () => {
    const read = readSample('{"a": 1.0, "b": 1, "c": -2e3, "d": 1.5, "e": "1.0", "__proto__": [0.0], "a": 7.0}');
    if (!read.ok) throw new Error('no sample');
    // A repeated key keeps its first place and its last value, as with JSON.parse.
    expect(Object.keys(read.value ?? {})).toEqual(['a', 'b', 'c', 'd', 'e', '__proto__']);
    expect(JSON.stringify(read.value)).toBe('{"a":7,"b":1,"c":-2000,"d":1.5,"e":"1.0","__proto__":[0]}');
    const type = inferType(read.value, 'Root');
    expect(type.kind === 'object' && type.fields.map((f) => [f.key, JSON.stringify(f.type)])).toEqual([
      ['a', '{"kind":"number"}'],
      ['b', '{"kind":"integer"}'],
      ['c', '{"kind":"number"}'],
      ['d', '{"kind":"number"}'],
      ['e', '{"kind":"string"}'],
      ['__proto__', '{"kind":"array","element":{"kind":"number"}}'],
    ]);
    expect(gen('go', read.value)).toContain('\tA float64 `json:"a"`\n\tB int64 `json:"b"`\n');
    expect(readSample('[1, 2.0, 3]')).toMatchObject({ ok: true, value: [1, { value: 2 }, 3] });
    expect(gen('typescript', (readSample('{"s": "q\\"\\\\", "n": [] }') as { value: Json }).value)).toBe(
      'export interface Root {\n  s: string;\n  n: unknown[];\n}\n',
    );
  });

  it('falls back to YAML, reports empty input and the JSON error', () => {
    expect(readSample('a: 1\nb:\n  - x\n')).toEqual({ ok: true, value: { a: 1, b: ['x'] } });
    expect(readSample(' \n\t')).toEqual({ ok: false, message: null });
    for (const text of ['[1, 2', 'just words', '{"a": 1,,}']) {
      const bad = readSample(text);
      expect(bad.ok).toBe(false);
      expect(!bad.ok && bad.message).toMatch(/JSON|Unexpected|Expected/);
    }
  });
});
