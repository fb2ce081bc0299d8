// One type inferred from a JSON sample: array items and repeated objects are merged, so fields
// seen only sometimes come out optional and mixed values come out as unions.
import { elementName, typeName, unusedName } from './names';

/**
 * A whole number the sample writes with a fraction or an exponent ("1.0", "1e3"): a floating-point
 * number to the readers of the generated code, so it is typed as one. Written as the number.
 */
export class FractionNumber {
  constructor(readonly value: number) {}

  toJSON(): number {
    return this.value;
  }
}

export type Json = null | boolean | number | FractionNumber | string | Json[] | { [key: string]: Json };

export interface Field {
  key: string;
  type: InferredType;
  optional: boolean;
}

export interface ObjectType {
  kind: 'object';
  name: string;
  fields: Field[];
}

export type InferredType =
  | { kind: 'unknown' | 'null' | 'boolean' | 'integer' | 'number' | 'string' }
  | { kind: 'array'; element: InferredType }
  | ObjectType
  | { kind: 'union'; members: InferredType[] };

export type ScalarKind = 'null' | 'boolean' | 'integer' | 'number' | 'string';

const UNKNOWN: InferredType = { kind: 'unknown' };

export function isJsonObject(value: Json | undefined): value is { [key: string]: Json } {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && !(value instanceof FractionNumber);
}

/** The type of a value; `name` names it when it is an object, its items take the singular. */
export function inferType(value: Json, name: string): InferredType {
  if (value === null) return { kind: 'null' };
  if (typeof value === 'boolean') return { kind: 'boolean' };
  if (typeof value === 'number') return { kind: Number.isInteger(value) ? 'integer' : 'number' };
  if (typeof value === 'string') return { kind: 'string' };
  if (value instanceof FractionNumber) return { kind: 'number' };
  if (Array.isArray(value)) {
    const itemName = elementName(name);
    return {
      kind: 'array',
      element: value.reduce<InferredType>((t, item) => mergeTypes(t, inferType(item, itemName)), UNKNOWN),
    };
  }
  return {
    kind: 'object',
    name,
    fields: Object.entries(value).map(([key, member]) => ({
      key,
      type: inferType(member, Array.isArray(member) ? key : typeName(key, 'Nested')),
      optional: false,
    })),
  };
}

/** Integer and number count as one kind when types are merged. */
const kindClass = (type: InferredType) => (type.kind === 'integer' ? 'number' : type.kind);

export function mergeTypes(a: InferredType, b: InferredType): InferredType {
  if (a.kind === 'unknown') return b;
  if (b.kind === 'unknown') return a;
  if (a.kind === 'array' && b.kind === 'array') return { kind: 'array', element: mergeTypes(a.element, b.element) };
  if (a.kind === 'object' && b.kind === 'object') return mergeObjects(a, b);
  if (a.kind !== 'union' && b.kind !== 'union' && kindClass(a) === kindClass(b))
    return a.kind === b.kind ? a : { kind: 'number' };
  const members: InferredType[] = [];
  for (const member of [...membersOf(a), ...membersOf(b)]) {
    if (member.kind === 'unknown') continue;
    const at = members.findIndex((m) => kindClass(m) === kindClass(member));
    if (at < 0) members.push(member);
    else members[at] = mergeTypes(members[at]!, member);
  }
  return unionOf(members);
}

const membersOf = (type: InferredType) => (type.kind === 'union' ? type.members : [type]);

function unionOf(members: InferredType[]): InferredType {
  if (members.length === 0) return UNKNOWN;
  if (members.length === 1) return members[0]!;
  return { kind: 'union', members };
}

function mergeObjects(a: ObjectType, b: ObjectType): ObjectType {
  const fields = a.fields.map((field) => {
    const other = b.fields.find((f) => f.key === field.key);
    return other
      ? { key: field.key, type: mergeTypes(field.type, other.type), optional: field.optional || other.optional }
      : { ...field, optional: true };
  });
  for (const field of b.fields)
    if (!a.fields.some((f) => f.key === field.key)) fields.push({ ...field, optional: true });
  return { kind: 'object', name: a.name, fields };
}

/**
 * Makes object names unique over the whole result and apart from the `reserved` names of the
 * target language (a repeated name gets 2, 3, …; parents are named before their children, so a
 * root object keeps its name) and lists the objects children first.
 */
export function listObjects(
  root: InferredType,
  rootName: string,
  reserved: ReadonlySet<string> = new Set(),
): ObjectType[] {
  // A root that is not an object takes the root name as its alias, so no object may have it.
  const used = new Set<string>(reserved);
  if (root.kind !== 'object') used.add(rootName);
  const seen = new Set<ObjectType>();
  const name = (type: InferredType) => {
    if (type.kind === 'array') name(type.element);
    else if (type.kind === 'union') type.members.forEach(name);
    else if (type.kind === 'object' && !seen.has(type)) {
      seen.add(type);
      type.name = unusedName(type.name === '' ? 'Nested' : type.name, used);
      type.fields.forEach((field) => name(field.type));
    }
  };
  name(root);
  const listed: ObjectType[] = [];
  const list = (type: InferredType) => {
    if (type.kind === 'array') list(type.element);
    else if (type.kind === 'union') type.members.forEach(list);
    else if (type.kind === 'object' && !listed.includes(type)) {
      type.fields.forEach((field) => list(field.type));
      listed.push(type);
    }
  };
  list(root);
  return listed;
}

/** null alone is an unknown that may be null; a union with null is its other members, nullable. */
export function nullability(type: InferredType): { type: InferredType; nullable: boolean } {
  if (type.kind === 'null') return { type: UNKNOWN, nullable: true };
  if (type.kind === 'union' && type.members.some((m) => m.kind === 'null'))
    return { type: unionOf(type.members.filter((m) => m.kind !== 'null')), nullable: true };
  return { type, nullable: false };
}
