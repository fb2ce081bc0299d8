// Line parsers of the log formats the analyzer knows: one line in, an optional Entry out.
import { canonicalLevel, parseDurationUs } from './normalize';
import { isAlnum, isDigit, parseClf, parseCtime, parseIso, parseSyslog, trim, trimStart } from './time';

export const LOG_FORMATS = [
  'auto',
  'traefik',
  'combined',
  'common',
  'apacheError',
  'nginxError',
  'json',
  'syslog',
  'app',
  'custom',
  'unknown',
] as const;
export type LogFormat = (typeof LOG_FORMATS)[number];

/** One parsed line; a parser sets only what its format carries. */
export interface Entry {
  timeMs?: number;
  bytes?: number;
  durationUs?: number;
  client?: string;
  method?: string;
  path?: string;
  referrer?: string;
  userAgent?: string;
  router?: string;
  backend?: string;
  level?: string;
  message?: string;
  status?: number;
}

export type ClfLayout = 'common' | 'combined' | 'traefik';

export const dashRule = (v: string): string | undefined => (v === '' || v === '-' ? undefined : v);

const skipSpaces = (s: string): string => {
  let i = 0;
  while (s[i] === ' ') i++;
  return s.slice(i);
};

const allDigits = (s: string): boolean => /^[0-9]+$/.test(s);

/** First word up to a space, and the rest after the spaces that follow it. */
export function token(s: string): [string, string] {
  const sp = s.indexOf(' ');
  return sp < 0 ? [s, ''] : [s.slice(0, sp), skipSpaces(s.slice(sp + 1))];
}

/** A double-quoted value kept raw (backslashes skip the next character), and the rest after it. */
export function quoted(s: string): [string, string] | undefined {
  if (s[0] !== '"') return undefined;
  for (let i = 1; i < s.length; i++) {
    if (s[i] === '\\') {
      i++;
      continue;
    }
    if (s[i] === '"') return [s.slice(1, i), s.slice(i + 1)];
  }
  return undefined;
}

/** Method and target of a request line. */
export function splitRequest(request: string): [string, string] | undefined {
  const pieces = request.split(' ').filter((p) => p !== '');
  if (pieces.length < 2) return undefined;
  const method = pieces[0]!;
  if (method.length > 16 || !/^[A-Z]+$/.test(method)) return undefined;
  return [method, pieces[1]!];
}

export function stripPort(a: string): string {
  if (a.startsWith('[')) {
    const close = a.indexOf(']', 1);
    return close < 0 ? a.slice(1) : a.slice(1, close);
  }
  const colon = a.lastIndexOf(':');
  if (colon > 0) {
    const host = a.slice(0, colon);
    if (host.includes('.') && !host.includes(':')) return host;
  }
  return a;
}

export function parseClfLine(line: string): { entry: Entry; layout: ClfLayout } | undefined {
  const [client, afterClient] = token(line);
  if (client === '') return undefined;
  const open = afterClient.indexOf('[');
  if (open < 0) return undefined;
  if (
    afterClient
      .slice(0, open)
      .split(' ')
      .filter((w) => w !== '').length > 2
  )
    return undefined;
  const close = afterClient.indexOf(']', open + 1);
  if (close < 0) return undefined;
  const stamp = afterClient.slice(open + 1, close);
  const when = parseClf(stamp);
  if (!when || when.consumed !== stamp.length) return undefined;
  const req = quoted(skipSpaces(afterClient.slice(close + 1)));
  if (!req) return undefined;
  const [sw, afterStatus] = token(skipSpaces(req[1]));
  if (sw.length !== 3 || !allDigits(sw)) return undefined;
  const [zw, afterSize] = token(afterStatus);
  if (zw === '' || (zw.length === 1 && !isDigit(zw) && zw !== '-') || (zw.length > 1 && !allDigits(zw))) {
    return undefined;
  }
  let size = 0;
  if (zw !== '-') {
    const big = BigInt(zw);
    size = big > 0xffffffffffffffffn ? 0 : Number(big);
  }
  const e: Entry = { timeMs: when.ms, client };
  const split = splitRequest(req[0]);
  if (split) [e.method, e.path] = split;
  else if (req[0] !== '' && req[0] !== '-') e.path = req[0];
  e.status = Number(sw);
  e.bytes = size;

  const referrer = quoted(afterSize);
  if (!referrer) return { entry: e, layout: 'common' };
  const agent = quoted(skipSpaces(referrer[1]));
  if (!agent) return { entry: e, layout: 'common' };
  setText(e, 'referrer', dashRule(referrer[0]));
  setText(e, 'userAgent', dashRule(agent[0]));

  const [count, afterCount] = token(skipSpaces(agent[1]));
  const combined = { entry: e, layout: 'combined' as const };
  if (!allDigits(count)) return combined;
  const router = quoted(afterCount);
  if (!router) return combined;
  const backend = quoted(skipSpaces(router[1]));
  if (!backend) return combined;
  const us = parseDurationUs(token(skipSpaces(backend[1]))[0], 1000);
  if (us === undefined) return combined;
  setText(e, 'router', dashRule(router[0]));
  setText(e, 'backend', dashRule(backend[0]));
  e.durationUs = us;
  return { entry: e, layout: 'traefik' };
}

