// Log times: every stamp form the analyzer reads, turned into UTC milliseconds with a precision.
// Positions are UTF-16 offsets; every form is ASCII, so they match the back end's byte offsets.

export type Precision = 'day' | 'minute' | 'second' | 'millisecond';

/** Width of one unit of each precision, in milliseconds. */
export const PRECISION_MS: Record<Precision, number> = {
  day: 86_400_000,
  minute: 60_000,
  second: 1000,
  millisecond: 1,
};

export interface Stamp {
  ms: number;
  consumed: number;
  precision: Precision;
}
export interface Read {
  ms: number;
  consumed: number;
}
export interface Timed {
  ms: number;
  precision: Precision;
}

export const isDigit = (c: string | undefined): boolean => c !== undefined && c >= '0' && c <= '9';
export const isAlpha = (c: string | undefined): boolean =>
  c !== undefined && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
export const isAlnum = (c: string | undefined): boolean => isDigit(c) || isAlpha(c);
export const isHex = (c: string | undefined): boolean =>
  isDigit(c) || (c !== undefined && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
/** ASCII-only lower-casing: non-ASCII letters stay as they are. */
export const asciiLower = (s: string): string => s.replace(/[A-Z]+/g, (m) => m.toLowerCase());
export const asciiUpper = (s: string): string => s.replace(/[a-z]+/g, (m) => m.toUpperCase());
/** Trims Unicode white space (not U+FEFF, which String.trim would also drop). */
export const trim = (s: string): string => s.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, '');
export const trimStart = (s: string): string => s.replace(/^\p{White_Space}+/u, '');

function two(s: string, at: number): number | undefined {
  if (at + 2 > s.length || !isDigit(s[at]) || !isDigit(s[at + 1])) return undefined;
  return (s.charCodeAt(at) - 48) * 10 + (s.charCodeAt(at + 1) - 48);
}

function four(s: string, at: number): number | undefined {
  const hi = two(s, at);
  const lo = two(s, at + 2);
  return hi === undefined || lo === undefined ? undefined : hi * 100 + lo;
}

function daysFromCivil(year: number, m: number, d: number): number {
  const y = year - (m <= 2 ? 1 : 0);
  const era = Math.floor((y >= 0 ? y : y - 399) / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (m > 2 ? m - 3 : m + 9) + 2) / 5) + d - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];

export function monthAbbr(s: string, at: number): number | undefined {
  if (at + 3 > s.length) return undefined;
  const i = MONTHS.indexOf(asciiLower(s.slice(at, at + 3)));
  return i < 0 ? undefined : i + 1;
}

export function clock(s: string, at: number): { hour: number; minute: number; second: number } | undefined {
  if (at + 8 > s.length || s[at + 2] !== ':' || s[at + 5] !== ':') return undefined;
  const hour = two(s, at);
  const minute = two(s, at + 3);
  const second = two(s, at + 6);
  if (hour === undefined || minute === undefined || second === undefined) return undefined;
  return { hour, minute, second };
}

export function dayNumber(s: string, at: number): number | undefined {
  if (at + 2 > s.length) return undefined;
  if (s[at] === ' ' && isDigit(s[at + 1])) return s.charCodeAt(at + 1) - 48;
  return two(s, at);
}

export function fraction(s: string, at: number): { value: number; consumed: number } {
  if (at + 1 >= s.length || (s[at] !== '.' && s[at] !== ',') || !isDigit(s[at + 1])) {
    return { value: 0, consumed: 0 };
  }
  let i = at + 1;
  let ms = 0;
  let n = 0;
  while (i < s.length && isDigit(s[i])) {
    if (n < 3) {
      ms = ms * 10 + (s.charCodeAt(i) - 48);
      n++;
    }
    i++;
  }
  for (; n < 3; n++) ms *= 10;
  return { value: ms, consumed: i - at };
}

/** Zone offset in minutes east of UTC. */
export function zone(s: string, at: number): { value: number; consumed: number } | undefined {
  if (at >= s.length) return undefined;
  if (s[at] === 'Z' || s[at] === 'z') return { value: 0, consumed: 1 };
  if (s[at] !== '+' && s[at] !== '-') return undefined;
  const h = two(s, at + 1);
  if (h === undefined) return undefined;
  let m = 0;
  let len = 3;
  const colon = at + 3 < s.length && s[at + 3] === ':' ? two(s, at + 4) : undefined;
  const direct = two(s, at + 3);
  if (colon !== undefined) {
    m = colon;
    len = 6;
  } else if (direct !== undefined) {
    m = direct;
    len = 5;
  }
  if (h > 14 || m >= 60) return undefined;
  const offset = h * 60 + m;
  return { value: s[at] === '-' ? -offset : offset, consumed: len };
}

export function civilMs(
  year: number,
  month: number,
  day: number,
  hour: number,
  minute: number,
  second: number,
  millisecond: number,
): number | undefined {
  if (
    year < 1970 ||
    year > 2199 ||
    month < 1 ||
    month > 12 ||
    day < 1 ||
    day > 31 ||
    hour < 0 ||
    hour > 23 ||
    minute < 0 ||
    minute > 59 ||
    second < 0 ||
    second > 60 ||
    millisecond < 0 ||
    millisecond > 999
  ) {
    return undefined;
  }
  const days = daysFromCivil(year, month, 1) + day - 1;
  return days * 86_400_000 + hour * 3_600_000 + minute * 60_000 + second * 1000 + millisecond;
}

