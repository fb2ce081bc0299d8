// Comparing a snapshot with the document goes through the compare view, which answers the
// command below with {title, text}. Until it is registered, Compare stays disabled.
import type { App } from '../../services/app';

export const COMPARE_TO_TEXT = 'compare.compareToText';

export interface CompareView {
  available(): boolean;
  compareToText(title: string, text: string): Promise<void>;
}

export function commandCompareView(app: App): CompareView {
  return {
    available: () => app.commands.has(COMPARE_TO_TEXT),
    compareToText: async (title, text) => void (await app.commands.execute(COMPARE_TO_TEXT, { title, text })),
  };
}
