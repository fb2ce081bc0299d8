// Loaded when Turkish is chosen (see view-texts.ts): the features' Turkish view texts, keyed by
// locale folder, in one chunk as the English ones are.
import type { TextTree } from './locale-table';

const files = import.meta.glob<TextTree>('../features/*/locales/view/tr.json', { import: 'default', eager: true });

export const turkishViewTexts: Record<string, TextTree> = Object.fromEntries(
  Object.entries(files).map(([key, texts]) => [key.slice(0, -'view/tr.json'.length), texts]),
);
