// The translation files, found at build time in the locale folders of the core, the features and
// the services that own texts.
// English (and Turkish) labels shown at boot ship inside the main module, the features' other texts in
// one chunk per language (view-texts.ts); every other language is a lazily loaded module per file.

import type { LocaleLoader, TextTree } from './text-tree';

export type { LocaleLoader, TextTree } from './text-tree';

/** The languages loaded on demand: those with a common file. The loader table itself is a chunk of its own. */
export const onDemandLanguages: readonly string[] = Object.keys(
  import.meta.glob(['../locales/*/common.json', '!../locales/en/**', '!../locales/tr/**']),
).map((key) => /locales\/([^/]+)\/common\.json$/.exec(key)![1]!);

/** The loader table, loaded with the first language loaded on demand: its entries grow with every language. */
export const localeLoaderTable = async (): Promise<Record<string, LocaleLoader>> =>
  (await import('./locale-loaders')).localeLoaders;

/** Each feature's (and text-owning service's) English file, by key; lets a registering feature be matched to its folder. */
export const englishFeatureTexts: Record<string, TextTree> = import.meta.glob<TextTree>(
  '../{features,services}/*/locales/en.json',
  {
    import: 'default',
    eager: true,
  },
);

/** Each feature's Turkish boot labels by locale folder ("../features/x/locales/"): Turkish ships in the main module. */
export const turkishFeatureTexts: Record<string, TextTree> = Object.fromEntries(
  Object.entries(
    import.meta.glob<TextTree>('../{features,services}/*/locales/tr.json', { import: 'default', eager: true }),
  ).map(([key, texts]) => [key.slice(0, -'tr.json'.length), texts]),
);

/** The Turkish common texts ship in the main module when present. */
export const turkishCommon: TextTree | undefined = Object.values(
  import.meta.glob<TextTree>('../locales/tr/common.json', { import: 'default', eager: true }),
)[0];
