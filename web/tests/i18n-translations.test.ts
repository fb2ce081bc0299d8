// The shipped translations through the real loader tables: plural forms of the language, Turkish
// from the main module, and a feature that registers after its language was loaded.
import { describe, expect, it } from 'vitest';
import { I18nService } from '../src/i18n/i18n';
import search from '../src/features/search/locales/en.json';
import split from '../src/features/split/locales/en.json';
import type { TextTree } from '../src/i18n/locale-table';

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
});
