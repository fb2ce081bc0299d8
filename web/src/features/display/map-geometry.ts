// The document map's geometry: where the map's window onto the text lies and how a drag scrolls.

export const MAP_SCALE = 4;
export const MAP_SIZE_LIMIT = 4_194_304;

export interface MapGeometry {
  /** The scroll top, clamped. */
  scrollTop: number;
  maxScroll: number;
  boxTop: number;
  boxHeight: number;
  /** The map's own scroll: the height in map pixels above its top. */
  mapTop: number;
  /** Document pixels scrolled per pixel of pointer movement while dragging. */
  dragRatio: number;
}

/** From the scroll top S, scroll height H, client height C and map height M. */
export function mapGeometry(S: number, H: number, C: number, M: number = C): MapGeometry {
  const maxScroll = Math.max(0, H - C);
  const scrollTop = Math.min(Math.max(S, 0), maxScroll);
  const boxHeight = C / MAP_SCALE;
  const overflow = Math.max(0, H / MAP_SCALE - M);
  const mapTop = maxScroll > 0 ? (overflow * scrollTop) / maxScroll : 0;
  const room = M - boxHeight;
  const dragRatio = overflow > 0 && room > 0 ? maxScroll / room : MAP_SCALE;
  return { scrollTop, maxScroll, boxTop: scrollTop / MAP_SCALE - mapTop, boxHeight, mapTop, dragRatio };
}

/** The scroll top that centres the pressed map height y. */
export function scrollForPress(g: MapGeometry, y: number, C: number): number {
  return MAP_SCALE * (g.mapTop + y) - C / 2;
}

/** Wheel delta in pixels: line deltas by the line height (16 unmeasured), page deltas by the client height. */
export function wheelPixels(deltaY: number, deltaMode: number, lineHeight: number, C: number): number {
  if (deltaMode === 1) return deltaY * (lineHeight > 0 ? lineHeight : 16);
  if (deltaMode === 2) return deltaY * C;
  return deltaY;
}

/** Characters per map row, and per wrapped row when lines wrap (wrapWidth null otherwise). */
export function rowChars(
  mapWidth: number,
  zeroWidth: number,
  wrapWidth: number | null,
): { row: number; wrapped: number } {
  const row = Math.min(240, Math.ceil(mapWidth / zeroWidth));
  const wrapped =
    wrapWidth === null ? row : Math.min(row, Math.max(1, Math.floor(wrapWidth / (MAP_SCALE * zeroWidth))));
  return { row, wrapped };
}
