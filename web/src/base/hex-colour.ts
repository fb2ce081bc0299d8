// The "#" notations of a colour, shared by the colour chips and the theme engine.

/** The channels (0..255) and alpha (0..1) of 3, 4, 6 or 8 hexadecimal digits, or null. */
export function hexChannels(digits: string): { r: number; g: number; b: number; a: number } | null {
  if (!/^(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(digits)) return null;
  const pairs = digits.length <= 4 ? [...digits].map((d) => d + d) : digits.match(/../g)!;
  const [r, g, b] = pairs.slice(0, 3).map((pair) => parseInt(pair, 16)) as [number, number, number];
  const a = pairs.length === 4 ? parseInt(pairs[3]!, 16) / 255 : 1;
  return { r, g, b, a };
}

/** Two lower-case hexadecimal digits of a channel, rounded and clamped to 0..255. */
export function hexByte(value: number): string {
  return Math.min(255, Math.max(0, Math.round(value)))
    .toString(16)
    .padStart(2, '0');
}
