// JSON lines: one object per line, fields found by lists of candidate keys.
import { dashRule, stripPort, type Entry } from './formats';
import { canonicalLevel, parseDurationUs, roundHalfAway } from './normalize';
import { asciiLower, asciiUpper, epochMs, parseAny, parseFloatText, trim } from './time';

const KEYS = {
  time: ['time', 'timestamp', '@timestamp', 'ts', 'datetime', 'date', 'startutc', 'startlocal', 't'],
  client: [
    'clienthost',
    'client_ip',
    'clientip',
    'remote_addr',
    'remoteaddr',
    'remote_ip',
    'ip',
    'clientaddr',
    'client',
  ],
  method: ['requestmethod', 'method', 'request_method', 'http_method', 'http.method'],
  path: ['requestpath', 'path', 'request_uri', 'uri', 'url', 'request_path', 'http.url'],
  status: [
    'status',
    'downstreamstatus',
    'status_code',
    'statuscode',
    'response_status',
    'http_status',
    'http.status_code',
  ],
  bytes: ['downstreamcontentsize', 'bytes', 'body_bytes_sent', 'bytes_sent', 'size', 'response_size'],
  referrer: ['request_referer', 'referer', 'referrer', 'http_referer'],
  userAgent: ['request_user-agent', 'user_agent', 'useragent', 'http_user_agent', 'ua', 'agent'],
  router: ['routername', 'router'],
  backend: ['serviceurl', 'serviceaddr', 'backend', 'upstream', 'upstream_addr', 'service'],
  message: ['msg', 'message', 'log', 'text', 'error'],
  level: ['level', 'lvl', 'severity', 'loglevel', 'log.level', 'levelname'],
} as const;

const DURATION_KEYS: ReadonlyArray<readonly [string, number]> = [
  ['duration_ns', 0.001],
  ['duration_ms', 1000],
  ['latency_ms', 1000],
  ['elapsed_ms', 1000],
  ['response_time_ms', 1000],
  ['request_time', 1_000_000],
  ['duration_s', 1_000_000],
  ['response_time', 1_000_000],
  ['duration', 1000],
  ['latency', 1000],
  ['elapsed', 1000],
];

const LEVEL_NUMBERS: Record<number, string> = {
  10: 'TRACE',
  20: 'DEBUG',
  30: 'INFO',
  40: 'WARN',
  50: 'ERROR',
  60: 'FATAL',
};

/** A number as the back end's JSON writer prints it: integers as written, other values in the
 * shortest form that reads back, always with a fraction or an exponent. */
export function numberText(value: number, raw?: string): string {
  if (
    raw !== undefined
      ? !/[.eE]/.test(raw) && withinInt64(raw)
      : Number.isInteger(value) && Math.abs(value) < 2 ** 63 && !Object.is(value, -0)
  ) {
    return raw ?? String(value);
  }
  if (value === 0) return Object.is(value, -0) ? '-0.0' : '0.0';
  const [mantissa, exponent] = Math.abs(value).toExponential().split('e') as [string, string];
  const d = mantissa.replace('.', '');
  const n = d.length;
  const k = Number(exponent) + 1;
  const sign = value < 0 ? '-' : '';
  if (k - n >= 0 && k <= 16) return `${sign}${d}${'0'.repeat(k - n)}.0`;
  if (k > 0 && k <= 16) return `${sign}${d.slice(0, k)}.${d.slice(k)}`;
  if (k > -5 && k <= 0) return `${sign}0.${'0'.repeat(-k)}${d}`;
  return `${sign}${d[0]}${n > 1 ? `.${d.slice(1)}` : ''}e${k - 1}`;
}

function withinInt64(raw: string): boolean {
  const negative = raw.startsWith('-');
  const magnitude = BigInt(negative ? raw.slice(1) : raw);
  return negative ? magnitude !== 0n && magnitude <= 2n ** 63n : magnitude <= 2n ** 64n - 1n;
}

/** The back end reads values at most this deep (the root's own values are at depth 1) and
 * rejects a deeper line. */
const MAX_DEPTH = 128;

function withinDepth(value: unknown, depth: number): boolean {
  if (depth > MAX_DEPTH) return false;
  if (typeof value !== 'object' || value === null) return true;
  const inner = Array.isArray(value) ? value : Object.values(value);
  return inner.every((v) => withinDepth(v, depth + 1));
}

interface Reviver {
  (this: unknown, key: string, value: unknown, context?: { source?: string }): unknown;
}

