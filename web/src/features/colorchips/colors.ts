// Colour literals in text: finding, parsing and rewriting them in their own notation.

import { hex2, parseColor, rgbToHsl, type ColorMatch } from '../../base/colors';

export const MAX_SWATCH_LINE = 4096;

const COLOR_PATTERN =
  /(?<![A-Za-z0-9_-])#(?:[0-9a-fA-F]{8}|[0-9a-fA-F]{6}|[0-9a-fA-F]{4}|[0-9a-fA-F]{3})(?![A-Za-z0-9_-])|\b(?:rgba?|hsla?)\(\s*[^()]{3,60}\s*\)/g;

/** Every colour literal of one line; `offset` is the line's start in the document. */
export function findColors(line: string, offset = 0): ColorMatch[] {
  if (line.length > MAX_SWATCH_LINE) return [];
  const found: ColorMatch[] = [];
  COLOR_PATTERN.lastIndex = 0;
  for (const match of line.matchAll(COLOR_PATTERN)) {
    const color = parseColor(match[0], offset + match.index);
    if (color) found.push(color);
  }
  return found;
}

const round2 = (value: number) => String(Math.round(value * 100) / 100);

/** The chosen colour ("#rrggbb") written in the notation of the old literal. */
export function rewriteColor(old: ColorMatch, chosen: string): string {
  const r = parseInt(chosen.slice(1, 3), 16);
  const g = parseInt(chosen.slice(3, 5), 16);
  const b = parseInt(chosen.slice(5, 7), 16);
  switch (old.format) {
    case 'hex3':
    case 'hex6':
    case 'hex4':
    case 'hex8': {
      const upper = /[A-F]/.test(old.raw) && !/[a-f]/.test(old.raw);
      let text = `#${hex2(r)}${hex2(g)}${hex2(b)}`;
      if (old.format === 'hex4' || old.format === 'hex8') text += hex2(Math.round(old.a * 255));
      return upper ? text.toUpperCase() : text;
    }
    case 'rgb':
      return `rgb(${r}, ${g}, ${b})`;
    case 'rgba':
      return `rgba(${r}, ${g}, ${b}, ${round2(old.a)})`;
    case 'hsl':
    case 'hsla': {
      const [h, s, l] = rgbToHsl(r, g, b);
      return old.format === 'hsl' ? `hsl(${h}, ${s}%, ${l}%)` : `hsla(${h}, ${s}%, ${l}%, ${round2(old.a)})`;
    }
  }
}
