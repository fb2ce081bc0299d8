// The theme engine's colour arithmetic: reading and writing colours, mixing, and WCAG contrast.
import { hexByte, hexChannels } from '../../base/hex-colour';

export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?$/i;

function component(text: string): number | null {
  if (text.endsWith('%')) {
    const body = text.slice(0, -1);
    return NUMBER.test(body) ? (Number(body) * 255) / 100 : null;
  }
  return NUMBER.test(text) ? Number(text) : null;
}

function alphaOf(text: string): number | null {
  if (text.endsWith('%')) {
    const body = text.slice(0, -1);
    return NUMBER.test(body) ? Number(body) / 100 : null;
  }
  return NUMBER.test(text) ? Number(text) : null;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** "transparent", "#" with 3, 4, 6 or 8 hex digits, or rgb()/rgba() with three channels and an optional alpha. */
export function parseColor(text: string): Rgba | null {
  if (typeof text !== 'string') return null;
  const value = text.trim();
  if (value.toLowerCase() === 'transparent') return { r: 0, g: 0, b: 0, a: 0 };
  if (value.startsWith('#')) return hexChannels(value.slice(1));
  const call = /^rgba?\(([^()]*)\)$/i.exec(value);
  if (!call) return null;
  const parts = call[1]!.split(/[\s,/]+/).filter(Boolean);
  if (parts.length < 3 || parts.length > 4) return null;
  const [r, g, b] = parts.slice(0, 3).map(component);
  if (r == null || g == null || b == null) return null;
  let a = 1;
  if (parts.length === 4) {
    const alpha = alphaOf(parts[3]!);
    if (alpha === null) return null;
    a = clamp(alpha, 0, 1);
  }
  return { r: clamp(r, 0, 255), g: clamp(g, 0, 255), b: clamp(b, 0, 255), a };
}

function writeHex(c: Rgba): string {
  const head = `#${hexByte(c.r)}${hexByte(c.g)}${hexByte(c.b)}`;
  const alpha = Math.round(clamp(c.a, 0, 1) * 255);
  return alpha === 255 ? head : head + hexByte(alpha);
}

/** The colour as "#rrggbb", or "#rrggbbaa" when translucent; null when it does not parse. */
export function toHex(text: string): string | null {
  const c = parseColor(text);
  return c ? writeHex(c) : null;
}

/** The channel-wise mix from a to b (alpha included), t clamped to 0..1. */
export function mixColors(a: string, b: string, t: number): string {
  const from = parseColor(a);
  const to = parseColor(b);
  if (!from || !to) throw new Error(`Cannot parse colours "${a}" / "${b}"`);
  const k = clamp(Number.isFinite(t) ? t : 0, 0, 1);
  const lerp = (x: number, y: number) => x + (y - x) * k;
  return writeHex({ r: lerp(from.r, to.r), g: lerp(from.g, to.g), b: lerp(from.b, to.b), a: lerp(from.a, to.a) });
}

/** The colour in the functional rgba() form with the given alpha. */
export function withAlpha(c: string, alpha: number): string {
  const colour = parseColor(c);
  if (!colour) throw new Error(`Cannot parse colour "${c}"`);
  const a = Math.round(clamp(Number.isFinite(alpha) ? alpha : 0, 0, 1) * 1000) / 1000;
  const ch = (v: number) => Math.round(clamp(v, 0, 255));
  return `rgba(${ch(colour.r)}, ${ch(colour.g)}, ${ch(colour.b)}, ${a})`;
}

function over(top: Rgba, below: Rgba): Rgba {
  const mix = (x: number, y: number) => x * top.a + y * (1 - top.a);
  return { r: mix(top.r, below.r), g: mix(top.g, below.g), b: mix(top.b, below.b), a: 1 };
}

function luminance(c: Rgba): number {
  const lin = (v: number) => {
    const x = v / 255;
    return x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

/** The WCAG 2 contrast ratio; a translucent background sits on the backdrop, a translucent text on that. */
export function contrastRatio(fg: string, bg: string, backdrop = '#ffffff'): number {
  const f = parseColor(fg);
  const b = parseColor(bg);
  const base = parseColor(backdrop);
  if (!f || !b) throw new Error(`Cannot parse colours "${fg}" / "${bg}"`);
  if (!base) throw new Error(`Cannot parse colour "${backdrop}"`);
  const ground = over(b, over(base, { r: 255, g: 255, b: 255, a: 1 }));
  const text = over(f, ground);
  const [hi, lo] = [luminance(text), luminance(ground)].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

export function isLight(c: string): boolean {
  return contrastRatio(c, '#000000') > contrastRatio(c, '#ffffff');
}

export function colorKind(c: string): 'light' | 'dark' {
  return isLight(c) ? 'light' : 'dark';
}

/** c when it reaches `min` against bg; else the first mix toward black or white by 1/20 steps that does. */
export function ensureContrast(c: string, bg: string, min: number): string {
  const own = toHex(c);
  if (own === null) throw new Error(`Cannot parse colour "${c}"`);
  if (contrastRatio(own, bg) >= min) return own;
  const target = isLight(bg) ? '#000000' : '#ffffff';
  for (let step = 1; step <= 20; step++) {
    const mixed = mixColors(own, target, step / 20);
    if (contrastRatio(mixed, bg) >= min) return mixed;
  }
  return target;
}

const GENERIC_FAMILIES = new Set([
  'serif',
  'sans-serif',
  'monospace',
  'cursive',
  'fantasy',
  'system-ui',
  'ui-monospace',
  'ui-serif',
  'ui-sans-serif',
  'ui-rounded',
  'math',
  'emoji',
  'fangsong',
]);

/** A font list safe to put in a CSS value: at most ten names, generic ones bare, others quoted. */
export function sanitizeFontFamily(list: string): string {
  return list
    .split(',')
    .map((name) =>
      name
        .trim()
        .replace(/["';{}<>()\\]/g, '')
        .trim(),
    )
    .filter((name) => name.length >= 1 && name.length <= 100)
    .slice(0, 10)
    .map((name) => (GENERIC_FAMILIES.has(name.toLowerCase()) ? name.toLowerCase() : `"${name}"`))
    .join(', ');
}
