// Printing: the dialog and the print job (prepare, lay out, write the pages, hand them to the host).
import { createElement } from 'react';
import type { EditorState } from '@codemirror/state';
import type { App } from '../../services/app';
import { computeLayout, ESTIMATE_LIMIT, estimatePages, measureCharWidth, type PrintLayout } from './layout';
import { COLOUR_MODES, type ColourMode } from './model';
import { PrintDialog, type PrintChoice, type PrintRange } from './PrintDialog';
import { PHASE_LINES } from './prepare';
import { printDocument } from './print-doc';
import { selectionSpan, type PrintExportService, type Target } from './service';
import { dateLocale, type PrintSettings } from './settings';
import { PREVIEWS } from '../../services/backend-domains';

const clamp = (value: unknown, lo: number, hi: number, fallback: number) =>
  typeof value === 'number' && Number.isFinite(value) ? Math.min(hi, Math.max(lo, value)) : fallback;

/** The characters a print range covers: whole lines, or the whole document. */
export function printSpan(state: EditorState, range: unknown): { from: number; to: number } {
  const whole = { from: 0, to: state.doc.length };
  if (range === 'selection') return selectionSpan(state) ?? whole;
  if (!range || typeof range !== 'object') return whole;
  const { from, to } = range as { from?: unknown; to?: unknown };
  if (typeof from !== 'number' || typeof to !== 'number' || !Number.isFinite(from) || !Number.isFinite(to))
    return whole;
  const lines = state.doc.lines;
  const line = (n: number) => Math.min(lines, Math.max(1, Math.trunc(n)));
  const [first, last] = from <= to ? [line(from), line(to)] : [line(to), line(from)];
  return { from: state.doc.line(first).from, to: state.doc.line(last).to };
}

function digits(n: number): number {
  return Math.max(1, String(Math.max(0, n)).length);
}

export class PrintJobs {
  constructor(
    private readonly app: App,
    private readonly service: PrintExportService,
  ) {}

  private font(target: Target) {
    const lang = target.doc.meta.languageId;
    const family = String(this.app.settings.get('editor.fontFamily', lang) || 'monospace');
    const size = clamp(this.app.settings.get('editor.fontSize', lang), 4, 200, 13);
    return {
      family,
      size,
      lineHeight: clamp(this.app.settings.get('editor.lineHeight', lang), 0.8, 4, 1.45),
      charWidth: measureCharWidth(family, Math.max(4, size)),
    };
  }

  private layoutFor(target: Target, settings: PrintSettings, span: { to: number }): PrintLayout {
    const lastLine = target.state.doc.lineAt(span.to).number;
    return computeLayout(settings, this.font(target), digits(lastLine));
  }

  private withChoice(settings: PrintSettings, choice: Partial<PrintChoice>): PrintSettings {
    return {
      ...settings,
      lineNumbers: choice.lineNumbers ?? settings.lineNumbers,
      colourMode: choice.colourMode ?? settings.colourMode,
      paperSize: choice.paperSize ?? settings.paperSize,
      orientation: choice.orientation ?? settings.orientation,
    };
  }

  /** Pages the dialog's choice would print; null for an invalid or very long range. */
  estimate(target: Target, choice: PrintChoice): number | null {
    const span = printSpan(target.state, choice.range);
    if (span.to - span.from > ESTIMATE_LIMIT) return null;
    const settings = this.withChoice(this.service.settings(target.doc), choice);
    const layout = this.layoutFor(target, settings, span);
    const doc = target.state.doc;
    const first = doc.lineAt(span.from).number;
    const last = doc.lineAt(span.to).number;
    return estimatePages(doc.iterLines(first, last + 1), layout, target.state.tabSize);
  }

  /** Prints a range of the active document with the stored settings and the given choices. */
  async print(range: PrintRange | unknown, choice: Partial<PrintChoice>): Promise<boolean> {
    const target = this.service.target();
    if (!target) return false;
    const { app, service } = this;
    const t = app.t;
    if (service.runner.busy) {
      app.notifications.warn(t('printexport:busy'));
      return false;
    }
    const settings = this.withChoice(service.settings(target.doc), choice);
    const span = printSpan(target.state, range);
    const bandFont =
      typeof document === 'undefined'
        ? undefined
        : getComputedStyle(document.documentElement).getPropertyValue('--vl-font-ui') || undefined;
    try {
      const done = await service.runner.run('print', span.to - span.from, async (ctx) => {
        const prepared = await service.prepare(target, span, settings, ctx);
        const layout = this.layoutFor(target, settings, span);
        // Rows take the first third of the writing phase, pages the rest.
        const rowsEnd = PHASE_LINES + (1 - PHASE_LINES) / 3;
        const step = (start: number, end: number) => async (n: number, total: number) => {
          ctx.progress(start + (end - start) * (total ? n / total : 1));
          await ctx.checkpoint();
        };
        const html = await printDocument(
          prepared,
          layout,
          settings,
          {
            title: target.title,
            path: target.doc.path ?? null,
            date: new Date(),
            locale: dateLocale(service.browserLanguage(), app.i18n.locale),
            bandFont,
          },
          { rows: step(PHASE_LINES, rowsEnd), pages: step(rowsEnd, 1) },
        );
        await app.service(PREVIEWS).print(html, { title: target.title });
        return true;
      });
      return done === true;
    } catch (error) {
      app.notifications.error(t('printexport:printFailed'), error instanceof Error ? error.message : String(error));
      return false;
    }
  }

  /** The print dialog, then printing; the dialog's options are stored for next time. */
  async printWithDialog(): Promise<boolean> {
    const target = this.service.target();
    if (!target) return false;
    const { app } = this;
    const settings = this.service.settings(target.doc);
    const span = selectionSpan(target.state);
    const doc = target.state.doc;
    const choice = await app.dialogs.show<PrintChoice | null>(
      (close) =>
        createElement(PrintDialog, {
          name: target.title,
          lineCount: doc.lines,
          selection: span ? { first: doc.lineAt(span.from).number, last: doc.lineAt(span.to).number } : null,
          initial: {
            lineNumbers: settings.lineNumbers,
            colourMode: settings.colourMode,
            paperSize: settings.paperSize,
            orientation: settings.orientation,
          },
          estimate: (c) => this.estimate(target, c),
          pageSetup: async () => {
            await app.commands.execute('settings.preferences', { category: 'print' });
          },
          close,
        }),
      null,
    );
    if (!choice) return false;
    app.settings.setMany({
      'print.lineNumbers': choice.lineNumbers,
      'print.colourMode': choice.colourMode,
      'print.paperSize': choice.paperSize,
      'print.orientation': choice.orientation,
    });
    return this.print(choice.range, choice);
  }
}

/** The arguments of "file.printNow": a range and the two options it may override. */
export function printNowChoice(args: unknown): { range: unknown; choice: Partial<PrintChoice> } {
  const a = args && typeof args === 'object' ? (args as Record<string, unknown>) : {};
  return {
    range: a.range,
    choice: {
      ...(typeof a.lineNumbers === 'boolean' ? { lineNumbers: a.lineNumbers } : {}),
      ...(COLOUR_MODES.includes(a.colourMode as ColourMode) ? { colourMode: a.colourMode as ColourMode } : {}),
    },
  };
}
