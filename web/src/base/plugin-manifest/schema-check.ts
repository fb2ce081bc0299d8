// A small JSON-schema checker: just the keywords the plugin manifest's schema uses, with messages
// a plugin author can act on ("contributes.commands[2].id: must be a dotted command id ...").

export type SchemaType = 'string' | 'number' | 'integer' | 'boolean' | 'object' | 'array' | 'null';

export interface SchemaNode {
  $schema?: string;
  $id?: string;
  title?: string;
  description?: string;
  $ref?: string;
  definitions?: Record<string, SchemaNode>;
  $defs?: Record<string, SchemaNode>;
  type?: SchemaType | SchemaType[];
  const?: unknown;
  enum?: unknown[];
  /** Replaces the generic message of a failed const, enum, pattern or propertyNames check. */
  errorMessage?: string;
  minLength?: number;
  maxLength?: number;
  pattern?: string;
  minimum?: number;
  maximum?: number;
  minItems?: number;
  maxItems?: number;
  items?: SchemaNode;
  required?: string[];
  properties?: Record<string, SchemaNode>;
  propertyNames?: SchemaNode;
  additionalProperties?: boolean | SchemaNode;
  allOf?: SchemaNode[];
  anyOf?: SchemaNode[];
  oneOf?: SchemaNode[];
}

const TYPE_PHRASES: Record<SchemaType, string> = {
  string: 'a string',
  number: 'a number',
  integer: 'a whole number',
  boolean: 'true or false',
  object: 'an object',
  array: 'an array',
  null: 'null',
};

const REFERENCE = /^#\/(definitions|\$defs)\/(.+)$/;
const IDENTIFIER = /^[A-Za-z_$][A-Za-z0-9_$]*$/;

export const DEFAULT_MAX_ERRORS = 50;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function hasType(value: unknown, type: SchemaType): boolean {
  switch (type) {
    case 'string':
      return typeof value === 'string';
    case 'number':
      return typeof value === 'number';
    case 'integer':
      return Number.isInteger(value);
    case 'boolean':
      return typeof value === 'boolean';
    case 'object':
      return isObject(value);
    case 'array':
      return Array.isArray(value);
    case 'null':
      return value === null;
  }
}

function joinPhrases(phrases: string[]): string {
  return phrases.length < 2 ? (phrases[0] ?? '') : `${phrases.slice(0, -1).join(', ')} or ${phrases.at(-1)}`;
}

function codePoints(text: string): number {
  let count = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    // A high surrogate followed by a low one is one code point.
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const nextUnit = text.charCodeAt(i + 1);
      if (nextUnit >= 0xdc00 && nextUnit <= 0xdfff) i++;
    }
    count++;
  }
  return count;
}

// Schema values are plain JSON: a primitive compares directly, anything else by its JSON text.
function sameJson(a: unknown, b: unknown): boolean {
  if (typeof a !== 'object' || a === null || typeof b !== 'object' || b === null) return a === b;
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}

// Strings come out in double quotes.
function describeValue(value: unknown): string {
  return JSON.stringify(value) ?? String(value);
}

export function appendPath(path: string, name: string): string {
  if (IDENTIFIER.test(name)) return path === '' ? name : `${path}.${name}`;
  return `${path}[${JSON.stringify(name)}]`;
}

// Collects errors up to the limit; later ones are dropped.
class Findings {
  readonly messages: string[] = [];
  constructor(private readonly limit: number) {}

  add(path: string, message: string): void {
    this.keep(path === '' ? message : `${path}: ${message}`);
  }

  keep(formatted: string): void {
    if (this.messages.length < this.limit) this.messages.push(formatted);
  }

  get full(): boolean {
    return this.messages.length >= this.limit;
  }
}

/** Checks values against one root schema; each pattern is compiled once, on first use. */
export class SchemaChecker {
  private readonly patterns = new Map<string, RegExp>();

  constructor(
    private readonly root: SchemaNode,
    private readonly maxErrors = DEFAULT_MAX_ERRORS,
  ) {}

  /** The errors of `value`, each "<path>: <message>" (just the message at the root); empty when it passes. */
  check(value: unknown): string[] {
    const findings = new Findings(this.maxErrors);
    this.checkNode(value, this.root, '', findings);
    return findings.messages;
  }

  private resolve(reference: string): SchemaNode {
    const match = REFERENCE.exec(reference);
    const table = match ? (match[1] === 'definitions' ? this.root.definitions : this.root.$defs) : undefined;
    const target = match && table && Object.hasOwn(table, match[2]!) ? table[match[2]!] : undefined;
    if (!target) throw new Error(`unknown schema reference ${reference}`);
    return target;
  }

  private pattern(source: string): RegExp {
    let compiled = this.patterns.get(source);
    if (!compiled) {
      compiled = new RegExp(source, 'u');
      this.patterns.set(source, compiled);
    }
    return compiled;
  }

