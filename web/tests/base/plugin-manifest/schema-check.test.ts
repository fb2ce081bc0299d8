import { afterEach, describe, expect, it, vi } from 'vitest';
import { SchemaChecker, type SchemaNode } from '../../../src/base/plugin-manifest/schema-check';

const errorsOf = (schema: SchemaNode, value: unknown) => new SchemaChecker(schema).check(value);

describe('SchemaChecker', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each<[string, SchemaNode, unknown, string[]]>([
    ['one type', { type: 'string' }, 1, ['must be a string']],
    ['a whole number', { type: 'integer' }, 1.5, ['must be a whole number']],
    ['integers are numbers', { type: 'number' }, 3, []],
    ['several types', { type: ['boolean', 'number', 'string'] }, null, ['must be true or false, a number or a string']],
    ['two types', { type: ['object', 'null'] }, [], ['must be an object or null']],
    ['a type mismatch stops the node', { type: 'string', const: 'a', minLength: 3 }, 7, ['must be a string']],
    ['const, with strings quoted', { const: 'insertText' }, 'x', ['must be "insertText"']],
    ['const of a number', { const: 1 }, '1', ['must be 1']],
    ['const compared as JSON', { const: { a: [1] } }, { a: [1] }, []],
    ['enum', { enum: ['left', 2, true] }, 'up', ['must be one of "left", 2, true']],
    ['enum with its own message', { enum: ['a'], errorMessage: 'must be a' }, 'b', ['must be a']],
    ['must not be empty', { type: 'string', minLength: 1 }, '', ['must not be empty']],
    ['a longer minimum', { type: 'string', minLength: 3 }, 'ab', ['must be at least 3 characters']],
    // Two code points, four UTF-16 units.
    ['lengths in code points', { type: 'string', maxLength: 2 }, '😀😀', []],
    ['too long', { type: 'string', maxLength: 2 }, 'abc', ['must be at most 2 characters']],
    ['a pattern', { type: 'string', pattern: '^a+$' }, 'b', ['must match ^a+$']],
    ['a pattern with its message', { pattern: '^a+$', errorMessage: 'only a' }, 'b', ['only a']],
    ['a Unicode pattern', { pattern: '^\\p{Lu}$' }, 'É', []],
    ['string rules pass over other types', { minLength: 2, pattern: '^a$' }, 5, []],
    ['numbers', { minimum: 1, maximum: 3 }, 0, ['must be at least 1']],
    ['numbers above', { minimum: 1, maximum: 3 }, 3.5, ['must be at most 3']],
    ['one item', { minItems: 1 }, [], ['must have at least 1 item']],
    ['items', { minItems: 2, items: { type: 'string' } }, [1], ['must have at least 2 items', '[0]: must be a string']],
    [
      'too many items are not checked',
      { maxItems: 1, items: { type: 'string' } },
      [1, 2],
      ['must have at most 1 items'],
    ],
  ])('%s', (_name, schema, value, expected) => {
    expect(errorsOf(schema, value)).toEqual(expected);
  });

  it('names the path of every error', () => {
    const schema: SchemaNode = {
      type: 'object',
      required: ['id', 'with space'],
      properties: { list: { type: 'array', items: { type: 'object', properties: { 'a.b': { type: 'string' } } } } },
    };
    expect(errorsOf(schema, { list: [{}, { 'a.b': 1 }] })).toEqual([
      'id: is required',
      '["with space"]: is required',
      'list[1]["a.b"]: must be a string',
    ]);
  });

  it('checks property names and extra properties', () => {
    const schema: SchemaNode = {
      type: 'object',
      properties: { menus: { propertyNames: { enum: ['file', 'view'] }, additionalProperties: { type: 'array' } } },
      additionalProperties: false,
    };
    expect(errorsOf(schema, { foo: 1, menus: { file: [], tools: [], view: 1 } })).toEqual([
      'foo: is not an allowed property',
      'menus.tools: is not allowed (must be one of "file", "view")',
      'menus.view: must be an array',
    ]);
    const named: SchemaNode = { propertyNames: { pattern: '^[a-z]{2}$', errorMessage: 'must be a locale code' } };
    expect(errorsOf(named, { en: 1, 'pt-BR': 2, 'e"n': 3 })).toEqual([
      '["pt-BR"]: must be a locale code',
      '["e\\"n"]: must be a locale code',
    ]);
  });

  it('allows the properties that a schema of allOf or $ref declares', () => {
    const schema: SchemaNode = {
      definitions: { named: { properties: { name: { type: 'string' } } } },
      type: 'object',
      $ref: '#/definitions/named',
      allOf: [{ properties: { size: { type: 'number' } } }],
      properties: { id: {} },
      additionalProperties: false,
    };
    expect(errorsOf(schema, { id: 1, name: 'n', size: 2 })).toEqual([]);
    expect(errorsOf(schema, { id: 1, name: 2, size: 'big', other: 0 })).toEqual([
      'name: must be a string',
      'other: is not an allowed property',
      'size: must be a number',
    ]);
  });

  it('resolves references to "definitions" and "$defs" and throws on any other', () => {
    const schema: SchemaNode = {
      definitions: { text: { type: 'string' } },
      $defs: { count: { type: 'integer' } },
      properties: { a: { $ref: '#/definitions/text' }, b: { $ref: '#/$defs/count' } },
    };
    expect(errorsOf(schema, { a: 1, b: 'x' })).toEqual(['a: must be a string', 'b: must be a whole number']);
    for (const reference of ['#/definitions/missing', 'other.json#/definitions/text', '#/properties/a', '#/$defs/']) {
      expect(() => errorsOf({ $ref: reference }, 1)).toThrow(`unknown schema reference ${reference}`);
    }
  });

  it('matches allOf, anyOf and oneOf', () => {
    const forms: SchemaNode[] = [
      { type: 'object', required: ['udl', 'file'], properties: { udl: { type: 'string' } } },
      { type: 'object', required: ['id', 'name'], properties: { id: { type: 'string' }, name: { type: 'string' } } },
    ];
    expect(errorsOf({ oneOf: forms }, { udl: 'a', file: 'f' })).toEqual([]);
    expect(errorsOf({ oneOf: forms }, { udl: 'a', file: 'f', id: 'b', name: 'c' })).toEqual([
      'matches more than one of the allowed forms',
    ]);
    // None matches: the errors of the closest form.
    expect(errorsOf({ oneOf: forms }, { id: 'b' })).toEqual(['name: is required']);
    expect(errorsOf({ anyOf: forms }, { udl: 'a', file: 'f', id: 'b', name: 'c' })).toEqual([]);
    expect(errorsOf({ anyOf: forms }, { udl: 1, file: 'f' })).toEqual(['udl: must be a string']);
    expect(errorsOf({ allOf: [{ minimum: 2 }, { maximum: 0 }] }, 1)).toEqual([
      'must be at least 2',
      'must be at most 0',
    ]);
  });

  it('keeps the first 50 errors', () => {
    const errors = errorsOf(
      { items: { type: 'string' } },
      Array.from({ length: 80 }, (_, i) => i),
    );
    expect(errors).toHaveLength(50);
    expect(errors[0]).toBe('[0]: must be a string');
    expect(errors[49]).toBe('[49]: must be a string');
  });

  it('compiles each pattern once for all the values it checks', () => {
    const checker = new SchemaChecker({
      type: 'array',
      items: { type: 'string', pattern: '^item-[0-9]+$' },
    });
    const Original = RegExp;
    const compiled = vi.spyOn(globalThis, 'RegExp').mockImplementation(function (source, flags) {
      return new Original(source, flags);
    });
    for (let round = 0; round < 20; round++) {
      expect(checker.check(['item-1', 'item-2', 'x'])).toEqual(['[2]: must match ^item-[0-9]+$']);
    }
    expect(compiled.mock.calls.filter(([source]) => source === '^item-[0-9]+$')).toEqual([['^item-[0-9]+$', 'u']]);
  });
});
