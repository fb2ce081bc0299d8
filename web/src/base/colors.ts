// Colour values in CSS notation: hex, rgb(), rgba(), hsl() and hsla() read into channels, and
// the conversions between RGB and HSL.
import { hexByte, hexChannels } from './hex-colour';

export type ColorFormat = 'hex3' | 'hex4' | 'hex6' | 'hex8' | 'rgb' | 'rgba' | 'hsl' | 'hsla';

export interface ColorMatch {
  raw: string;
  format: ColorFormat;
  r: number;
  g: number;
  b: number;
  a: number;
  hex6: string;
  css: string;
  from: number;
  to: number;
}

const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?$/i;

function parseNumber(text: string): number | null {
  return NUMBER.test(text) ? Number(text) : null;
}

function percent(text: string): number | null {
  if (!text.endsWith('%')) return null;
  const value = parseNumber(text.slice(0, -1));
  return value !== null && value >= 0 && value <= 100 ? value : null;
}

function parseAlpha(text: string): number | null {
  const pct = percent(text);
  if (pct !== null) return pct / 100;
  if (text.endsWith('%')) return null;
  const value = parseNumber(text);
  return value !== null && value >= 0 && value <= 1 ? value : null;
}

function channel(text: string): number | null {
  const pct = percent(text);
  if (pct !== null) return Math.round((pct * 255) / 100);
  if (text.endsWith('%')) return null;
  const value = parseNumber(text);
  return value !== null && value >= 0 && value <= 255 ? Math.round(value) : null;
}

function hue(text: string): number | null {
  const unit = /^(.*?)(deg|turn|rad)?$/i.exec(text)!;
  const value = parseNumber(unit[1]!);
  if (value === null) return null;
  const name = unit[2]?.toLowerCase();
  return name === 'turn' ? value * 360 : name === 'rad' ? (value * 180) / Math.PI : value;
}

export function hslToRgb(h: number, s: number, l: number): [number, number, number] {
  const hh = ((h % 360) + 360) % 360;
  const ss = s / 100;
  const ll = l / 100;
  const c = (1 - Math.abs(2 * ll - 1)) * ss;
  const x = c * (1 - Math.abs(((hh / 60) % 2) - 1));
  const m = ll - c / 2;
  const [r, g, b] =
    hh < 60
      ? [c, x, 0]
      : hh < 120
        ? [x, c, 0]
        : hh < 180
          ? [0, c, x]
          : hh < 240
            ? [0, x, c]
            : hh < 300
              ? [x, 0, c]
              : [c, 0, x];
  return [Math.round((r + m) * 255), Math.round((g + m) * 255), Math.round((b + m) * 255)];
}

export function rgbToHsl(r: number, g: number, b: number): [number, number, number] {
  const rr = r / 255;
  const gg = g / 255;
  const bb = b / 255;
  const max = Math.max(rr, gg, bb);
  const min = Math.min(rr, gg, bb);
  const l = (max + min) / 2;
  let h = 0;
  let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    h = max === rr ? (gg - bb) / d + (gg < bb ? 6 : 0) : max === gg ? (bb - rr) / d + 2 : (rr - gg) / d + 4;
    h *= 60;
  }
  return [Math.round(h) % 360, Math.round(s * 100), Math.round(l * 100)];
}

/** The parts between the parentheses and the alpha text, or null when the layout is wrong. */
function functionParts(inner: string): { parts: string[]; alpha: string | null } | null {
  if (inner.includes(',')) {
    const parts = inner.split(',').map((part) => part.trim());
    if (parts.length === 3) return { parts, alpha: null };
    if (parts.length === 4) return { parts: parts.slice(0, 3), alpha: parts[3]! };
    return null;
  }
  const slash = inner.split('/');
  if (slash.length > 2) return null;
  const parts = slash[0]!.trim().split(/\s+/);
  if (parts.length !== 3) return null;
  return { parts, alpha: slash.length === 2 ? slash[1]!.trim() : null };
}

export const hex2 = hexByte;

function finish(
  raw: string,
  format: ColorFormat,
  r: number,
  g: number,
  b: number,
  a: number,
  from: number,
): ColorMatch {
  const alpha = Math.round(a * 1000) / 1000;
  return {
    raw,
    format,
    r,
    g,
    b,
    a,
    hex6: `#${hex2(r)}${hex2(g)}${hex2(b)}`,
    css: `rgba(${r}, ${g}, ${b}, ${alpha})`,
    from,
    to: from + raw.length,
  };
}

/** The colour a literal stands for, or null when any part of it fails. */
export function parseColor(raw: string, from = 0): ColorMatch | null {
  if (raw.startsWith('#')) {
    const digits = raw.slice(1);
    const channels = hexChannels(digits);
    if (!channels) return null;
    const format = `hex${digits.length}` as ColorFormat;
    return finish(raw, format, channels.r, channels.g, channels.b, channels.a, from);
  }
  const call = /^(rgba?|hsla?)\((.*)\)$/is.exec(raw);
  if (!call) return null;
  const name = call[1]!.toLowerCase();
  const layout = functionParts(call[2]!);
  if (!layout) return null;
  let a = 1;
  if (layout.alpha !== null) {
    const alpha = parseAlpha(layout.alpha);
    if (alpha === null) return null;
    a = alpha;
  }
  const hasAlpha = layout.alpha !== null;
  if (name.startsWith('rgb')) {
    const values = layout.parts.map(channel);
    if (values.some((value) => value === null)) return null;
    const [r, g, b] = values as [number, number, number];
    return finish(raw, name === 'rgba' || hasAlpha ? 'rgba' : 'rgb', r, g, b, a, from);
  }
  const h = hue(layout.parts[0]!);
  const s = percent(layout.parts[1]!);
  const l = percent(layout.parts[2]!);
  if (h === null || s === null || l === null) return null;
  const [r, g, b] = hslToRgb(h, s, l);
  return finish(raw, name === 'hsla' || hasAlpha ? 'hsla' : 'hsl', r, g, b, a, from);
}

/** A whole text read as one colour, or null when it is not exactly one colour literal. */
export function parseCssColor(text: string): ColorMatch | null {
  return parseColor(text.trim());
}
