// The loader table: one entry per translation file of a language loaded on demand, keyed by the
// file's place in the source tree. Loaded with the first such language, not at start.
import type { LocaleLoader, TextTree } from './text-tree';

const lazy = <M extends Record<string, () => Promise<unknown>>>(modules: M) =>
  modules as unknown as Record<string, LocaleLoader>;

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
