// Sizes and the busy text of a plugin, as the store's views show them.
import type { TextVars } from './failures';

export type WorkKind = 'install' | 'update' | 'uninstall';

/** The last progress the back end reported for a download. */
export interface DownloadProgress {
  received: number;
  total: number | null;
}

const KB = 1024;
const MB = 1_048_576;

/** Bytes as "B", whole "KB" or "MB" with at most one decimal, in the UI locale's digits. */
export function formatSize(bytes: number, locale: string): string {
  const number = (value: number, digits: number) =>
    new Intl.NumberFormat(locale, { maximumFractionDigits: digits }).format(value);
  if (bytes < KB) return `${number(bytes, 0)} B`;
  if (bytes < MB) return `${number(bytes / KB, 0)} KB`;
  return `${number(bytes / MB, 1)} MB`;
}

/** A moment as the store's texts show it, in the UI locale. */
export function formatDate(ms: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(ms);
}

/** A plugin's busy text: the download's share (of the reported, else the listed size) or the kind of work. */
export function busyText(
  t: (key: string, vars?: TextVars) => string,
  locale: string,
  kind: WorkKind,
  progress: DownloadProgress | undefined,
  listedSize: number,
): string {
  if (progress && kind !== 'uninstall') {
    const total = progress.total !== null && progress.total > 0 ? progress.total : listedSize > 0 ? listedSize : 0;
    if (total > 0) {
      const percent = Math.min(100, Math.floor((progress.received * 100) / total));
      return t('pluginstore:busy.percent', { percent });
    }
    return t('pluginstore:busy.received', { size: formatSize(progress.received, locale) });
  }
  return t(`pluginstore:busy.${kind}`);
}
