// The print-export service: runs exports and rich copies of the active document as jobs, one at
// a time. Printing builds on the same preparation and runner.
import type { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { BackendError } from '../../backend/errors';
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { directoryOf } from '../../services/documents/paths';
import { htmlDocument, htmlFragment, type Pace } from './html';
import { JobRunner, type JobContext } from './jobs';
import type { ColourMode, PreparedDocument } from './model';
import { PHASE_LINES, prepareDocument, type ColourSource } from './prepare';
import { domColourSource } from './probe';
import { rtfDocument } from './rtf';
import { readColourMode, readPrintSettings, settingsReader } from './settings';
import { CLIPBOARD, DOCUMENTS, WINDOW } from '../../services/backend-domains';

export interface OutputArgs {
  path?: string;
  selection?: boolean;
  lineNumbers?: boolean;
  colourMode?: ColourMode;
}

export type ExportFormat = 'html' | 'rtf';

/** The span from the smallest start to the largest end of the non-empty selection ranges. */
export function selectionSpan(state: EditorState): { from: number; to: number } | null {
  const ranges = state.selection.ranges.filter((r) => !r.empty);
  if (!ranges.length) return null;
  return { from: Math.min(...ranges.map((r) => r.from)), to: Math.max(...ranges.map((r) => r.to)) };
}

/** The range an export or copy covers: the selection when wanted and present, else the whole text. */
export function outputRange(
  state: EditorState,
  args: OutputArgs,
  exportSelection: boolean,
): { from: number; to: number } {
  const wanted = typeof args.selection === 'boolean' ? args.selection : exportSelection;
  return (wanted ? selectionSpan(state) : null) ?? { from: 0, to: state.doc.length };
}

const clamp = (v: unknown, lo: number, hi: number, fallback: number) =>
  typeof v === 'number' && Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : fallback;

/** Argument objects of the commands: anything else reads as no arguments. */
export function readArgs(args: unknown): OutputArgs {
  if (!args || typeof args !== 'object') return {};
  const a = args as Record<string, unknown>;
  return {
    ...(typeof a.path === 'string' && a.path ? { path: a.path } : {}),
    ...(typeof a.selection === 'boolean' ? { selection: a.selection } : {}),
    ...(typeof a.lineNumbers === 'boolean' ? { lineNumbers: a.lineNumbers } : {}),
    ...(typeof a.colourMode === 'string' ? { colourMode: readColourMode(a.colourMode) } : {}),
  };
}

export interface Target {
  doc: Document;
  view: EditorView | null;
  state: EditorState;
  title: string;
}

export class PrintExportService {
  readonly runner: JobRunner;

  constructor(private readonly app: App) {
    const t = app.t;
    this.runner = new JobRunner(app.notifications, () => ({
      busy: t('printexport:busy'),
      cancelled: t('printexport:cancelled'),
      cancel: t('printexport:cancel'),
      progress: (kind, percent) => t(`printexport:progress.${kind}`, { percent }),
    }));
  }

  browserLanguage(): string {
    return typeof navigator === 'undefined' ? 'en-US' : navigator.language || 'en-US';
  }

  settings(doc: Document) {
    return readPrintSettings(settingsReader(this.app.settings, doc.meta.languageId), {
      browser: this.browserLanguage(),
      ui: this.app.i18n.locale,
    });
  }

  target(): Target | null {
    const doc = this.app.docs.active();
    if (!doc || doc.paged) return null;
    const view = this.app.docs.activeView();
    return { doc, view, state: view?.state ?? doc.current.state, title: this.app.docs.title(doc) };
  }

  /** Prepares a range of the target on `ctx`; colours come from the target's editor unless given. */
  async prepare(
    target: Target,
    range: { from: number; to: number },
    choice: { lineNumbers: boolean; colourMode: ColourMode },
    ctx: JobContext,
    colours?: ColourSource,
  ): Promise<PreparedDocument> {
    const { settings } = this.app;
    const lang = target.doc.meta.languageId;
    const source = colours ?? domColourSource(target.view);
    try {
      return await prepareDocument(
        target.state,
        range,
        {
          mode: choice.colourMode,
          lineNumbers: choice.lineNumbers,
          tabSize: target.state.tabSize,
          fontFamily: String(settings.get('editor.fontFamily', lang) || 'monospace'),
          fontSizePx: clamp(settings.get('editor.fontSize', lang), 4, 200, 13),
          lineHeight: clamp(settings.get('editor.lineHeight', lang), 0.8, 4, 1.45),
          highlight: lang !== 'text' && target.doc.largeFile?.mode !== 'restricted',
        },
        source,
        ctx,
      );
    } finally {
      if (!colours) (source as { dispose?: () => void }).dispose?.();
    }
  }

  private choice(target: Target, args: OutputArgs) {
    const settings = this.settings(target.doc);
    return {
      range: outputRange(target.state, args, settings.exportSelection),
      lineNumbers: args.lineNumbers ?? settings.lineNumbers,
      colourMode: args.colourMode ?? settings.colourMode,
    };
  }

  /** Progress of the writing phase, from `start` to `end` of the whole job. */
  private pace(ctx: JobContext, start: number, end: number): Pace {
    return async (done, total) => {
      ctx.progress(start + (end - start) * (total ? done / total : 1));
      await ctx.checkpoint();
    };
  }

  async exportFile(format: ExportFormat, rawArgs: unknown): Promise<boolean> {
    const target = this.target();
    if (!target) return false;
    const { app } = this;
    const t = app.t;
    if (this.runner.busy) {
      app.notifications.warn(t('printexport:busy'));
      return false;
    }
    const args = readArgs(rawArgs);
    let path = args.path ?? null;
    if (!path) {
      const folder = (target.doc.path && directoryOf(target.doc.path)) ?? app.lastDirectory() ?? app.homeDir;
      path = await app.service(WINDOW).showSaveDialog({
        title: t(format === 'html' ? 'printexport:cmd.exportHtml' : 'printexport:cmd.exportRtf'),
        defaultPath: `${folder.replace(/\/+$/, '')}/${target.title}.${format}`,
        filters: [
          format === 'html'
            ? { name: t('printexport:filter.html'), extensions: ['html', 'htm'] }
            : { name: t('printexport:filter.rtf'), extensions: ['rtf'] },
        ],
      });
      if (!path) return false;
    }
    const choice = this.choice(target, args);
    const file = path;
    const written = await this.runner
      .run('export', choice.range.to - choice.range.from, async (ctx) => {
        const prepared = await this.prepare(target, choice.range, choice, ctx);
        const pace = this.pace(ctx, PHASE_LINES, 1);
        const text =
          format === 'html'
            ? await htmlDocument(prepared, target.title, pace)
            : await rtfDocument(prepared, app.os as 'linux', pace);
        const outcome = await app.service(DOCUMENTS).saveFile(file, text, {
          encoding: 'utf-8',
          bom: false,
          eol: 'lf',
          preserveEol: true,
          replaceUnmappable: false,
        });
        if (outcome.kind !== 'saved') throw new BackendError('unmappable', 'unmappable characters', file);
        return true;
      })
      .catch((error: unknown) => {
        app.docs.reportError(error, file);
        return false;
      });
    if (!written) return false;
    app.rememberDirectory(file);
    app.notifications.show({
      kind: 'success',
      message: t('printexport:exported', { name: file.slice(file.lastIndexOf('/') + 1) }),
      detail: file,
      timeout: 3000,
    });
    return true;
  }

  async copy(formats: { html: boolean; rtf: boolean }, rawArgs: unknown): Promise<boolean> {
    const target = this.target();
    if (!target) return false;
    const { app } = this;
    const t = app.t;
    const args = readArgs(rawArgs);
    const choice = this.choice(target, args);
    const size = choice.range.to - choice.range.from;
    let reply: { html: boolean; rtf: boolean } | undefined;
    try {
      reply = await this.runner.run('copy', size, async (ctx) => {
        const prepared = await this.prepare(target, choice.range, choice, ctx);
        const middle = formats.html && formats.rtf ? (PHASE_LINES + 1) / 2 : 1;
        const html = formats.html ? await htmlFragment(prepared, this.pace(ctx, PHASE_LINES, middle)) : undefined;
        const rtf = formats.rtf
          ? await rtfDocument(prepared, app.os as 'linux', this.pace(ctx, formats.html ? middle : PHASE_LINES, 1))
          : undefined;
        const text = target.state.sliceDoc(choice.range.from, choice.range.to);
        return app.service(CLIPBOARD).writeClipboardFormats({
          text,
          ...(html !== undefined ? { html } : {}),
          ...(rtf !== undefined ? { rtf } : {}),
        });
      });
    } catch (error) {
      app.notifications.error(t('printexport:copy.failed'), error instanceof Error ? error.message : String(error));
      return false;
    }
    if (!reply) return false;
    this.reportCopy(formats, reply.html === true, reply.rtf === true, rawArgs);
    return true;
  }

  private reportCopy(wanted: { html: boolean; rtf: boolean }, html: boolean, rtf: boolean, args: unknown): void {
    const { notifications } = this.app;
    const t = this.app.t;
    if (wanted.rtf && !rtf) {
      const message = wanted.html && html ? t('printexport:copy.htmlWithoutRtf') : t('printexport:copy.rtfRefused');
      notifications.warn(message, undefined, [
        { label: t('printexport:cmd.exportRtf'), run: () => void this.exportFile('rtf', args) },
      ]);
      return;
    }
    if (wanted.html && !html) {
      notifications.warn(t('printexport:copy.plainOnly'));
      return;
    }
    const key = wanted.html && wanted.rtf ? 'copiedAll' : wanted.html ? 'copiedHtml' : 'copiedRtf';
    notifications.show({ kind: 'success', message: t(`printexport:copy.${key}`), timeout: 2500 });
  }
}
