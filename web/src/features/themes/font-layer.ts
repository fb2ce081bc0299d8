// The editor font layer: family, size (with the zoom), line height and cursor blink, computed
// from the settings and the active theme's optional font, kept apart from the theme's values.
import type { Theme } from '../../services/points/themes';
import { sanitizeFontFamily } from '../../services/themes/colours';

export const MIN_ZOOM = -10;
export const MAX_ZOOM = 20;
const MIN_FONT = 4;
const MAX_FONT = 200;
const DEFAULT_FONT_SIZE = 13;
const DEFAULT_LINE_HEIGHT = 1.45;
const DEFAULT_BLINK = 1200;

/** The settings whose change recomputes the layer. */
export const FONT_SETTINGS = [
  'editor.fontFamily',
  'editor.fontSize',
  'editor.lineHeight',
  'editor.cursorBlinkRate',
  'view.zoom',
] as const;

/** A number as is, a non-blank numeric string converted, otherwise NaN. */
function asNumber(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return NaN;
}

const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

export function zoomSteps(value: unknown): number {
  const n = asNumber(value);
  return Number.isFinite(n) ? clamp(Math.round(n), MIN_ZOOM, MAX_ZOOM) : 0;
}

export function baseFontSize(value: unknown): number {
  const n = asNumber(value);
  return clamp(Number.isFinite(n) ? n : DEFAULT_FONT_SIZE, MIN_FONT, MAX_FONT);
}

/** The lowest zoom that keeps the font at 4 pixels or more. */
export function minZoom(size: unknown): number {
  return Math.max(MIN_ZOOM, Math.ceil(MIN_FONT - baseFontSize(size)));
}

export function effectiveZoom(size: unknown, zoom: unknown): number {
  return Math.max(minZoom(size), zoomSteps(zoom));
}

export function effectiveFontSize(size: unknown, zoom: unknown): number {
  return baseFontSize(size) + effectiveZoom(size, zoom);
}

export function zoomPercent(size: unknown, zoom: unknown): number {
  return Math.round((effectiveFontSize(size, zoom) / baseFontSize(size)) * 100);
}

/** The theme's font size when it is usable, else the settings' size. */
export function fontSizeOf(theme: Pick<Theme, 'font'> | null, setting: unknown): unknown {
  const size = theme?.font?.size;
  return typeof size === 'number' && Number.isFinite(size) && size >= MIN_FONT && size <= MAX_FONT ? size : setting;
}

/** The theme's family list (sanitised) before the settings' family; "monospace" when blank. */
export function fontFamilyOf(theme: Pick<Theme, 'font'> | null, setting: unknown): string {
  const own = typeof setting === 'string' ? setting.trim() : '';
  const themed = typeof theme?.font?.family === 'string' ? sanitizeFontFamily(theme.font.family) : '';
  const family = themed !== '' ? `${themed}, ${own === '' ? 'monospace' : own}` : own;
  return family === '' ? 'monospace' : family;
}

export type FontLayerValues = Record<
  '--vl-editor-font-family' | '--vl-editor-font-size' | '--vl-editor-line-height' | '--vl-editor-cursor-blink',
  string
>;

export function computeFontLayer(get: (key: string) => unknown, theme: Pick<Theme, 'font'> | null): FontLayerValues {
  const lineHeight = asNumber(get('editor.lineHeight'));
  const blink = asNumber(get('editor.cursorBlinkRate'));
  return {
    '--vl-editor-font-family': fontFamilyOf(theme, get('editor.fontFamily')),
    '--vl-editor-font-size': `${effectiveFontSize(fontSizeOf(theme, get('editor.fontSize')), get('view.zoom'))}px`,
    '--vl-editor-line-height': String(clamp(Number.isFinite(lineHeight) ? lineHeight : DEFAULT_LINE_HEIGHT, 0.8, 4)),
    '--vl-editor-cursor-blink': `${Math.max(0, Math.round(Number.isFinite(blink) ? blink : DEFAULT_BLINK))}ms`,
  };
}

/** Writes the values that differ onto the element; true when any did. */
export function writeFontLayer(root: HTMLElement, values: FontLayerValues): boolean {
  let changed = false;
  for (const [name, value] of Object.entries(values)) {
    if (root.style.getPropertyValue(name) === value) continue;
    root.style.setProperty(name, value);
    changed = true;
  }
  return changed;
}

/** Wheel deltas (in pixels) collected into zoom steps. */
export class WheelZoomAccumulator {
  private sum = 0;
  private last = -Infinity;

  /** Adds a vertical delta at time `now` (ms); answers the step to take: +1, −1 or 0. */
  add(deltaY: number, deltaMode: number, now: number): -1 | 0 | 1 {
    const pixels = deltaMode === 1 ? deltaY * 40 : deltaMode === 2 ? deltaY * 400 : deltaY;
    if (now - this.last > 300 || Math.sign(pixels) !== Math.sign(this.sum)) this.sum = 0;
    this.last = now;
    this.sum += pixels;
    if (Math.abs(this.sum) < 50) return 0;
    const step = this.sum < 0 ? 1 : -1;
    this.sum = 0;
    return step;
  }
}
