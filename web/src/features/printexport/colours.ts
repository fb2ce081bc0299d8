// Colours as the editor shows them, turned into opaque "#rrggbb" for the paper.
import { parseColor, type Rgba } from '../../services/themes/colours';
import { hexByte } from '../../base/hex-colour';

const hex = (c: { r: number; g: number; b: number }) => `#${hexByte(c.r)}${hexByte(c.g)}${hexByte(c.b)}`;

/** A CSS colour blended over an opaque backdrop; null when it does not parse or is fully transparent. */
export function opaqueColour(css: string | null | undefined, backdrop: string): string | null {
  if (!css) return null;
  const c = parseColor(css);
  if (!c || c.a === 0) return null;
  if (c.a >= 1) return hex(c);
  const under: Rgba = parseColor(backdrop) ?? { r: 255, g: 255, b: 255, a: 1 };
  const mix = (top: number, bottom: number) => Math.round(top * c.a + bottom * (1 - c.a));
  return hex({ r: mix(c.r, under.r), g: mix(c.g, under.g), b: mix(c.b, under.b) });
}

/**
 * The colour with its HSL lightness inverted, hue and saturation kept. Keeping the chroma, every
 * channel moves by the same amount: c' = c + 255 - max - min.
 */
export function invertLightness(colour: string): string {
  const c = parseColor(colour);
  if (!c) return colour;
  const shift = 255 - Math.max(c.r, c.g, c.b) - Math.min(c.r, c.g, c.b);
  const ch = (v: number) => Math.min(255, Math.max(0, Math.round(v + shift)));
  return hex({ r: ch(c.r), g: ch(c.g), b: ch(c.b) });
}

export function sameColour(a: string | null, b: string | null): boolean {
  return (a ?? '').toLowerCase() === (b ?? '').toLowerCase();
}
