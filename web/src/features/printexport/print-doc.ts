// The paged print document: lines broken into rows that fit the page, rows grouped into pages,
// each page with its header and footer bands, all in one HTML text for the print root.
import type { Pace } from './html';
import { lineNumberDeclarations, styleDeclarations } from './html';
import type { PrintLayout } from './layout';
import {
  cleanFontFamily,
  escapeHtml,
  Gather,
  padNumber,
  type PreparedDocument,
  type PreparedLine,
  type Run,
} from './model';
import { expandVariables, type Band, type PrintSettings, type VariableContext } from './settings';
import { columnWidth } from './text';

export interface PrintRow {
  /** The line number on a line's first row, else null. */
  number: number | null;
  runs: Run[];
}

interface Cell {
  text: string;
  width: number;
  style: number;
}

function pushRun(runs: Run[], text: string, style: number): void {
  const last = runs[runs.length - 1];
  if (last && last.style === style) last.text += text;
  else runs.push({ text, style });
}

function rowOf(cells: readonly Cell[], number: number | null): PrintRow {
  const runs: Run[] = [];
  for (const cell of cells) pushRun(runs, cell.text, cell.style);
  return { number, runs };
}

/**
 * Breaks a line into rows of at most `width` columns. A row that would overflow breaks after the
 * last blank in its second half, else before the character that does not fit.
 */
export function breakRows(line: PreparedLine, width: number): PrintRow[] {
  const rows: PrintRow[] = [];
  let row: Cell[] = [];
  let columns = 0;
  const emit = (cells: Cell[]) => rows.push(rowOf(cells, rows.length === 0 ? line.number : null));
  for (const run of line.runs) {
    for (const char of run.text) {
      const w = columnWidth(char.codePointAt(0)!);
      while (row.length > 0 && columns + w > width) {
        let cut = -1;
        for (let n = row.length - 1; n > 0 && 2 * n >= row.length; n--) {
          if (row[n]!.text === ' ') {
            cut = n;
            break;
          }
        }
        const carry = cut < 0 ? [] : row.slice(cut + 1);
        emit(cut < 0 ? row : row.slice(0, cut + 1));
        row = carry;
        columns = carry.reduce((sum, cell) => sum + cell.width, 0);
      }
      row.push({ text: char, width: w, style: run.style });
      columns += w;
    }
  }
  if (row.length > 0 || rows.length === 0) emit(row);
  return rows;
}

export interface PrintContext {
  title: string;
  path: string | null;
  date: Date;
  locale: string;
  /** The page's `--vl-font-ui`, when set. */
  bandFont?: string;
}

const mm = (n: number) => `${Math.round(n * 100) / 100}mm`;
const px = (n: number) => `${Math.round(n * 1000) / 1000}px`;

function styleSheet(doc: PreparedDocument, layout: PrintLayout, settings: PrintSettings, bandFont: string): string {
  const { pageWidth: w, pageHeight: h, margins: m } = layout;
  const rules = [
    'html, body { margin: 0; padding: 0; background: #ffffff; }',
    `.vlp-page { box-sizing: border-box; position: relative; overflow: hidden; background: #ffffff; width: ${mm(w)}; height: calc(${mm(h)} - 2px); padding: ${mm(m.top)} ${mm(m.right)} ${mm(m.bottom)} ${mm(m.left)}; break-after: page; page-break-after: always; print-color-adjust: exact; -webkit-print-color-adjust: exact; }`,
    '.vlp-page:last-child { break-after: auto; page-break-after: auto; }',
    `@media screen { .vlp-page { content-visibility: auto; contain-intrinsic-size: ${mm(w)} ${mm(h)}; } }`,
    `.vlp-band { display: flex; flex-direction: row; color: #000000; white-space: pre; overflow: hidden; font-family: ${bandFont}; }`,
    '.vlp-band > span { flex: 1 1 0; min-width: 0; overflow: hidden; text-overflow: ellipsis; }',
    '.vlp-m { text-align: center; }',
    '.vlp-r { text-align: right; }',
    '.vlp-header { margin-bottom: 8px; }',
    `.vlp-footer { position: absolute; left: ${mm(m.left)}; right: ${mm(m.right)}; bottom: ${mm(m.bottom)}; }`,
  ];
  const band = (name: 'header' | 'footer', spec: Band, height: number) => {
    if (height === 0) return;
    const inner = px(height - 8);
    const font = [`font-size: ${spec.fontSize}pt`];
    if (spec.bold) font.push('font-weight: bold');
    if (spec.italic) font.push('font-style: italic');
    rules.push(`.vlp-${name} { height: ${inner}; line-height: ${inner}; ${font.join('; ')}; }`);
  };
  band('header', settings.header, layout.headerHeight);
  band('footer', settings.footer, layout.footerHeight);
  rules.push(
    `.vlp-body { max-height: ${px(layout.bodyHeight)}; overflow: hidden; font-family: ${cleanFontFamily(doc.fontFamily)}; font-size: ${px(doc.fontSizePx)}; color: ${doc.baseFg}; background: ${doc.pageBg ?? '#ffffff'}; }`,
    `.vlp-row { height: ${px(layout.rowHeight)}; line-height: ${px(layout.rowHeight)}; white-space: pre; overflow: hidden; }`,
    `.vlp-body .ln { ${lineNumberDeclarations(doc)}; }`,
  );
  doc.styles.forEach((style, n) => {
    if (n === 0) return;
    const declarations = styleDeclarations(style, doc.baseFg);
    if (declarations) rules.push(`.vlp-body .s${n} { ${declarations}; }`);
  });
  return rules.join('\n');
}

