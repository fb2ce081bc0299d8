// The summary dialog's facts and counts, gathered when View, Summary… first runs.
import { createElement } from 'react';
import type { App } from '../../services/app';
import { encodingName } from '../../services/documents/encoding-labels';
import { copyText } from '../../services/editor/tool-text';
import { formatSize } from './counts';
import { summarize, summaryText, type SummaryFormat } from './model';
import { SummaryDialog } from './SummaryDialog';
import { DOCUMENTS } from '../../services/backend-domains';

/** Shows the active document's summary dialog; false when there is no document to sum up. */
export async function showSummary(app: App): Promise<boolean> {
  const doc = app.docs.active();
  if (!doc || doc.paged || doc.largeFile?.mode === 'paged') return false;
  if (doc.path) {
    try {
      const stat = await app.service(DOCUMENTS).stat(doc.path);
      if (stat) doc.diskStat = stat;
    } catch {
      // keep the last known facts
    }
  }
  const view = app.docs.activeView();
  const state = view?.state ?? doc.state;
  const locale = app.i18n.locale === 'auto' ? undefined : app.i18n.locale;
  const numbers = new Intl.NumberFormat(locale);
  const times = new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'medium' });
  const format: SummaryFormat = {
    t: (key, vars) => app.t(key, vars),
    number: (value) => numbers.format(value),
    size: (bytes) => formatSize(bytes, locale),
    time: (ms) => times.format(new Date(ms)),
  };
  const language = app.languages.get(doc.meta.languageId);
  const summary = summarize(state, {
    title: app.docs.title(doc),
    path: doc.path,
    dirty: doc.isDirty(),
    readOnly: doc.isReadOnly(),
    language: language?.name ?? doc.meta.languageId,
    encoding: encodingName(doc.meta.encoding, app.encodings),
    bom: doc.meta.bom,
    eol: doc.meta.eol,
    fileSizeBytes: doc.diskStat?.size ?? null,
    modifiedMs: doc.diskStat?.mtimeMs ?? null,
  });
  const copy = async () => {
    if (await copyText(summaryText(summary, format))) app.notifications.success(app.t('summary:copied'));
    else app.notifications.error(app.t('summary:copyFailed'));
  };
  await app.dialogs.show<null>(
    (close) => createElement(SummaryDialog, { summary, format, copy: () => void copy(), close }),
    null,
  );
  return true;
}