/** Parses one object; number tokens are kept as written where the browser offers their source. */
function readObject(line: string): { obj: Record<string, unknown>; raw: Map<string, string> } | undefined {
  const sources = new Map<object, Map<string, string>>();
  const reviver: Reviver = function (key, value, context) {
    if (typeof value === 'number' && context?.source !== undefined && typeof this === 'object' && this !== null) {
      let perHolder = sources.get(this);
      if (!perHolder) sources.set(this, (perHolder = new Map()));
      perHolder.set(key, context.source);
    }
    return value;
  };
  let root: unknown;
  try {
    root = JSON.parse(line, reviver as (this: unknown, key: string, value: unknown) => unknown);
  } catch {
    return undefined;
  }
  if (typeof root !== 'object' || root === null || Array.isArray(root)) return undefined;
  if (!Object.values(root).every((v) => withinDepth(v, 1))) return undefined;
  return { obj: root as Record<string, unknown>, raw: sources.get(root) ?? new Map() };
}

class JsonObject {
  private readonly lowered = new Map<string, string[]>();
  constructor(
    readonly obj: Record<string, unknown>,
    private readonly raw: Map<string, string>,
  ) {
    for (const k of Object.keys(obj)) {
      const low = asciiLower(k);
      const list = this.lowered.get(low);
      if (list) list.push(k);
      else this.lowered.set(low, [k]);
    }
  }
  /** The smallest key (code-unit order) equal to the candidate ignoring ASCII case. */
  find(candidate: string): string | undefined {
    const list = this.lowered.get(candidate);
    if (!list) return undefined;
    return list.reduce((a, b) => (b < a ? b : a));
  }
  lookup(candidates: readonly string[]): { key: string; value: unknown } | undefined {
    for (const c of candidates) {
      const key = this.find(c);
      if (key !== undefined) return { key, value: this.obj[key] };
    }
    return undefined;
  }
  rawOf(key: string): string | undefined {
    return this.raw.get(key);
  }
}

function stringField(o: JsonObject, found: { key: string; value: unknown } | undefined): string | undefined {
  if (!found) return undefined;
  const v = found.value;
  if (typeof v === 'string') return dashRule(v);
  if (typeof v === 'number') return numberText(v, o.rawOf(found.key));
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  return undefined;
}

function numeric(v: unknown): number | undefined {
  if (typeof v === 'number') return v;
  if (typeof v === 'string') return parseFloatText(trim(v));
  return undefined;
}

function durationOf(o: JsonObject): number | undefined {
  if (Object.hasOwn(o.obj, 'Duration')) {
    const ns = numeric(o.obj['Duration']);
    if (ns !== undefined && Number.isFinite(ns)) {
      // Numbers are doubles here: a negative duration keeps its sign.
      const us = roundHalfAway(ns / 1000);
      if (us < 1e15) return us;
    }
  }
  for (const [key, factor] of DURATION_KEYS) {
    const k = o.find(key);
    if (k === undefined) continue;
    const v = o.obj[k];
    if (typeof v === 'string') {
      const us = parseDurationUs(v, factor);
      if (us !== undefined) return us;
    } else if (typeof v === 'number' && v >= 0) {
      const us = roundHalfAway(v * factor);
      if (us < 1e15) return us;
    }
  }
  return undefined;
}

function levelOf(v: unknown): string | undefined {
  if (typeof v === 'string') {
    if (v === '' || v === '-') return undefined;
    return (v.length > 1 ? canonicalLevel(v) : undefined) ?? asciiUpper(v);
  }
  if (typeof v === 'number' && Number.isFinite(v)) return LEVEL_NUMBERS[Math.trunc(v)];
  return undefined;
}

export function parseJson(rawLine: string): Entry | undefined {
  const line = trim(rawLine);
  if (!line.startsWith('{')) return undefined;
  const read = readObject(line);
  if (!read) return undefined;
  const o = new JsonObject(read.obj, read.raw);
  const e: Entry = {};
  const t = o.lookup(KEYS.time)?.value;
  if (typeof t === 'string') {
    const when = parseAny(t);
    if (when) e.timeMs = when.ms;
  } else if (typeof t === 'number') {
    const ms = epochMs(t);
    if (ms !== undefined) e.timeMs = ms;
  }
  const client = stringField(o, o.lookup(KEYS.client));
  if (client !== undefined) e.client = stripPort(client);
  for (const field of ['method', 'path', 'referrer', 'userAgent', 'router', 'backend', 'message'] as const) {
    const v = stringField(o, o.lookup(KEYS[field]));
    if (v !== undefined) e[field] = v;
  }
  const status = numeric(o.lookup(KEYS.status)?.value);
  if (status !== undefined && status >= 100 && status < 1000) e.status = Math.trunc(status);
  const bytes = numeric(o.lookup(KEYS.bytes)?.value);
  if (bytes !== undefined && bytes >= 0) e.bytes = Math.trunc(bytes);
  const duration = durationOf(o);
  if (duration !== undefined) e.durationUs = duration;
  const level = levelOf(o.lookup(KEYS.level)?.value);
  if (level !== undefined) e.level = level;
  return e;
}
