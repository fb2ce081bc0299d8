// Page geometry for printing and the print dialog's estimate: paper and margins in millimetres,
// rows and bands in CSS pixels (96 per inch).
import { PAPER_SIZES, type PrintSettings } from './settings';
import { columnsOf } from './text';

export const PX_PER_MM = 96 / 25.4;
/** Ranges longer than this get no page estimate. */
export const ESTIMATE_LIMIT = 2_097_152;

export interface Margins {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface PrintLayout {
  pageWidth: number;
  pageHeight: number;
  margins: Margins;
  rowHeight: number;
  headerHeight: number;
  footerHeight: number;
  bodyHeight: number;
  linesPerPage: number;
  charsPerRow: number;
}

export interface LayoutFont {
  /** Pixels. */
  size: number;
  lineHeight: number;
  /** Width of one character in pixels, measured; undefined to use the fallback. */
  charWidth?: number;
}

/** Margins below 0 become 0; a pair taking more than 80 % of its side shrinks in proportion to 80 %. */
export function fitMargins(margins: Margins, width: number, height: number): Margins {
  const m = {
    top: Math.max(0, margins.top),
    bottom: Math.max(0, margins.bottom),
    left: Math.max(0, margins.left),
    right: Math.max(0, margins.right),
  };
  const horizontal = m.left + m.right;
  if (horizontal > width * 0.8) {
    m.left = (m.left * width * 0.8) / horizontal;
    m.right = (m.right * width * 0.8) / horizontal;
  }
  const vertical = m.top + m.bottom;
  if (vertical > height * 0.8) {
    m.top = (m.top * height * 0.8) / vertical;
    m.bottom = (m.bottom * height * 0.8) / vertical;
  }
  return m;
}

/** A band exists when one of its texts is not blank. */
export function bandHeight(band: { left: string; middle: string; right: string; fontSize: number }): number {
  if (![band.left, band.middle, band.right].some((text) => text.trim() !== '')) return 0;
  return Math.ceil(Math.max(4, band.fontSize) * (96 / 72) * 1.25) + 8;
}

const clamp = (value: number, min: number, max: number, fallback: number) =>
  Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : fallback;

/** The width of one character of the font, measured on a canvas; undefined where there is none. */
export function measureCharWidth(family: string, sizePx: number): number | undefined {
  if (typeof document === 'undefined') return undefined;
  const context = document.createElement('canvas').getContext('2d');
  if (!context) return undefined;
  context.font = `${sizePx}px ${family}`;
  const width = context.measureText('MMMMMMMMMM').width / 10;
  return width > 0 ? width : undefined;
}

export function computeLayout(settings: PrintSettings, font: LayoutFont, numberWidth: number): PrintLayout {
  const paper = PAPER_SIZES[settings.paperSize];
  const landscape = settings.orientation === 'landscape';
  const pageWidth = landscape ? paper.height : paper.width;
  const pageHeight = landscape ? paper.width : paper.height;
  const margins = fitMargins(settings.margins, pageWidth, pageHeight);
  const size = Math.max(4, Number.isFinite(font.size) ? font.size : 13);
  const rowHeight = size * clamp(font.lineHeight, 0.8, 4, 1.45);
  const charWidth = Math.max(1, font.charWidth ?? size * 0.6);
  const headerHeight = bandHeight(settings.header);
  const footerHeight = bandHeight(settings.footer);
  const usable = (pageHeight - margins.top - margins.bottom) * PX_PER_MM - 4;
  const linesPerPage = Math.max(1, Math.floor((usable - headerHeight - footerHeight) / rowHeight));
  const printable = (pageWidth - margins.left - margins.right) * PX_PER_MM;
  const numberColumns = settings.lineNumbers ? numberWidth + 1 : 0;
  return {
    pageWidth,
    pageHeight,
    margins,
    rowHeight,
    headerHeight,
    footerHeight,
    bodyHeight: linesPerPage * rowHeight,
    linesPerPage,
    charsPerRow: Math.max(1, Math.floor(printable / charWidth) - numberColumns),
  };
}

/** Pages the lines of a range take (the caller leaves out ranges over `ESTIMATE_LIMIT` characters). */
export function estimatePages(lines: Iterable<string>, layout: PrintLayout, tabSize: number): number {
  let rows = 0;
  for (const line of lines) {
    let tabs = 0;
    for (let i = line.indexOf('\t'); i >= 0; i = line.indexOf('\t', i + 1)) tabs++;
    const columns = columnsOf(line) + tabs * (tabSize - 1);
    rows += Math.max(1, Math.ceil(columns / layout.charsPerRow));
  }
  return Math.max(1, Math.ceil(rows / layout.linesPerPage));
}