type TextField = 'client' | 'method' | 'path' | 'referrer' | 'userAgent' | 'router' | 'backend' | 'level' | 'message';

/** Sets a text field only when there is a value, so absent fields stay absent keys. */
export function setText(e: Entry, field: TextField, value: string | undefined): void {
  if (value !== undefined) e[field] = value;
}

export function parseNginxError(line: string): Entry | undefined {
  if (line.length <= 4 || line[4] !== '/') return undefined;
  const when = parseIso(line, false);
  if (!when) return undefined;
  let rest = trimStart(line.slice(when.consumed));
  if (rest[0] !== '[') return undefined;
  const close = rest.indexOf(']', 1);
  if (close < 0) return undefined;
  const level = canonicalLevel(rest.slice(1, close));
  if (!level) return undefined;
  rest = trimStart(rest.slice(close + 1));
  const e: Entry = { timeMs: when.ms, level };
  const ids = token(rest);
  if (ids[0].endsWith(':') && ids[0].includes('#')) rest = ids[1];
  if (rest.startsWith('*')) {
    const conn = token(rest);
    if (conn[0].length > 1 && allDigits(conn[0].slice(1))) rest = conn[1];
  }
  const CLIENT = ', client: ';
  const at = rest.indexOf(CLIENT);
  if (at < 0) {
    e.message = rest;
    return e;
  }
  e.message = rest.slice(0, at);
  const after = rest.slice(at + CLIENT.length);
  const comma = after.indexOf(',');
  setText(e, 'client', dashRule(trim(comma < 0 ? after : after.slice(0, comma))));
  const REQUEST = 'request: ';
  const r = after.indexOf(REQUEST);
  if (r >= 0) {
    const req = quoted(after.slice(r + REQUEST.length));
    const split = req && splitRequest(req[0]);
    if (split) [e.method, e.path] = split;
  }
  return e;
}

const SEVERITY = ['EMERGENCY', 'ALERT', 'CRITICAL', 'ERROR', 'WARN', 'NOTICE', 'INFO', 'DEBUG'];

function elementEnd(s: string): number {
  let inQuotes = false;
  for (let i = 1; i < s.length; i++) {
    const c = s[i];
    if (c === '\\') i++;
    else if (c === '"') inQuotes = !inQuotes;
    else if (c === ']' && !inQuotes) return i;
  }
  return -1;
}

function levelFromMessage(m: string): string | undefined {
  const piece = m.split(/[ :\]]/).find((p) => p !== '' && p !== '[');
  return piece === undefined ? undefined : canonicalLevel(piece.replace(/^\[+/, ''));
}