  private checkNode(value: unknown, node: SchemaNode, path: string, findings: Findings): void {
    if (findings.full) return;
    if (node.$ref !== undefined) this.checkNode(value, this.resolve(node.$ref), path, findings);
    if (node.type !== undefined) {
      const types = Array.isArray(node.type) ? node.type : [node.type];
      if (!types.some((type) => hasType(value, type))) {
        findings.add(path, `must be ${joinPhrases(types.map((type) => TYPE_PHRASES[type]))}`);
        return;
      }
    }
    if (node.const !== undefined && !sameJson(value, node.const)) {
      findings.add(path, node.errorMessage ?? `must be ${describeValue(node.const)}`);
    }
    if (node.enum !== undefined && !node.enum.some((entry) => sameJson(value, entry))) {
      findings.add(path, node.errorMessage ?? `must be one of ${node.enum.map(describeValue).join(', ')}`);
    }
    if (typeof value === 'string') this.checkString(value, node, path, findings);
    else if (typeof value === 'number') this.checkNumber(value, node, path, findings);
    else if (Array.isArray(value)) this.checkArray(value, node, path, findings);
    else if (isObject(value)) this.checkObject(value, node, path, findings);
    for (const part of node.allOf ?? []) this.checkNode(value, part, path, findings);
    if (node.anyOf !== undefined) this.checkAnyOf(value, node.anyOf, path, findings);
    if (node.oneOf !== undefined) this.checkOneOf(value, node.oneOf, path, findings);
  }

  private checkString(value: string, node: SchemaNode, path: string, findings: Findings): void {
    if (node.minLength !== undefined || node.maxLength !== undefined) {
      const length = codePoints(value);
      if (node.minLength !== undefined && length < node.minLength) {
        findings.add(
          path,
          node.minLength === 1 ? 'must not be empty' : `must be at least ${node.minLength} characters`,
        );
      }
      if (node.maxLength !== undefined && length > node.maxLength) {
        findings.add(path, `must be at most ${node.maxLength} characters`);
      }
    }
    if (node.pattern !== undefined && !this.pattern(node.pattern).test(value)) {
      findings.add(path, node.errorMessage ?? `must match ${node.pattern}`);
    }
  }

  private checkNumber(value: number, node: SchemaNode, path: string, findings: Findings): void {
    if (node.minimum !== undefined && value < node.minimum) findings.add(path, `must be at least ${node.minimum}`);
    if (node.maximum !== undefined && value > node.maximum) findings.add(path, `must be at most ${node.maximum}`);
  }

  private checkArray(value: unknown[], node: SchemaNode, path: string, findings: Findings): void {
    if (node.minItems !== undefined && value.length < node.minItems) {
      findings.add(path, `must have at least ${node.minItems} ${node.minItems === 1 ? 'item' : 'items'}`);
    }
    if (node.maxItems !== undefined && value.length > node.maxItems) {
      findings.add(path, `must have at most ${node.maxItems} items`);
      return;
    }
    if (node.items === undefined) return;
    for (let i = 0; i < value.length && !findings.full; i++) {
      this.checkNode(value[i], node.items, `${path}[${i}]`, findings);
    }
  }

  private checkObject(value: Record<string, unknown>, node: SchemaNode, path: string, findings: Findings): void {
    for (const name of node.required ?? []) {
      if (!Object.hasOwn(value, name)) findings.add(appendPath(path, name), 'is required');
    }
    for (const [name, property] of Object.entries(value)) {
      if (findings.full) return;
      const at = appendPath(path, name);
      if (node.propertyNames !== undefined) {
        const probe = new Findings(1);
        this.checkNode(name, node.propertyNames, '', probe);
        if (probe.messages.length > 0) {
          findings.add(at, node.propertyNames.errorMessage ?? `is not allowed (${probe.messages[0]})`);
          continue;
        }
      }
      const declared = node.properties && Object.hasOwn(node.properties, name) ? node.properties[name] : undefined;
      if (declared) this.checkNode(property, declared, at, findings);
      else if (node.additionalProperties === false) {
        if (!this.declaredElsewhere(node, name)) findings.add(at, 'is not an allowed property');
      } else if (typeof node.additionalProperties === 'object') {
        this.checkNode(property, node.additionalProperties, at, findings);
      }
    }
  }

  // A property that a schema of "allOf" or the "$ref" of the node declares is allowed there too.
  private declaredElsewhere(node: SchemaNode, name: string): boolean {
    const others = [...(node.allOf ?? []), ...(node.$ref !== undefined ? [this.resolve(node.$ref)] : [])];
    return others.some((other) => other.properties !== undefined && Object.hasOwn(other.properties, name));
  }

  private alternatives(value: unknown, schemas: SchemaNode[], path: string): string[][] {
    return schemas.map((schema) => {
      const trial = new Findings(this.maxErrors);
      this.checkNode(value, schema, path, trial);
      return trial.messages;
    });
  }

  private reportFewest(results: string[][], findings: Findings): void {
    const fewest = results.reduce((best, errors) => (errors.length < best.length ? errors : best));
    for (const message of fewest) findings.keep(message);
  }

  private checkAnyOf(value: unknown, schemas: SchemaNode[], path: string, findings: Findings): void {
    if (schemas.length === 0) return;
    const results = this.alternatives(value, schemas, path);
    if (!results.some((errors) => errors.length === 0)) this.reportFewest(results, findings);
  }

  private checkOneOf(value: unknown, schemas: SchemaNode[], path: string, findings: Findings): void {
    if (schemas.length === 0) return;
    const results = this.alternatives(value, schemas, path);
    const passing = results.filter((errors) => errors.length === 0).length;
    if (passing > 1) findings.add(path, 'matches more than one of the allowed forms');
    else if (passing === 0) this.reportFewest(results, findings);
  }
}
