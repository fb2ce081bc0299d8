// @vitest-environment jsdom
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerPrintExport } from '../../src/features/printexport/register';
import { JobRunner, PROGRESS_FROM } from '../../src/features/printexport/jobs';
import {
  dateLocale,
  expandVariables,
  paperForLanguage,
  readPrintSettings,
} from '../../src/features/printexport/settings';
import { NotificationService } from '../../src/services/ui/notifications';
import { openInView } from '../support/app-views';
import { mapStore } from '../support/memory-store';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
  vi.unstubAllGlobals();
});

async function setup(text: string, ranges: Array<[number, number]> = [[0, 0]]) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  registerPrintExport(app);
  app.context.set('hasDocument', () => app.docs.active() !== null);
  app.context.set('pagedDocument', () => false);
  const { view, doc, detach } = openInView(app, text);
  detachers.push(detach);
  view.dispatch({ selection: EditorSelection.create(ranges.map(([f, t]) => EditorSelection.range(f, t))) });
  const messages = () => app.notifications.items.get().map((n) => n.message);
  return { app, backend, view, doc, messages };
}

function stubClipboard(html: boolean) {
  const written: unknown[] = [];
  vi.stubGlobal('navigator', {
    ...navigator,
    clipboard: {
      writeText: async (text: string) => void written.push(text),
      ...(html ? { write: async (items: unknown[]) => void written.push(items) } : {}),
    },
  });
  if (html)
    vi.stubGlobal(
      'ClipboardItem',
      class {
        constructor(readonly parts: Record<string, Blob>) {}
      },
    );
  return written;
}

describe('rich copies', () => {
  it('sends the selection as text, HTML and RTF and reports what the clipboard took', async () => {
    stubClipboard(true);
    const { app, backend, messages } = await setup('alpha\nbeta é\ngamma', [
      [6, 12],
      [0, 2],
    ]);
    expect(await app.commands.execute('export.copyAll')).toBe(true);
    const sent = backend.clipboardWrites.at(-1)!;
    expect(sent.text).toBe('alpha\nbeta é');
    expect(sent.html).toContain('beta é');
    expect(sent.rtf).toMatch(/^\{\\rtf1/);
    expect(sent.rtf).toContain('beta \\u233?');
    expect(sent.rtf).not.toContain('gamma');
    // The preview's clipboard takes HTML but never RTF.
    expect(messages()).toContain(
      'Copied as HTML and plain text. RTF cannot be put on the clipboard here; you can export an RTF file instead.',
    );
  });

  it.each([
    ['export.copyHtml', true, 'Copied as HTML.'],
    ['export.copyHtml', false, 'The clipboard accepted only plain text.'],
    [
      'export.copyRtf',
      true,
      'RTF cannot be put on the clipboard here, so only the plain text was copied. You can export an RTF file instead.',
    ],
  ])('%s with HTML support %s says %j', async (command, html, message) => {
    stubClipboard(html);
    const { app, backend, messages } = await setup('one two');
    await app.commands.execute(command, { selection: false });
    expect(backend.clipboardWrites.at(-1)!.text).toBe('one two');
    expect(messages()).toContain(message);
  });

  it('reports a clipboard that refuses even the text', async () => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: undefined });
    const { app, messages } = await setup('x');
    expect(await app.commands.execute('export.copyHtml')).toBe(false);
    expect(messages()).toContain('Could not copy to the clipboard.');
  });
});

describe('exports to files', () => {
  it.each([
    ['export.html', '<!DOCTYPE html>\n'],
    ['export.rtf', '{\\rtf1\\ansi'],
  ])('%s writes UTF-8 with LF and says where', async (command, start) => {
    const { app, backend, messages } = await setup('a\r\nb\u2028');
    await backend.fs.createDir?.('/out');
    expect(await app.commands.execute(command, { path: '/out/main.c.x', lineNumbers: false })).toBe(true);
    const text = new TextDecoder().decode(backend.fs.files.get('/out/main.c.x')!.bytes);
    expect(text.startsWith(start)).toBe(true);
    expect(text).not.toContain('\r');
    expect(messages()).toContain('Exported to main.c.x');
  });
});

