// Loaded on demand (see view-texts.ts): the features' English view texts, keyed by locale folder.
import type { TextTree } from './locale-table';

const files = import.meta.glob<TextTree>('../features/*/locales/view/en.json', { import: 'default', eager: true });

export const englishViewTexts: Record<string, TextTree> = Object.fromEntries(
  Object.entries(files).map(([key, texts]) => [key.slice(0, -'view/en.json'.length), texts]),
);
