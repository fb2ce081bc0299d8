// @vitest-environment jsdom
// The shipped translations through the real loader tables: plural forms of the language, Turkish
// from the main module, a feature that registers after its language was loaded, the direction of
// the languages written right to left, and the features that ship fewer languages.
import { afterEach, describe, expect, it } from 'vitest';
import { I18nService } from '../src/i18n/i18n';
import search from '../src/features/search/locales/en.json';
import split from '../src/features/split/locales/en.json';
import git from '../src/features/git/locales/en.json';
import run from '../src/features/run/locales/en.json';
import textextract from '../src/features/textextract/locales/en.json';
import type { TextTree } from '../src/i18n/locale-table';
import arabicCommon from '../src/locales/ar/common.json';
import swedishCommon from '../src/locales/sv/common.json';
import hebrewSearch from '../src/features/search/locales/view/he.json';

const service = () => new I18nService(undefined, () => ({ languages: [] }));

describe('shipped translations', () => {
  it('gives Russian the plural form each count takes', async () => {
    const i18n = service();
    i18n.addBundle('search', { en: search as TextTree });
    await i18n.setLocale('ru');
    expect([1, 3, 5, 21, 22, 25].map((count) => i18n.t('search:results.files', { count }))).toEqual([
      '1 файл',
      '3 файла',
      '5 файлов',
      '21 файл',
      '22 файла',
      '25 файлов',
    ]);
  });

  it('shows a feature registered after its language was loaded in that language at once', async () => {
    const i18n = service();
    await i18n.setLocale('de');
    i18n.addBundle('split', { en: split as TextTree });
    const german = i18n.t('split:commands.rotateSplit');
    expect(german).not.toBe('Rotate Split');
    expect(german).not.toBe('split:commands.rotateSplit');
    await i18n.setLocale('en');
    expect(i18n.t('split:commands.rotateSplit')).toBe('Rotate Split');
  });

  it('has Turkish without a fetch for the labels shown at start, and its view texts once chosen', async () => {
    const i18n = service();
    i18n.addBundle('split', { en: split as TextTree });
    expect(i18n.fixedT('tr')('common:menu.file')).toBe('Dosya');
    expect(i18n.fixedT('tr')('split:commands.rotateSplit')).not.toBe('Rotate Split');
    await i18n.setLocale('tr');
    expect(i18n.locale).toBe('tr');
    const view = i18n.t('split:documentList.title');
    expect(view).not.toBe('Document List');
    expect(view).not.toBe('split:documentList.title');
  });

  describe('languages written right to left', () => {
    afterEach(() => {
      document.documentElement.removeAttribute('dir');
      document.documentElement.removeAttribute('lang');
    });

    it('turns the document right to left for Arabic with the Arabic common texts, and back for English', async () => {
      const i18n = service();
      await i18n.setLocale('ar');
      expect([document.documentElement.dir, document.documentElement.lang]).toEqual(['rtl', 'ar']);
      expect(i18n.t('common:menu.file')).toBe(arabicCommon.menu.file);
      expect(i18n.t('common:menu.file')).not.toBe('File');
      await i18n.setLocale('he');
      expect(document.documentElement.dir).toBe('rtl');
      await i18n.setLocale('en');
      expect([document.documentElement.dir, i18n.t('common:menu.file')]).toEqual(['ltr', 'File']);
    });
  });

  it('gives Hebrew its own form for two', async () => {
    const i18n = service();
    i18n.addBundle('search', { en: search as TextTree });
    await i18n.setLocale('he');
    const forms = hebrewSearch.results as Record<string, string>;
    expect(Object.keys(forms).filter((key) => key.startsWith('files_'))).toEqual(
      expect.arrayContaining(['files_one', 'files_two', 'files_other']),
    );
    expect(i18n.t('search:results.files', { count: 2 })).toBe(forms.files_two!.replace('{{count}}', '2'));
    expect(i18n.t('search:results.files', { count: 5 })).toBe(forms.files_other!.replace('{{count}}', '5'));
  });

  it('shows a twelve-language feature in English under Swedish, with the common texts in Swedish', async () => {
    const i18n = service();
    i18n.addBundle('git', { en: git as TextTree });
    await i18n.setLocale('sv');
    const [key, english] = Object.entries(git.commands)[0]!;
    expect(i18n.t(`git:commands.${key}`)).toBe(english);
    expect(i18n.t('common:menu.file')).toBe(swedishCommon.menu.file);
    expect(i18n.t('common:menu.file')).not.toBe('File');
  });

  it.each([
    ['run:panel.dropped', 1, '1 earlier line was discarded'],
    ['run:panel.dropped', 12345, '12,345 earlier lines were discarded'],
    ['textextract:notify.urls', 1, 'Extracted 1 unique URL to a new tab.'],
    ['textextract:notify.urls', 3, 'Extracted 3 unique URLs to a new tab.'],
  ])('counts in English: %s for %i', async (key, count, text) => {
    const i18n = service();
    i18n.addBundle('run', { en: run as TextTree });
    i18n.addBundle('textextract', { en: textextract as TextTree });
    await i18n.setLocale('en');
    await expect.poll(() => i18n.t(key, { count })).toBe(text);
  });
});
