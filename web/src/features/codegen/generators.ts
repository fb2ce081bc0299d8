// The six generators: TypeScript, Zod, Rust, Go, Python and JSON Schema source from one
// inferred type. Each result ends with a line feed; blocks are separated by a blank line.
import {
  inferType,
  isJsonObject,
  listObjects,
  nullability,
  type InferredType,
  type Field,
  type Json,
  type ObjectType,
  type ScalarKind,
} from './infer';
import { joinName, nameParts, snakeCase, unusedName } from './names';

export type CodegenTarget = 'typescript' | 'zod' | 'rust' | 'go' | 'python' | 'jsonSchema';

/** The generated source of a sample for a target; `root` names the root type. */
export function generate(target: CodegenTarget, sample: Json, root: string): string {
  if (target === 'jsonSchema') return jsonSchema(sample, root);
  const reserved = RESERVED_TYPE_NAMES[target];
  const rootName = unusedName(root, new Set(reserved));
  const type = inferType(sample, rootName);
  const objects = listObjects(type, rootName, reserved);
  const alias = type.kind === 'object' ? null : type;
  return GENERATORS[target](objects, alias, rootName, type);
}

type Generator = (objects: ObjectType[], alias: InferredType | null, root: string, type: InferredType) => string;

const blocks = (parts: Array<string | null>) => `${parts.filter((p) => p !== null).join('\n\n')}\n`;
const IDENTIFIER = /^[A-Za-z_$][A-Za-z0-9_$]*$/;
const keyText = (key: string) => (IDENTIFIER.test(key) ? key : JSON.stringify(key));

// TypeScript

function tsType(type: InferredType): string {
  switch (type.kind) {
    case 'integer':
      return 'number';
    case 'object':
      return type.name;
    case 'array':
      return type.element.kind === 'union' ? `(${tsType(type.element)})[]` : `${tsType(type.element)}[]`;
    case 'union':
      return type.members.map(tsType).join(' | ');
    default:
      return type.kind;
  }
}

const typescript: Generator = (objects, alias, root) =>
  blocks([
    ...objects.map((o) =>
      [
        `export interface ${o.name} {`,
        ...o.fields.map((f) => `  ${keyText(f.key)}${f.optional ? '?' : ''}: ${tsType(f.type)};`),
        '}',
      ].join('\n'),
    ),
    alias ? `export type ${root} = ${tsType(alias)};` : null,
  ]);

// Zod

// In an object literal "__proto__" (bare or quoted) sets the prototype; a computed key is a key.
const zodKey = (key: string) => (key === '__proto__' ? '["__proto__"]' : keyText(key));

function zodSchema(type: InferredType): string {
  switch (type.kind) {
    case 'unknown':
    case 'null':
    case 'boolean':
    case 'number':
    case 'string':
      return `z.${type.kind}()`;
    case 'integer':
      return 'z.number().int()';
    case 'object':
      return `${type.name}Schema`;
    case 'array':
      return `z.array(${zodSchema(type.element)})`;
    case 'union': {
      const { type: rest } = nullability(type);
      if (type.members.length === 2 && rest.kind !== 'union' && rest.kind !== 'unknown')
        return `${zodSchema(rest)}.nullable()`;
      return `z.union([${type.members.map(zodSchema).join(', ')}])`;
    }
  }
}

const zod: Generator = (objects, alias, root, type) => {
  const name = type.kind === 'object' ? type.name : root;
  return blocks([
    "import { z } from 'zod';",
    ...objects.map((o) =>
      [
        `export const ${o.name}Schema = z.object({`,
        ...o.fields.map((f) => `  ${zodKey(f.key)}: ${zodSchema(f.type)}${f.optional ? '.optional()' : ''},`),
        '});',
      ].join('\n'),
    ),
    [
      ...(alias ? [`export const ${root}Schema = ${zodSchema(alias)};`] : []),
      `export type ${name} = z.infer<typeof ${name}Schema>;`,
    ].join('\n'),
  ]);
};

// Rust

const RUST_RESERVED = new Set(
  'as async await break const continue crate dyn else enum extern false fn for if impl in let loop match mod move mut pub ref return self Self static struct super trait true type unsafe use where while'.split(
    ' ',
  ),
);
// These cannot be raw identifiers either; they get a trailing "_" (and so a rename).
const RUST_NOT_RAW = new Set(['crate', 'self', 'Self', 'super']);

