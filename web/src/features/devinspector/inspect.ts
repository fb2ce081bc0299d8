// What a pasted text is: a JSON Web Token, a Unix time or date, or a colour, read and decoded.
import { parseCssColor, rgbToHsl } from '../../base/colors';
import { decodeBase64Url } from './bytes';

export type JwtStatus = 'valid' | 'expired' | 'notYetValid' | 'noExp';

export interface JwtResult {
  header: Record<string, unknown>;
  payload: Record<string, unknown>;
  headerJson: string;
  payloadJson: string;
  signature: string;
  alg?: string;
  expMs?: number;
  iatMs?: number;
  nbfMs?: number;
  status: JwtStatus;
}

function jsonObject(part: string): Record<string, unknown> | null {
  const text = decodeBase64Url(part);
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

/** A claim in seconds as milliseconds; none unless it is a finite number. */
function claimMs(payload: Record<string, unknown>, name: string): number | undefined {
  const value = payload[name];
  return typeof value === 'number' && Number.isFinite(value) ? value * 1000 : undefined;
}

/** The token's parts and status at `now`; the signature is not checked. */
export function parseJwt(input: string, now: number): JwtResult | null {
  const token = input.trim().replace(/^bearer\s*/i, '');
  const parts = token.split('.');
  if (parts.length !== 3 || !parts[0] || !parts[1]) return null;
  const header = jsonObject(parts[0]);
  const payload = header && jsonObject(parts[1]);
  if (!header || !payload) return null;
  const expMs = claimMs(payload, 'exp');
  const iatMs = claimMs(payload, 'iat');
  const nbfMs = claimMs(payload, 'nbf');
  const status: JwtStatus =
    nbfMs !== undefined && nbfMs > now
      ? 'notYetValid'
      : expMs !== undefined
        ? now >= expMs
          ? 'expired'
          : 'valid'
        : 'noExp';
  return {
    header,
    payload,
    headerJson: JSON.stringify(header, null, 2),
    payloadJson: JSON.stringify(payload, null, 2),
    signature: parts[2]!,
    alg: typeof header.alg === 'string' ? header.alg : undefined,
    expMs,
    iatMs,
    nbfMs,
    status,
  };
}

export type TimeUnit = 'seconds' | 'milliseconds' | 'microseconds' | 'iso';

export interface TimestampResult {
  ms: number;
  iso: string;
  local: string;
  unixSeconds: number;
  unixMs: number;
  unit: TimeUnit;
}

const ISO_DATE = /^(\d{4}-\d{2}-\d{2})(?:[T ](\d{2}:\d{2})(?::(\d{2})(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)?$/i;

function isoMs(text: string): number | null {
  const m = ISO_DATE.exec(text);
  if (!m) return null;
  const [, date, time, seconds, fraction, zone] = m;
  const [year, month, day] = date!.split('-').map(Number) as [number, number, number];
  // A day the month does not have is refused rather than rolled into the next month.
  if (month < 1 || month > 12 || day < 1 || day > new Date(Date.UTC(year, month, 0)).getUTCDate()) return null;
  if (!time) return Date.parse(date!);
  let offset = '';
  if (zone) offset = zone.toUpperCase() === 'Z' ? 'Z' : `${zone.slice(0, 3)}:${zone.slice(-2)}`;
  const ms = Date.parse(`${date}T${time}:${seconds ?? '00'}${fraction ?? ''}${offset}`);
  return Number.isNaN(ms) ? null : ms;
}

/** A Unix time in seconds, milliseconds or microseconds (by its digits) or an ISO date. */
export function parseTimestamp(input: string, locale?: string): TimestampResult | null {
  const text = input.trim();
  let ms: number | null;
  let unit: TimeUnit;
  const unix = /^-?(\d{9,16})$/.exec(text);
  if (unix) {
    const digits = unix[1]!.length;
    const value = Number(text);
    unit = digits >= 15 ? 'microseconds' : digits >= 12 ? 'milliseconds' : 'seconds';
    ms = unit === 'microseconds' ? Math.trunc(value / 1000) : unit === 'milliseconds' ? value : value * 1000;
  } else {
    ms = isoMs(text);
    unit = 'iso';
  }
  if (ms === null || !Number.isFinite(ms) || Math.abs(ms) > 8.64e15) return null;
  const date = new Date(ms);
  return {
    ms,
    iso: date.toISOString(),
    local: date.toLocaleString(locale),
    unixSeconds: Math.floor(ms / 1000),
    unixMs: ms,
    unit,
  };
}

export type ContrastGrade = 'AAA' | 'AA' | 'Fail';

export interface ContrastResult {
  ratio: number;
  grade: ContrastGrade;
}

export interface ColorResult {
  r: number;
  g: number;
  b: number;
  a: number;
  hex: string;
  rgb: string;
  hsl: string;
  /** The swatch's CSS colour. */
  css: string;
  vsWhite: ContrastResult;
  vsBlack: ContrastResult;
}

const round2 = (value: number) => Math.round(value * 100) / 100;

/** WCAG relative luminance of an sRGB colour. */
export function luminance(r: number, g: number, b: number): number {
  const linear = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

export function contrast(l1: number, l2: number): ContrastResult {
  const ratio = round2((Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05));
  return { ratio, grade: ratio >= 7 ? 'AAA' : ratio >= 4.5 ? 'AA' : 'Fail' };
}

export function parseColorCard(input: string): ColorResult | null {
  const color = parseCssColor(input.trim());
  if (!color) return null;
  const { r, g, b, a } = color;
  const [h, s, l] = rgbToHsl(r, g, b);
  const translucent = a < 1;
  const alpha = round2(a);
  const lum = luminance(r, g, b);
  return {
    r,
    g,
    b,
    a,
    hex: color.hex6,
    rgb: translucent ? `rgba(${r}, ${g}, ${b}, ${alpha})` : `rgb(${r}, ${g}, ${b})`,
    hsl: translucent ? `hsla(${h}, ${s}%, ${l}%, ${alpha})` : `hsl(${h}, ${s}%, ${l}%)`,
    css: color.css,
    vsWhite: contrast(lum, 1),
    vsBlack: contrast(lum, 0),
  };
}
