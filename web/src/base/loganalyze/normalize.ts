// Levels, durations, paths, bot markers and message templates of log lines.
import { asciiLower, isAlnum, isDigit, isHex, parseFloatText, trim, trimStart } from './time';

export const LEVELS = [
  'TRACE',
  'DEBUG',
  'INFO',
  'NOTICE',
  'WARN',
  'ERROR',
  'CRITICAL',
  'ALERT',
  'EMERGENCY',
  'FATAL',
] as const;
export type Level = (typeof LEVELS)[number];

const LEVEL_ALIASES: ReadonlyMap<string, Level> = new Map<string, Level>([
  ['trace', 'TRACE'],
  ['trc', 'TRACE'],
  ['finest', 'TRACE'],
  ['debug', 'DEBUG'],
  ['dbg', 'DEBUG'],
  ['fine', 'DEBUG'],
  ['finer', 'DEBUG'],
  ['info', 'INFO'],
  ['inf', 'INFO'],
  ['information', 'INFO'],
  ['informational', 'INFO'],
  ['notice', 'NOTICE'],
  ['warn', 'WARN'],
  ['wrn', 'WARN'],
  ['warning', 'WARN'],
  ['error', 'ERROR'],
  ['err', 'ERROR'],
  ['eror', 'ERROR'],
  ['severe', 'ERROR'],
  ['critical', 'CRITICAL'],
  ['crit', 'CRITICAL'],
  ['alert', 'ALERT'],
  ['emergency', 'EMERGENCY'],
  ['emerg', 'EMERGENCY'],
  ['fatal', 'FATAL'],
  ['ftl', 'FATAL'],
  ['panic', 'FATAL'],
]);

export function canonicalLevel(text: string): Level | undefined {
  if (text.length === 0 || text.length > 13) return undefined;
  return LEVEL_ALIASES.get(asciiLower(text));
}

const UNIT_FACTORS: ReadonlyMap<string, number> = new Map([
  ['ns', 0.001],
  ['us', 1],
  ['\u00b5s', 1],
  ['\u03bcs', 1],
  ['ms', 1000],
  ['s', 1_000_000],
  ['sec', 1_000_000],
  ['m', 60_000_000],
  ['min', 60_000_000],
]);

/** Rounds half away from zero, like C's round. */
export const roundHalfAway = (v: number): number => Math.sign(v) * Math.round(Math.abs(v));

/** Microseconds of a duration text; `defaultFactor` is the microseconds in one bare unit. */
export function parseDurationUs(raw: string, defaultFactor: number): number | undefined {
  const s = trim(raw);
  const lead = /^[0-9.]*/.exec(s)![0];
  if (lead === '') return undefined;
  const number = parseFloatText(lead);
  if (number === undefined) return undefined;
  const unit = trimStart(s.slice(lead.length));
  const factor = unit === '' ? defaultFactor : UNIT_FACTORS.get(unit);
  if (factor === undefined) return undefined;
  const v = roundHalfAway(number * factor);
  return v >= 0 && v < 1e15 ? v : undefined;
}

