// The filter query language: «status>=500 path=/api/* -ua~bot OR level=error».
import { LogInputError } from './errors';
import type { Entry } from './formats';
import { isBot, normalizeMessage, parseDurationUs, stripQuery } from './normalize';
import { asciiLower, isAlnum, parseAny, parseFloatText, PRECISION_MS } from './time';

export type Field =
  | 'ip'
  | 'status'
  | 'method'
  | 'path'
  | 'url'
  | 'ua'
  | 'referrer'
  | 'router'
  | 'backend'
  | 'level'
  | 'message'
  | 'pattern'
  | 'size'
  | 'duration'
  | 'time'
  | 'line'
  | 'bot'
  | 'any';

export type Op = 'eq' | 'ne' | 'contains' | 'notContains' | 'gt' | 'ge' | 'lt' | 'le';

export type Value =
  | { kind: 'string'; text: string }
  | { kind: 'number'; value: number }
  | { kind: 'timeRange'; start: number; end: number }
  | { kind: 'statusClass'; digit: number }
  | { kind: 'bool'; value: boolean };

export interface Cond {
  field: Field;
  op: Op;
  values: Value[];
}

export type Term = { negated: boolean } & ({ word: string } | { cond: Cond });

export type QueryErrorCode =
  'unclosedQuote' | 'emptyValue' | 'badOperator' | 'badNumber' | 'badDuration' | 'badTime' | 'badBool';

export class QueryError extends LogInputError {
  constructor(
    readonly code: QueryErrorCode,
    readonly token: string,
  ) {
    super(`${code}: ${token}`);
  }
}

const FIELD_NAMES: ReadonlyMap<string, Field> = new Map<string, Field>([
  ['ip', 'ip'],
  ['client', 'ip'],
  ['status', 'status'],
  ['code', 'status'],
  ['method', 'method'],
  ['path', 'path'],
  ['url', 'url'],
  ['uri', 'url'],
  ['target', 'url'],
  ['ua', 'ua'],
  ['agent', 'ua'],
  ['useragent', 'ua'],
  ['user_agent', 'ua'],
  ['ref', 'referrer'],
  ['referer', 'referrer'],
  ['referrer', 'referrer'],
  ['router', 'router'],
  ['backend', 'backend'],
  ['service', 'backend'],
  ['lvl', 'level'],
  ['level', 'level'],
  ['severity', 'level'],
  ['msg', 'message'],
  ['message', 'message'],
  ['pattern', 'pattern'],
  ['size', 'size'],
  ['bytes', 'size'],
  ['dur', 'duration'],
  ['duration', 'duration'],
  ['latency', 'duration'],
  ['time', 'time'],
  ['date', 'time'],
  ['line', 'line'],
  ['bot', 'bot'],
  ['any', 'any'],
  ['text', 'any'],
]);

export const fieldFromName = (name: string): Field | undefined => FIELD_NAMES.get(asciiLower(name));

// Two-character operators first, so «>=» is not read as «>».
const OPS: ReadonlyArray<readonly [string, Op]> = [
  ['>=', 'ge'],
  ['<=', 'le'],
  ['!=', 'ne'],
  ['!~', 'notContains'],
  ['==', 'eq'],
  [':', 'eq'],
  ['<', 'lt'],
  ['=', 'eq'],
  ['>', 'gt'],
  ['~', 'contains'],
];

const NUMBER_FIELDS: ReadonlySet<Field> = new Set<Field>(['status', 'size', 'duration', 'time', 'line']);
const LIST_FIELDS: ReadonlySet<Field> = new Set<Field>(['ip', 'status', 'method', 'level']);
const isComparing = (op: Op) => op === 'gt' || op === 'ge' || op === 'lt' || op === 'le';
const withoutQuotes = (s: string) => s.replaceAll('"', '');
const WHITE_SPACE = /\p{White_Space}/u;

/** Cuts a query into its tokens, quotes kept; an unclosed quote throws QueryError. */
export function tokenize(q: string): string[] {
  const tokens: string[] = [];
  let current = '';
  let inQuotes = false;
  for (let i = 0; i < q.length; i++) {
    const c = q[i]!;
    if (!inQuotes) {
      if (WHITE_SPACE.test(c)) {
        if (current !== '') tokens.push(current);
        current = '';
        continue;
      }
      if (c === '"') inQuotes = true;
      current += c;
      continue;
    }
    if (c === '\\') {
      if (i + 1 >= q.length) {
        current += c;
        break;
      }
      const next = q[i + 1]!;
      current += next === '"' || next === '\\' ? next : c + next;
      i++;
      continue;
    }
    if (c === '"') inQuotes = false;
    current += c;
  }
  if (inQuotes) throw new QueryError('unclosedQuote', current);
  if (current !== '') tokens.push(current);
  return tokens;
}

