// Copying the selected lines of a paged file: from the cache when it holds them all, else read
// in bounded steps, never past the copy limit.
import { formatSize } from './format';
import type { PagedViewer } from './viewer';
import { CLIPBOARD } from '../../services/backend-domains';

export const CACHED_COPY_LINES = 5_000;
export const LINES_PER_READ = 10_000;
export const UNITS_PER_READ = 4_194_304;

const SEPARATORS = { crlf: '\r\n', cr: '\r', lf: '\n' } as const;

interface Taken {
  parts: string[];
  truncated: boolean;
  partial: boolean;
}

function fromCache(model: PagedViewer, from: number, to: number): Taken | null {
  if (to - from + 1 > CACHED_COPY_LINES) return null;
  const parts: string[] = [];
  let total = 0;
  for (let line = from; line <= to; line++) {
    const cached = model.cache.peek(line);
    if (!cached || cached.more > 0) return null;
    total += cached.text.length + 2;
    if (total > model.copyMaxChars) return null;
    parts.push(cached.text);
  }
  return { parts, truncated: false, partial: false };
}

async function byReading(model: PagedViewer, from: number, to: number, separator: string): Promise<Taken> {
  const taken: Taken = { parts: [], truncated: false, partial: false };
  let budget = model.copyMaxChars;
  let line = from;
  while (line <= to) {
    const reply = await model.file.readLines(
      line,
      Math.min(LINES_PER_READ, to - line + 1),
      Math.max(1, budget),
      Math.min(budget, UNITS_PER_READ),
    );
    if (reply.lines.length === 0) break;
    for (const { text, more } of reply.lines) {
      const extra = taken.parts.length > 0 ? separator.length : 0;
      if (more > 0 || text.length + extra > budget) {
        taken.truncated = true;
        if (taken.parts.length === 0) {
          taken.parts.push(text.slice(0, budget));
          taken.partial = true;
        }
        return taken;
      }
      taken.parts.push(text);
      budget -= text.length + extra;
      line++;
      if (line > to) break;
    }
  }
  return taken;
}

async function writePageClipboard(model: PagedViewer, text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    await model.app.service(CLIPBOARD).writeClipboardFormats({ text });
  }
}

/** Copies the selected lines; answers how many were copied. */
export async function copyLines(model: PagedViewer): Promise<number> {
  const { app } = model;
  const from = Math.min(model.sel.anchor, model.sel.head);
  const to = Math.max(model.sel.anchor, model.sel.head);
  const tail = model.tailRows();
  const count = tail ? 1 : to - from + 1;
  const separator = SEPARATORS[model.doc.meta.eol] ?? '\n';
  let taken: Taken;
  try {
    // At the end read backwards the caret is on the last line, which is at hand.
    const last = tail?.lines[tail.lines.length - 1];
    taken = last
      ? { parts: [last.text], truncated: false, partial: last.more > 0 }
      : (fromCache(model, from, to) ?? (await byReading(model, from, to, separator)));
    await writePageClipboard(model, taken.parts.join(separator));
  } catch (error) {
    console.warn('[vantorel] copy failed', error);
    app.notifications.error(model.t('copy.failed'));
    return 0;
  }
  const size = formatSize(model.copyMaxChars, (key, values) => model.t(key, values), app.i18n.locale);
  const line = tail ? (tail.start === null ? '?' : tail.start + tail.lines.length) : from + 1;
  if (taken.partial) app.notifications.warn(model.t('copy.truncatedPartial', { line, size }));
  else if (taken.truncated || taken.parts.length < count) {
    app.notifications.warn(model.t('copy.truncated', { count: taken.parts.length, total: count, size }));
  } else app.notifications.show({ kind: 'info', message: model.t('copy.done', { count }), timeout: 2_000 });
  return taken.parts.length;
}
