// Custom line formats: a user's regular expression whose named groups fill the entry's fields.
import { LogInputError } from './errors';
import { dashRule, splitRequest, stripPort, type Entry } from './formats';
import { canonicalLevel, parseDurationUs } from './normalize';
import { asciiUpper, parseAny, trim } from './time';

export class LogPatternError extends LogInputError {}

export interface CustomPattern {
  readonly re: RegExp;
}

/** Rewrites «(?P<name>» to the page engine's «(?<name>». */
const rewriteNamedGroups = (p: string): string => p.replaceAll('(?P<', '(?<');

/** Characters the page engine takes after a backslash as themselves; in its Unicode mode any
 * other escaped punctuation is a syntax error. */
const SYNTAX_CHARACTERS = new Set('^$\\.*+?()[]{}|/');

/** The back end's engine takes any escaped ASCII punctuation as the character itself («\"»,
 * «\:», «\-»): each such escape the page engine would refuse becomes a hex escape, which means
 * the same character inside a class and out of it. */
function rewriteIdentityEscapes(p: string): string {
  let out = '';
  for (let i = 0; i < p.length; i++) {
    const c = p[i]!;
    if (c !== '\\' || i + 1 >= p.length) {
      out += c;
      continue;
    }
    const next = p[++i]!;
    const code = next.charCodeAt(0);
    const punctuation = code >= 0x20 && code < 0x7f && !/[0-9A-Za-z]/.test(next);
    out += punctuation && !SYNTAX_CHARACTERS.has(next) ? `\\x${code.toString(16).padStart(2, '0')}` : `\\${next}`;
  }
  return out;
}

export function compileCustom(pattern: string): CustomPattern {
  if (trim(pattern) === '') throw new LogPatternError('the custom format has no pattern');
  const source = rewriteIdentityEscapes(rewriteNamedGroups(pattern));
  let re: RegExp;
  try {
    re = new RegExp(source, 'u');
  } catch (e) {
    throw new LogPatternError(e instanceof Error ? e.message : String(e));
  }
  if (!/\(\?<[A-Za-z_]/.test(source)) throw new LogPatternError('the custom format has no named groups');
  return { re };
}

function unsignedNumber(s: string, max: bigint): number | undefined {
  const body = s.startsWith('+') ? s.slice(1) : s;
  if (!/^[0-9]+$/.test(body)) return undefined;
  const v = BigInt(body);
  return v > max ? undefined : Number(v);
}

export function parseCustom(pattern: CustomPattern, line: string): Entry | undefined {
  const m = pattern.re.exec(line);
  if (!m) return undefined;
  const groups = m.groups ?? {};
  // The first listed group that took part in the match is used, even when its text is rejected.
  const group = (...names: string[]): string | undefined => {
    for (const n of names) if (groups[n] !== undefined) return groups[n];
    return undefined;
  };
  const dashed = (...names: string[]): string | undefined => {
    const t = group(...names);
    return t === undefined ? undefined : dashRule(t);
  };
  const e: Entry = {};
  const time = dashed('time', 'timestamp');
  const when = time === undefined ? undefined : parseAny(time);
  if (when) e.timeMs = when.ms;
  const client = dashed('ip', 'client');
  if (client !== undefined) e.client = stripPort(client);
  const texts = [
    ['method', ['method']],
    ['path', ['path', 'url', 'uri']],
    ['referrer', ['referrer', 'referer']],
    ['userAgent', ['ua', 'agent', 'useragent']],
    ['router', ['router']],
    ['backend', ['backend', 'service', 'upstream']],
    ['message', ['msg', 'message']],
  ] as const;
  for (const [field, names] of texts) {
    const v = dashed(...names);
    if (v !== undefined) e[field] = v;
  }
  const status = dashed('status', 'code');
  const statusValue = status === undefined ? undefined : unsignedNumber(status, 0xffffn);
  if (statusValue !== undefined) e.status = statusValue;
  const bytes = dashed('bytes', 'size');
  const bytesValue = bytes === undefined ? undefined : unsignedNumber(bytes, 0xffffffffffffffffn);
  if (bytesValue !== undefined) e.bytes = bytesValue;
  const duration = dashed('duration', 'latency');
  const us = duration === undefined ? undefined : parseDurationUs(duration, 1000);
  if (us !== undefined) e.durationUs = us;
  const level = dashed('level', 'severity');
  if (level !== undefined) e.level = canonicalLevel(level) ?? asciiUpper(level);
  const request = dashed('request');
  const split = request === undefined ? undefined : splitRequest(request);
  if (split) {
    e.method ??= split[0];
    e.path ??= split[1];
  }
  return e;
}