/** A Rust string literal: JSON's escapes \b, \f and \uXXXX are not Rust's. */
function rustString(text: string): string {
  const escaped = text.replace(/[\\"\u0000-\u001f\u007f]/g, (c) =>
    c === '\\' || c === '"' ? `\\${c}` : `\\u{${c.charCodeAt(0).toString(16)}}`,
  );
  return `"${escaped}"`;
}

function rustType(type: InferredType): string {
  const { type: inner, nullable } = nullability(type);
  const base = rustBase(inner);
  return nullable ? `Option<${base}>` : base;
}

function rustBase(type: InferredType): string {
  switch (type.kind) {
    case 'boolean':
      return 'bool';
    case 'integer':
      return 'i64';
    case 'number':
      return 'f64';
    case 'string':
      return 'String';
    case 'object':
      return type.name;
    case 'array':
      return `Vec<${rustType(type.element)}>`;
    default:
      return 'serde_json::Value';
  }
}

/** A field unique in its struct (`used`): a repeated name gets _2, _3, …; the key is its rename. */
function rustField({ key, type, optional }: Field, used: Set<string>): string[] {
  const snake = snakeCase(key);
  const name = unusedName(RUST_NOT_RAW.has(snake) ? `${snake}_` : snake, used, '_');
  const lines = name === key ? [] : [`    #[serde(rename = ${rustString(key)})]`];
  const written = RUST_RESERVED.has(name) ? `r#${name}` : name;
  let text = rustType(type);
  if (optional && !text.startsWith('Option<')) text = `Option<${text}>`;
  return [...lines, `    pub ${written}: ${text},`];
}

const rust: Generator = (objects, alias, root) =>
  blocks([
    'use serde::{Deserialize, Serialize};',
    ...objects.map((o) =>
      [
        '#[derive(Debug, Clone, Serialize, Deserialize)]',
        `pub struct ${o.name} {`,
        ...fieldLines(o, rustField),
        '}',
      ].join('\n'),
    ),
    alias ? `pub type ${root} = ${rustType(alias)};` : null,
  ]);

// Go

const GO_INITIALISMS: Record<string, string> = {
  Id: 'ID',
  Url: 'URL',
  Uri: 'URI',
  Http: 'HTTP',
  Https: 'HTTPS',
  Api: 'API',
  Json: 'JSON',
  Xml: 'XML',
  Sql: 'SQL',
  Uuid: 'UUID',
  Ip: 'IP',
};

export function goFieldName(key: string): string {
  return joinName(
    nameParts(key).map((part) => GO_INITIALISMS[part] ?? part),
    'Field',
  );
}

const isGoValue = (type: InferredType) =>
  type.kind === 'boolean' ||
  type.kind === 'integer' ||
  type.kind === 'number' ||
  type.kind === 'string' ||
  type.kind === 'object';

/** The Go type; a pointer when the value may be missing or null and is a scalar or a struct. */
function goType(type: InferredType, optional = false): string {
  const { type: inner, nullable } = nullability(type);
  const base = goBase(inner);
  return (optional || nullable) && isGoValue(inner) ? `*${base}` : base;
}

function goBase(type: InferredType): string {
  switch (type.kind) {
    case 'boolean':
      return 'bool';
    case 'integer':
      return 'int64';
    case 'number':
      return 'float64';
    case 'string':
      return 'string';
    case 'object':
      return type.name;
    case 'array':
      return `[]${goType(type.element)}`;
    default:
      return 'any';
  }
}

// The names encoding/json takes from a struct tag; any other key falls back to the field's name.
const GO_TAG_NAME = /^[\p{L}\p{Nd}!#$%&()*+\-./:;<=>?@[\]^_{|}~ ]+$/u;

/**
 * A field unique in its struct (`used`): a repeated name gets 2, 3, …; the key is its tag. A key
 * no tag can name (such as "") gets a comment instead of a field that would read another key.
 */
function goField({ key, type, optional }: Field, used: Set<string>): string[] {
  if (!GO_TAG_NAME.test(key)) return [`\t// No field for the key ${JSON.stringify(key)}: a struct tag cannot name it.`];
  const name = unusedName(goFieldName(key), used);
  const omit = optional || nullability(type).nullable ? ',omitempty' : '';
  // The tag "-" alone skips the field; "-," names the key "-".
  const tag = key === '-' && omit === '' ? '-,' : key + omit;
  return [`\t${name} ${goType(type, optional)} \`json:${JSON.stringify(tag)}\``];
}

const go: Generator = (objects, alias, root) =>
  blocks([
    ...objects.map((o) => [`type ${o.name} struct {`, ...fieldLines(o, goField), '}'].join('\n')),
    alias ? `type ${root} = ${goType(alias)}` : null,
  ]);

// Python

const PYTHON_RESERVED = new Set(
  'False None True and as assert async await break class continue def del elif else except finally for from global if import in is lambda nonlocal not or pass raise return try while with yield'.split(
    ' ',
  ),
);
// A field with a default binds its name in the class body, where later annotations and defaults
// would then find it instead of these.
const PYTHON_TAKEN = new Set([...PYTHON_RESERVED, 'bool', 'int', 'float', 'str', 'list', 'field']);

function pyType(type: InferredType): string {
  const { type: inner, nullable } = nullability(type);
  const base = pyBase(inner);
  return nullable ? `Optional[${base}]` : base;
}

function pyBase(type: InferredType): string {
  switch (type.kind) {
    case 'boolean':
      return 'bool';
    case 'integer':
      return 'int';
    case 'number':
      return 'float';
    case 'string':
      return 'str';
    case 'object':
      return type.name;
    case 'array':
      return `list[${pyType(type.element)}]`;
    case 'union':
      return type.members.map(pyType).join(' | ');
    default:
      return 'Any';
  }
}

/** A name that differs from its key keeps the key in the field's metadata, under "json". */
const pyKey = (key: string) => `metadata={"json": ${JSON.stringify(key)}}`;

/**
 * Fields unique in their class: a repeated name gets _2, _3, …; required ones first, then the
 * optional or nullable ones with None as their default.
 */
function pyClass(o: ObjectType): { text: string; usesField: boolean } {
  const used = new Set<string>();
  const named = o.fields.map((f) => {
    const snake = snakeCase(f.key);
    const name = unusedName(PYTHON_TAKEN.has(snake) ? `${snake}_` : snake, used, '_');
    return { ...f, name, required: !f.optional && !nullability(f.type).nullable };
  });
  const required = named
    .filter((f) => f.required)
    .map((f) => `    ${f.name}: ${pyType(f.type)}${f.name === f.key ? '' : ` = field(${pyKey(f.key)})`}`);
  const optional = named
    .filter((f) => !f.required)
    .map((f) => {
      const value = f.name === f.key ? 'None' : `field(default=None, ${pyKey(f.key)})`;
      return `    ${f.name}: Optional[${pyBase(nullability(f.type).type)}] = ${value}`;
    });
  const body = [...required, ...optional];
  return {
    text: ['@dataclass', `class ${o.name}:`, ...(body.length > 0 ? body : ['    pass'])].join('\n'),
    usesField: named.some((f) => f.name !== f.key),
  };
}

const python: Generator = (objects, alias, root) => {
  const classes = objects.map(pyClass);
  const imported = classes.some((c) => c.usesField) ? 'dataclass, field' : 'dataclass';
  return blocks([
    `from dataclasses import ${imported}\nfrom typing import Any, Optional`,
    ...classes.map((c) => c.text),
    alias ? `${root} = ${pyType(alias)}` : null,
  ]);
};

// Shared

/** The lines of an object's fields; `line` makes a field's name unique among the names it used. */
function fieldLines(o: ObjectType, line: (field: Field, used: Set<string>) => string[]): string[] {
  const used = new Set<string>();
  return o.fields.flatMap((f) => line(f, used));
}

// Type names the generated code itself uses, or that the language keeps for itself; objects
// named so get 2, 3, … like repeated names.
const RESERVED_TYPE_NAMES: Record<Exclude<CodegenTarget, 'jsonSchema'>, ReadonlySet<string>> = {
  typescript: new Set(),
  zod: new Set(),
  rust: new Set(['Self', 'String', 'Vec', 'Option', 'Serialize', 'Deserialize']),
  go: new Set(),
  python: new Set(['None', 'True', 'False', 'Any', 'Optional']),
};

const GENERATORS: Record<Exclude<CodegenTarget, 'jsonSchema'>, Generator> = { typescript, zod, rust, go, python };

// JSON Schema

const FORMATS: Array<[string, RegExp]> = [
  ['date-time', /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/],
  ['date', /^\d{4}-\d{2}-\d{2}$/],
  ['uuid', /^[0-9a-f]{8}-[0-9a-f]{4}-[1-7][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i],
  ['uri', /^https?:\/\/\S+$/],
  ['email', /^[^\s@]+@[^\s@]+\.[^\s@.]{2,}$/],
];

export function stringFormat(value: string): string | null {
  return FORMATS.find(([, pattern]) => pattern.test(value))?.[0] ?? null;
}

const SCALAR_KINDS: readonly string[] = ['null', 'boolean', 'integer', 'number', 'string'] satisfies ScalarKind[];

type Schema = { [key: string]: unknown };

/** The schema of a type; `sample` is a value it was inferred from, for string formats. */
function schemaOf(type: InferredType, sample: Json | undefined): Schema {
  switch (type.kind) {
    case 'unknown':
      return {};
    case 'string': {
      const format = typeof sample === 'string' ? stringFormat(sample) : null;
      return format ? { type: 'string', format } : { type: 'string' };
    }
    case 'array':
      return { type: 'array', items: schemaOf(type.element, Array.isArray(sample) ? sample[0] : undefined) };
    case 'object': {
      const values = isJsonObject(sample) ? sample : {};
      // fromEntries keeps a "__proto__" key as a property of its own.
      const properties = Object.fromEntries(
        type.fields.map((f) => [f.key, schemaOf(f.type, Object.hasOwn(values, f.key) ? values[f.key] : undefined)]),
      );
      const required = type.fields.filter((f) => !f.optional).map((f) => f.key);
      return required.length > 0 ? { type: 'object', properties, required } : { type: 'object', properties };
    }
    case 'union':
      return type.members.every((m) => SCALAR_KINDS.includes(m.kind))
        ? { type: type.members.map((m) => m.kind) }
        : { anyOf: type.members.map((m) => schemaOf(m, sample)) };
    default:
      return { type: type.kind };
  }
}

function jsonSchema(sample: Json, root: string): string {
  const schema = {
    $schema: 'https://json-schema.org/draft/2020-12/schema',
    title: root,
    ...schemaOf(inferType(sample, root), sample),
  };
  return `${JSON.stringify(schema, null, 2)}\n`;
}