export function parseSyslogLine(line: string, defaultYear: number): Entry | undefined {
  const e: Entry = {};
  let header = line;
  let priority = false;
  if (line.startsWith('<')) {
    const close = line.indexOf('>', 1);
    if (close < 0) return undefined;
    let num = line.slice(1, close);
    if (num.startsWith('+')) num = num.slice(1);
    if (!allDigits(num)) return undefined;
    const value = Number(num);
    if (!(value < 192)) return undefined;
    e.level = SEVERITY[value % 8]!;
    priority = true;
    header = line.slice(close + 1);
  }
  if (header.startsWith('1 ')) {
    const [stampWord, afterStamp] = token(header.slice(2));
    const when = parseIso(stampWord, false);
    if (!when || when.consumed !== stampWord.length) return undefined;
    e.timeMs = when.ms;
    let rest = afterStamp;
    for (let i = 0; i < 4; i++) rest = token(rest)[1];
    if (rest.startsWith('-')) {
      rest = trimStart(rest.slice(1));
    } else {
      while (rest.startsWith('[')) {
        const end = elementEnd(rest);
        if (end < 0) {
          rest = '';
          break;
        }
        rest = trimStart(rest.slice(end + 1));
      }
    }
    if (rest.startsWith('\ufeff')) rest = rest.slice(1);
    e.message = rest;
    return e;
  }
  const when = parseSyslog(header, defaultYear);
  if (!when) return undefined;
  e.timeMs = when.ms;
  let rest = token(trimStart(header.slice(when.consumed)))[1];
  const sep = rest.indexOf(': ');
  if (sep >= 0 && !rest.slice(0, sep).includes(' ')) rest = rest.slice(sep + 2);
  e.message = rest;
  if (!priority) setText(e, 'level', levelFromMessage(rest));
  return e;
}

export function parseApacheError(line: string): Entry | undefined {
  if (!line.startsWith('[')) return undefined;
  const close = line.indexOf(']', 1);
  if (close < 0) return undefined;
  const stamp = line.slice(1, close);
  const when = parseCtime(stamp);
  if (!when || when.consumed !== stamp.length) return undefined;
  let rest = trimStart(line.slice(close + 1));
  if (!rest.startsWith('[')) return undefined;
  const e: Entry = { timeMs: when.ms };
  let first = true;
  while (rest.startsWith('[')) {
    const end = rest.indexOf(']', 1);
    if (end < 0) {
      if (first) return undefined;
      break;
    }
    const group = rest.slice(1, end);
    if (first) {
      const level = canonicalLevel(group.slice(group.lastIndexOf(':') + 1));
      if (!level) return undefined;
      e.level = level;
      first = false;
    } else if (group.startsWith('client ')) {
      e.client = stripPort(trim(group.slice(7)));
    }
    rest = trimStart(rest.slice(end + 1));
  }
  e.message = rest;
  return e;
}

const utf8Length = (s: string): number => new TextEncoder().encode(s).length;

export function parseApp(line: string): Entry | undefined {
  const bracket = line.startsWith('[');
  const body = bracket ? line.slice(1) : line;
  const when = parseIso(body, false);
  if (!when) return undefined;
  let at = when.consumed;
  if (bracket) {
    if (body[at] !== ']') return undefined;
    at++;
  }
  const e: Entry = { timeMs: when.ms };
  for (let word = 0; word < 4 && e.level === undefined; word++) {
    while (at < body.length && !isAlnum(body[at])) at++;
    if (at >= body.length) return undefined;
    const start = at;
    while (at < body.length && (isAlnum(body[at]) || body[at] === '.' || body[at] === '_')) at++;
    const w = body.slice(start, at);
    setText(e, 'level', canonicalLevel(w.slice(w.lastIndexOf('.') + 1)));
  }
  if (e.level === undefined) return undefined;
  while (at < body.length && '\t -:|]'.includes(body[at]!)) at++;
  let rest = body.slice(at);
  if (rest.startsWith('[')) {
    const end = rest.indexOf(']', 1);
    if (end > 0) {
      const group = rest.slice(1, end);
      if (!group.includes(' ') && utf8Length(group) <= 63) rest = trimStart(rest.slice(end + 1));
    }
  }
  const dash = rest.indexOf(' - ');
  if (dash > 0 && /^[A-Za-z0-9$._]+$/.test(rest.slice(0, dash))) rest = rest.slice(dash + 3);
  e.message = rest;
  return e;
}
