// The translation files, found at build time in the locale folders of the core, the features and
// the services that own texts.
// English labels shown at boot ship inside the main module, the features' other English texts in
// one chunk (view-texts.ts); every other language is a lazily loaded module per file.

export type TextTree = { [key: string]: string | TextTree };
export type LocaleLoader = () => Promise<TextTree>;

const lazy = <M extends Record<string, () => Promise<unknown>>>(modules: M) =>
  modules as unknown as Record<string, LocaleLoader>;

/** Loader table: key -> loader, one entry per translation file of a language loaded on demand. */
export const localeLoaders: Record<string, LocaleLoader> = {
  ...lazy(
    import.meta.glob<TextTree>(['../locales/*/common.json', '!../locales/en/**', '!../locales/tr/**'], {
      import: 'default',
    }),
  ),
  ...lazy(
    import.meta.glob<TextTree>(
      [
        '../{features,services}/*/locales/*.json',
        '!../{features,services}/*/locales/en.json',
        '!../{features,services}/*/locales/tr.json',
      ],
      {
        import: 'default',
      },
    ),
  ),
  ...lazy(
    import.meta.glob<TextTree>(
      [
        '../features/*/locales/view/*.json',
        '!../features/*/locales/view/en.json',
        '!../features/*/locales/view/tr.json',
      ],
      {
        import: 'default',
      },
    ),
  ),
};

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