function readPiece(field: Field, op: Op, raw: string, token: string): Value {
  const piece = asciiLower(raw);
  switch (field) {
    case 'status':
      if (/^[0-9]xx$/.test(piece)) {
        if (op !== 'eq' && op !== 'ne') throw new QueryError('badOperator', token);
        return { kind: 'statusClass', digit: piece.charCodeAt(0) - 48 };
      }
      return readNumber(piece, token);
    case 'size':
    case 'line':
      return readNumber(piece, token);
    case 'duration': {
      const us = parseDurationUs(piece, 1000);
      if (us === undefined) throw new QueryError('badDuration', token);
      return { kind: 'number', value: us / 1000 };
    }
    case 'time': {
      const when = parseAny(piece);
      if (!when) throw new QueryError('badTime', token);
      return { kind: 'timeRange', start: when.ms, end: when.ms + PRECISION_MS[when.precision] };
    }
    case 'bot':
      if (piece === '1' || piece === 'yes' || piece === 'true') return { kind: 'bool', value: true };
      if (piece === '0' || piece === 'no' || piece === 'false') return { kind: 'bool', value: false };
      throw new QueryError('badBool', token);
    default:
      return { kind: 'string', text: piece };
  }
}

function readNumber(piece: string, token: string): Value {
  const n = parseFloatText(piece);
  if (n === undefined) throw new QueryError('badNumber', token);
  return { kind: 'number', value: n };
}

export interface TokenParts {
  negated: boolean;
  /** The token without its negation mark. */
  body: string;
  /** Set when the token is a condition: its field, the operator as written and the text after it. */
  cond?: { field: Field; op: string; kind: Op; rest: string };
}

/** Reads a token's negation mark and, when it is a condition, its field and operator. */
export function splitToken(token: string): TokenParts {
  let body = token;
  let negated = false;
  if (body.length > 1 && (body[0] === '!' || body[0] === '-') && body[1] !== '=') {
    negated = true;
    body = body.slice(1);
  }
  let nameLen = 0;
  while (nameLen < body.length && (isAlnum(body[nameLen]) || body[nameLen] === '_')) nameLen++;
  const field = nameLen ? fieldFromName(body.slice(0, nameLen)) : undefined;
  const after = body.slice(nameLen);
  const op = field ? OPS.find(([t]) => after.startsWith(t)) : undefined;
  if (!field || !op) return { negated, body };
  return { negated, body, cond: { field, op: op[0], kind: op[1], rest: after.slice(op[0].length) } };
}

/** A compiled query: groups joined by OR, the terms of a group joined by AND. */
export class Query {
  private constructor(readonly groups: Term[][]) {}

  /** Compiles a query; a bad one throws QueryError with its code and the offending token. */
  static parse(text: string): Query {
    const groups: Term[][] = [[]];
    for (const token of tokenize(text)) {
      if (token === 'OR' || token === '||') {
        groups.push([]);
        continue;
      }
      const group = groups[groups.length - 1]!;
      const parts = splitToken(token);
      const { negated, body } = parts;
      if (!parts.cond) {
        const word = asciiLower(withoutQuotes(body));
        if (word !== '') group.push({ negated, word });
        continue;
      }
      const { field, kind } = parts.cond;
      const value = withoutQuotes(parts.cond.rest);
      if (value === '') throw new QueryError('emptyValue', token);
      if (isComparing(kind) && !NUMBER_FIELDS.has(field)) throw new QueryError('badOperator', token);
      if ((kind === 'contains' || kind === 'notContains') && (NUMBER_FIELDS.has(field) || field === 'bot')) {
        throw new QueryError('badOperator', token);
      }
      let pieces = [value];
      if (LIST_FIELDS.has(field) && (kind === 'eq' || kind === 'ne')) {
        pieces = value.split(',').filter((p) => p !== '');
        if (pieces.length === 0) throw new QueryError('emptyValue', token);
      }
      group.push({ negated, cond: { field, op: kind, values: pieces.map((p) => readPiece(field, kind, p, token)) } });
    }
    return new Query(groups.filter((g) => g.length > 0));
  }