export function parseIso(s: string, dateOnlyAllowed: boolean): Stamp | undefined {
  if (s.length < 10) return undefined;
  const year = four(s, 0);
  const sep = s[4];
  if (year === undefined || (sep !== '-' && sep !== '/') || s[7] !== sep) return undefined;
  const month = two(s, 5);
  const day = two(s, 8);
  if (month === undefined || day === undefined) return undefined;
  const dateOnly = (): Stamp | undefined => {
    if (!dateOnlyAllowed) return undefined;
    const ms = civilMs(year, month, day, 0, 0, 0, 0);
    return ms === undefined ? undefined : { ms, consumed: 10, precision: 'day' };
  };
  if (s.length === 10) return dateOnly();
  const c = s[10];
  if ((c === ' ' || c === 'T' || c === 't') && s.length >= 14 && s[13] === ':') {
    const hour = two(s, 11);
    const minute = two(s, 14);
    if (hour === undefined || minute === undefined) return undefined;
    let at = 16;
    let second = 0;
    let precision: Precision = 'minute';
    if (at < s.length && s[at] === ':') {
      const sec = two(s, at + 1);
      if (sec === undefined) return undefined;
      second = sec;
      at += 3;
      precision = 'second';
    }
    const frac = fraction(s, at);
    if (frac.consumed) precision = 'millisecond';
    at += frac.consumed;
    let offset = 0;
    const z = zone(s, at);
    if (z) {
      offset = z.value;
      at += z.consumed;
    }
    const ms = civilMs(year, month, day, hour, minute, second, frac.value);
    if (ms === undefined) return undefined;
    return { ms: ms - offset * 60_000, consumed: at, precision };
  }
  if (isAlnum(c)) return undefined;
  return dateOnly();
}

export function parseClf(s: string): Read | undefined {
  if (s.length < 20 || s[2] !== '/' || s[6] !== '/' || s[11] !== ':') return undefined;
  const day = two(s, 0);
  const month = monthAbbr(s, 3);
  const year = four(s, 7);
  const clk = clock(s, 12);
  if (day === undefined || month === undefined || year === undefined || !clk) return undefined;
  let at = 20;
  const frac = fraction(s, at);
  at += frac.consumed;
  let offset = 0;
  if (at < s.length && s[at] === ' ') {
    const z = zone(s, at + 1);
    if (z) {
      offset = z.value;
      at += 1 + z.consumed;
    }
  }
  const ms = civilMs(year, month, day, clk.hour, clk.minute, clk.second, frac.value);
  return ms === undefined ? undefined : { ms: ms - offset * 60_000, consumed: at };
}

export function parseCtime(s: string): Read | undefined {
  if (
    s.length < 24 ||
    !isAlpha(s[0]) ||
    !isAlpha(s[1]) ||
    !isAlpha(s[2]) ||
    s[3] !== ' ' ||
    s[7] !== ' ' ||
    s[10] !== ' '
  ) {
    return undefined;
  }
  const month = monthAbbr(s, 4);
  const day = dayNumber(s, 8);
  const clk = clock(s, 11);
  if (month === undefined || day === undefined || !clk) return undefined;
  let at = 19;
  const frac = fraction(s, at);
  at += frac.consumed;
  if (at >= s.length || s[at] !== ' ') return undefined;
  const year = four(s, at + 1);
  if (year === undefined) return undefined;
  const ms = civilMs(year, month, day, clk.hour, clk.minute, clk.second, frac.value);
  return ms === undefined ? undefined : { ms, consumed: at + 5 };
}

export function parseSyslog(s: string, year: number): Read | undefined {
  if (s.length < 15 || s[3] !== ' ' || s[6] !== ' ') return undefined;
  const month = monthAbbr(s, 0);
  const day = dayNumber(s, 4);
  const clk = clock(s, 7);
  if (month === undefined || day === undefined || !clk) return undefined;
  const frac = fraction(s, 15);
  const ms = civilMs(year, month, day, clk.hour, clk.minute, clk.second, frac.value);
  return ms === undefined ? undefined : { ms, consumed: 15 + frac.consumed };
}

export function epochMs(n: number): number | undefined {
  if (!Number.isFinite(n) || !(n > 0)) return undefined;
  let ms: number;
  if (n >= 1e17) ms = n / 1e6;
  else if (n >= 1e14) ms = n / 1e3;
  else if (n >= 1e11) ms = n;
  else ms = n * 1000;
  ms = Math.floor(ms);
  return ms < 7_258_118_400_000 ? ms : undefined;
}

const FLOAT = /^[+-]?(?:inf|infinity|nan|(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)$/i;

/** A whole text read as a floating-point number (the forms strtod takes, no hex). */
export function parseFloatText(s: string): number | undefined {
  if (!FLOAT.test(s)) return undefined;
  const body = s.replace(/^[+-]/, '').toLowerCase();
  const negative = s.startsWith('-');
  let v: number;
  if (body === 'inf' || body === 'infinity') v = Infinity;
  else if (body === 'nan') v = NaN;
  else v = Number(body);
  return negative ? -v : v;
}

export function parseAny(raw: string): Timed | undefined {
  const s = trim(raw);
  if (s === '') return undefined;
  const iso = parseIso(s, true);
  if (iso && iso.consumed === s.length) return { ms: iso.ms, precision: iso.precision };
  const clf = parseClf(s);
  if (clf && clf.consumed === s.length) return { ms: clf.ms, precision: 'second' };
  const ct = parseCtime(s);
  if (ct && ct.consumed === s.length) return { ms: ct.ms, precision: 'second' };
  if (!/^[0-9.]+$/.test(s)) return undefined;
  const n = parseFloatText(s);
  if (n === undefined) return undefined;
  const ms = epochMs(n);
  return ms === undefined ? undefined : { ms, precision: 'millisecond' };
}

/** The current UTC year; the default year of syslog stamps without one. */
export function thisYear(now: number = Date.now()): number {
  return Math.max(1970, new Date(now).getUTCFullYear());
}