describe('jobs', () => {
  it('runs one job at a time, shows progress for large ranges and cancels', async () => {
    const notifications = new NotificationService();
    const runner = new JobRunner(notifications, () => ({
      busy: 'busy',
      cancelled: 'Cancelled.',
      cancel: 'Cancel',
      progress: (kind, percent) => `${kind} ${percent}%`,
    }));
    let release!: () => void;
    const first = runner.run('export', PROGRESS_FROM, async (ctx) => {
      ctx.progress(0.425);
      await new Promise<void>((ok) => (release = ok));
      await ctx.yieldNow();
      return 'done';
    });
    expect(await runner.run('copy', 1, async () => 'second')).toBeUndefined();
    const shown = notifications.items.get().map((n) => n.message);
    expect(shown).toEqual(['export 42%', 'busy']);
    notifications.items.get()[0]!.actions![0]!.run();
    release();
    expect(await first).toBeUndefined();
    expect(notifications.items.get().map((n) => n.message)).toEqual(['busy', 'Cancelled.']);
    expect(await runner.run('copy', 1, async () => 'again')).toBe('again');
  });
});

describe('print settings', () => {
  it.each([
    ['en-US', 'letter'],
    ['es_MX', 'letter'],
    ['fil-PH', 'letter'],
    ['en-GB', 'a4'],
    ['de', 'a4'],
    ['zh-Hans-US', 'letter'],
  ])('paper for %s is %s', (language, paper) => {
    expect(paperForLanguage(language)).toBe(paper);
  });

  it('clamps and falls back as it reads', () => {
    const values: Record<string, unknown> = {
      'print.lineNumbers': 'no',
      'print.colourMode': 'sepia',
      'print.marginTop': -3,
      'print.marginLeft': 500,
      'print.marginRight': '12',
      'print.paperSize': 'b5',
      'print.orientation': 'landscape',
      'print.headerFontSize': 100,
      'print.footerFontSize': 1,
      'print.headerBold': 'true',
      'print.footerItalic': true,
      'print.exportSelection': 0,
    };
    const s = readPrintSettings((key) => values[key], { browser: 'en-US', ui: 'en' });
    expect(s.lineNumbers).toBe(true);
    expect(s.colourMode).toBe('wysiwyg');
    expect(s.margins).toEqual({ top: 0, bottom: 15, left: 200, right: 15 });
    expect(s.paperSize).toBe('a4'); // by the UI language, which has no region
    expect(s.orientation).toBe('landscape');
    expect([s.header.fontSize, s.footer.fontSize, s.header.bold, s.footer.italic]).toEqual([72, 4, false, true]);
    expect(s.exportSelection).toBe(true);
  });

  it('replaces the six variables and keeps unknown ones', () => {
    const ctx = { path: null, title: 'new 1', page: 3, date: new Date(2026, 0, 2, 15, 4), locale: 'en-US' };
    expect(
      expandVariables('$(FILE_NAME)|$(FULL_CURRENT_PATH)|$(CURRENT_PRINTING_PAGE)|$(NOPE)|$(file_name)', ctx),
    ).toBe('new 1|new 1|3|$(NOPE)|$(file_name)');
    expect(expandVariables('$(SHORT_DATE) $(TIME)', ctx)).toBe('1/2/26 3:04 PM');
    expect(expandVariables('$(LONG_DATE)', ctx)).toBe('Friday, January 2, 2026');
  });

  it.each([
    ['en-GB', 'en', 'en-GB'],
    ['de-DE', 'en', 'en'],
    ['en', 'en', 'en'],
    ['en-US', 'xx-!!', 'en-US'],
  ])('dates for browser %s and UI %s use %s', (browser, ui, locale) => {
    expect(dateLocale(browser, ui)).toBe(locale);
  });
});

describe("the browser preview's print", () => {
  it('keeps the last five requests and renders the pages into a frame of its own', async () => {
    vi.stubGlobal('navigator', { ...navigator, webdriver: true });
    const backend = new MemoryBackend({ store: mapStore() });
    for (let i = 1; i <= 6; i++)
      await backend.print(
        `<!DOCTYPE html><html><head><style data-vl-page>@page { size: 210mm 297mm; }</style></head><body><div class="vlp-page">page ${i}</div></body></html>`,
        { title: `doc ${i}` },
      );
    expect(backend.printRequests.map((r) => r.options?.title)).toEqual(['doc 2', 'doc 3', 'doc 4', 'doc 5', 'doc 6']);
    const frame = document.getElementById('vl-print-frame') as HTMLIFrameElement;
    expect(document.querySelectorAll('#vl-print-frame')).toHaveLength(1);
    const root = frame.contentDocument!.getElementById('vl-print-root')!;
    expect(root.textContent).toBe('page 6');
    expect(frame.contentDocument!.getElementById('vl-print-page')!.textContent).toContain('210mm 297mm');
    expect(document.getElementById('vl-print-root')).toBeNull();
  });
});