export function stripQuery(path: string): string {
  const cut = path.search(/[?#]/);
  return cut < 0 ? path : path.slice(0, cut);
}

const BOT_MARKERS = [
  'bot',
  'crawl',
  'spider',
  'slurp',
  'curl/',
  'wget/',
  'python-requests',
  'python-urllib',
  'python/',
  'aiohttp',
  'httpx',
  'go-http-client',
  'java/',
  'okhttp',
  'libwww-perl',
  'httpclient',
  'scrapy',
  'headlesschrome',
  'phantomjs',
  'facebookexternalhit',
  'zgrab',
  'masscan',
  'nmap',
  'nikto',
  'sqlmap',
  'axios/',
  'node-fetch',
  'postmanruntime',
  'uptime',
  'monitoring',
];

export function isBot(userAgent: string): boolean {
  if (userAgent === '' || userAgent === '-') return false;
  const lowered = asciiLower(userAgent);
  return BOT_MARKERS.some((m) => lowered.includes(m));
}

const MAX_TEMPLATE_CHARS = 200;

const boundaryAfter = (s: string, at: number): boolean => at >= s.length || !isAlnum(s[at]);

function run(s: string, at: number, test: (c: string | undefined) => boolean, max = Infinity): number {
  let i = at;
  while (i < s.length && i - at < max && test(s[i])) i++;
  return i - at;
}

function uuidAt(s: string, at: number): number {
  let i = at;
  const groups = [8, 4, 4, 4, 12];
  for (let g = 0; g < groups.length; g++) {
    if (g > 0) {
      if (s[i] !== '-') return 0;
      i++;
    }
    for (let k = 0; k < groups[g]!; k++, i++) if (!isHex(s[i])) return 0;
  }
  return boundaryAfter(s, i) ? i - at : 0;
}

function ipv4At(s: string, at: number): number {
  let i = at;
  for (let g = 0; g < 4; g++) {
    if (g > 0) {
      if (s[i] !== '.') return 0;
      i++;
    }
    const n = run(s, i, isDigit, 3);
    if (n === 0) return 0;
    i += n;
  }
  const endsOk = (e: number) => e >= s.length || (s[e] !== '.' && !isAlnum(s[e]));
  if (s[i] === ':' && isDigit(s[i + 1])) {
    const p = i + 1 + run(s, i + 1, isDigit);
    if (endsOk(p)) return p - at;
  }
  return endsOk(i) ? i - at : 0;
}

function longHexAt(s: string, at: number): number {
  const n = run(s, at, isHex);
  if (n < 8 || !boundaryAfter(s, at + n)) return 0;
  const piece = s.slice(at, at + n);
  return /[0-9]/.test(piece) && /[a-fA-F]/.test(piece) ? n : 0;
}

/** The message with numbers, addresses and ids replaced, so that similar messages group. */
export function normalizeMessage(s: string): string {
  let out = '';
  let chars = 0;
  let pendingSpace = false;
  const full = () => chars >= MAX_TEMPLATE_CHARS;
  const startItem = () => {
    if (pendingSpace && out !== '' && !full()) {
      out += ' ';
      chars++;
    }
    pendingSpace = false;
  };
  const ascii = (t: string) => {
    startItem();
    const piece = t.slice(0, MAX_TEMPLATE_CHARS - chars);
    out += piece;
    chars += piece.length;
  };
  let i = 0;
  while (i < s.length && !full()) {
    const c = s[i]!;
    if (c === ' ' || c === '\t' || c === '\n' || c === '\f' || c === '\r') {
      pendingSpace = true;
      i++;
      continue;
    }
    if (isHex(c) && (i === 0 || !isAlnum(s[i - 1]))) {
      let n = uuidAt(s, i);
      if (n) {
        ascii('<uuid>');
        i += n;
        continue;
      }
      if (c === '0' && (s[i + 1] === 'x' || s[i + 1] === 'X') && isHex(s[i + 2])) {
        ascii('<hex>');
        i += 2 + run(s, i + 2, isHex);
        continue;
      }
      n = ipv4At(s, i);
      if (n) {
        ascii('<ip>');
        i += n;
        continue;
      }
      n = longHexAt(s, i);
      if (n) {
        ascii('<hex>');
        i += n;
        continue;
      }
    }
    if (isDigit(c)) {
      let e = i + run(s, i, isDigit);
      if (s[e] === '.' && isDigit(s[e + 1])) e += 1 + run(s, e + 1, isDigit);
      ascii('<n>');
      i = e;
      continue;
    }
    // One Unicode scalar value; a lone surrogate stands for a broken byte sequence.
    const cp = s.codePointAt(i)!;
    const step = cp > 0xffff ? 2 : 1;
    const lone = cp >= 0xd800 && cp <= 0xdfff;
    startItem();
    if (!full()) {
      out += lone ? '\ufffd' : s.slice(i, i + step);
      chars++;
    }
    i += step;
  }
  return out;
}
