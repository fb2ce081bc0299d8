// The English texts of the features' views, dialogs and messages: everything but the labels shown
// at boot (command titles, menus, settings, the status bar), which ship in the main chunk. They
// are one chunk, loaded with the first feature code that loads after boot.
import { remember } from '../base/remember';
import type { TextTree } from './locale-table';

/** Each feature's view texts by its locale folder ("../features/x/locales/"). */
export const englishViewTexts = remember(
  async (): Promise<Record<string, TextTree>> => (await import('./view-table')).englishViewTexts,
);

/** The features' Turkish view texts by locale folder: Turkish ships with the product, in one chunk. */
export const turkishViewTexts = async (): Promise<Record<string, TextTree>> =>
  (await import('./view-table-tr')).turkishViewTexts;

/** Waits for `code` and for the view texts, loading both side by side. */
export async function withViewTexts<T>(code: Promise<T>): Promise<T> {
  const [value] = await Promise.all([code, englishViewTexts()]);
  return value;
}