function bandHtml(name: 'header' | 'footer', band: Band, ctx: VariableContext): string {
  const cell = (cls: string, text: string) =>
    `<span class="${cls}">${escapeHtml(expandVariables(text, ctx).replace(/\r\n|[\r\n]/g, ' '))}</span>`;
  return `<div class="vlp-band vlp-${name}">${cell('vlp-l', band.left)}${cell('vlp-m', band.middle)}${cell('vlp-r', band.right)}</div>`;
}

/** Called between steps; answers after yielding when a slice is used up, throws when cancelled. */
export interface PrintPace {
  rows: Pace;
  pages: Pace;
}

/** The whole print document. */
export async function printDocument(
  doc: PreparedDocument,
  layout: PrintLayout,
  settings: PrintSettings,
  ctx: PrintContext,
  pace?: PrintPace,
): Promise<string> {
  const rows: PrintRow[] = [];
  const total = doc.lines.length;
  for (let i = 0; i < total; i++) {
    if (pace && i % 256 === 0) await pace.rows(i, total);
    for (const row of breakRows(doc.lines[i]!, layout.charsPerRow)) rows.push(row);
  }
  if (pace) await pace.rows(total, total);

  const bandFont = ctx.bandFont?.trim() ? cleanFontFamily(ctx.bandFont) : 'system-ui, sans-serif';
  const out = new Gather();
  out.push('<!DOCTYPE html>\n<html>\n<head>\n<meta charset="UTF-8">\n');
  out.push(`<title>${escapeHtml(ctx.title)}</title>\n`);
  out.push(
    `<style data-vl-page>@page { size: ${mm(layout.pageWidth)} ${mm(layout.pageHeight)}; margin: 0; }</style>\n`,
  );
  out.push(`<style>\n${styleSheet(doc, layout, settings, bandFont)}\n</style>\n</head>\n<body>\n`);

  const pages = Math.max(1, Math.ceil(rows.length / layout.linesPerPage));
  const blanks = ' '.repeat(doc.numberWidth + 1);
  const variables = (page: number): VariableContext => ({
    path: ctx.path,
    title: ctx.title,
    page,
    date: ctx.date,
    locale: ctx.locale,
  });
  for (let page = 0; page < pages; page++) {
    if (pace && page % 4 === 0) await pace.pages(page, pages);
    out.push(`<div class="vlp-page" data-page="${page + 1}">`);
    if (layout.headerHeight > 0) out.push(bandHtml('header', settings.header, variables(page + 1)));
    out.push('<div class="vlp-body">');
    const end = Math.min(rows.length, (page + 1) * layout.linesPerPage);
    for (let r = page * layout.linesPerPage; r < end; r++) {
      const row = rows[r]!;
      out.push('<div class="vlp-row">');
      if (doc.lineNumbers) {
        out.push(
          `<span class="ln">${row.number === null ? blanks : `${padNumber(row.number, doc.numberWidth)} `}</span>`,
        );
      }
      for (const run of row.runs) {
        out.push(run.style === 0 ? escapeHtml(run.text) : `<span class="s${run.style}">${escapeHtml(run.text)}</span>`);
      }
      out.push('</div>');
    }
    out.push('</div>');
    if (layout.footerHeight > 0) out.push(bandHtml('footer', settings.footer, variables(page + 1)));
    out.push('</div>\n');
  }
  if (pace) await pace.pages(pages, pages);
  out.push('</body>\n</html>\n');
  return out.join();
}