  /** Whether a line (its number, text and parsed entry, if any) passes the query. */
  matches(lineNumber: number, line: string, entry: Entry | undefined): boolean {
    if (this.groups.length === 0) return true;
    let lowered: string | undefined;
    const lowerLine = () => (lowered ??= asciiLower(line));
    return this.groups.some((group) =>
      group.every((term) =>
        'word' in term
          ? lowerLine().includes(term.word) !== term.negated
          : condMatches(term.cond, term.negated, lineNumber, lowerLine, entry),
      ),
    );
  }
}

/** «*» wildcards anchored at both ends; without «*» the texts must be equal. */
export function wildcard(pattern: string, text: string): boolean {
  const first = pattern.indexOf('*');
  if (first < 0) return pattern === text;
  const last = pattern.lastIndexOf('*');
  const head = pattern.slice(0, first);
  const tail = pattern.slice(last + 1);
  if (head.length + tail.length > text.length || !text.startsWith(head) || !text.endsWith(tail)) return false;
  const middle = text.slice(head.length, text.length - tail.length);
  let at = 0;
  for (const part of pattern.slice(first + 1, last > first ? last : first + 1).split('*')) {
    if (part === '') continue;
    const found = middle.indexOf(part, at);
    if (found < 0) return false;
    at = found + part.length;
  }
  return true;
}

function numberEquals(v: Value, x: number): boolean {
  if (v.kind === 'number') return x === v.value;
  if (v.kind === 'statusClass') return Math.floor(x / 100) === v.digit;
  if (v.kind === 'timeRange') return v.start <= x && x < v.end;
  return false;
}

function numberCompare(v: Value, op: Op, x: number): boolean {
  const bound = v.kind === 'number' ? v.value : v.kind === 'timeRange' ? v.start : undefined;
  if (bound === undefined) return false;
  if (op === 'gt') return x > bound;
  if (op === 'ge') return x >= bound;
  if (op === 'lt') return x < bound;
  if (op === 'le') return x <= bound;
  return false;
}

function numberOf(field: Field, lineNumber: number, e: Entry | undefined): number | undefined {
  if (field === 'line') return lineNumber;
  if (!e) return undefined;
  if (field === 'status') return e.status;
  if (field === 'size') return e.bytes;
  if (field === 'duration') return e.durationUs === undefined ? undefined : e.durationUs / 1000;
  if (field === 'time') return e.timeMs;
  return undefined;
}

function textOf(field: Field, e: Entry | undefined): string | undefined {
  if (!e) return undefined;
  switch (field) {
    case 'ip':
      return e.client;
    case 'method':
      return e.method;
    case 'path':
      return e.path === undefined ? undefined : stripQuery(e.path);
    case 'url':
      return e.path;
    case 'ua':
      return e.userAgent;
    case 'referrer':
      return e.referrer;
    case 'router':
      return e.router;
    case 'backend':
      return e.backend;
    case 'level':
      return e.level;
    case 'message':
      return e.message;
    case 'pattern':
      return e.message === undefined ? undefined : normalizeMessage(e.message);
    default:
      return undefined;
  }
}

function condMatches(
  c: Cond,
  negated: boolean,
  lineNumber: number,
  lowerLine: () => string,
  e: Entry | undefined,
): boolean {
  let raw: boolean;
  if (NUMBER_FIELDS.has(c.field)) {
    const x = numberOf(c.field, lineNumber, e);
    if (x === undefined) return negated;
    raw =
      c.op === 'ne'
        ? !c.values.some((v) => numberEquals(v, x))
        : c.values.some((v) => (c.op === 'eq' ? numberEquals(v, x) : numberCompare(v, c.op, x)));
    return raw !== negated;
  }
  if (c.field === 'bot') {
    if (e?.userAgent === undefined) return negated;
    const bot = isBot(e.userAgent);
    raw = c.values.some((v) => v.kind === 'bool' && v.value === bot);
    if (c.op === 'ne') raw = !raw;
    return raw !== negated;
  }
  let hay: string;
  if (c.field === 'any') {
    hay = lowerLine();
  } else {
    const t = textOf(c.field, e);
    if (t === undefined) return negated;
    hay = asciiLower(t);
  }
  const contains = c.op === 'contains' || c.op === 'notContains';
  raw = c.values.some((v) => v.kind === 'string' && (contains ? hay.includes(v.text) : wildcard(v.text, hay)));
  if (c.op === 'ne' || c.op === 'notContains') raw = !raw;
  return raw !== negated;
}
