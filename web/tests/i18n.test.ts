// @vitest-environment jsdom
import i18next from 'i18next';
import { describe, expect, it, vi } from 'vitest';
import englishCommon from '../src/locales/en/common.json';
import { I18nService, splitLoaderKey, type LocaleTables } from '../src/i18n/i18n';
import { localeLoaders } from '../src/i18n/locale-loaders';
import type { TextTree } from '../src/i18n/locale-table';
import { remember } from '../src/base/remember';

const demoViewEn = { panel: { empty: 'Nothing to show', hint: 'Pick a row' } };
const featureEn = { cmd: { run: 'Run it' }, files_one: '{{count}} file', files_other: '{{count}} files' };

function fixture(languages: readonly string[] = ['de']): LocaleTables & { loads: string[] } {
  const loads: string[] = [];
  const loaders: LocaleTables['loaders'] = {};
  for (const language of ['de', 'ar', 'zh-Hant', 'zh-CN', 'pt-BR', 'pt-PT', 'nb', 'he', 'id', 'fr']) {
    loaders[`../locales/${language}/common.json`] = async () => {
      loads.push(`common:${language}`);
      return { status: { insert: `INS-${language}` } };
    };
  }
  for (const language of languages) {
    loaders[`../features/demo/locales/${language}.json`] = async () => {
      loads.push(`demo:${language}`);
      return { cmd: { run: `Run (${language})` } };
    };
  }
  for (const language of ['de', 'tr']) {
    loaders[`../features/demo/locales/view/${language}.json`] = async () => {
      loads.push(`demo-view:${language}`);
      return { panel: { empty: `Empty (${language})` } };
    };
  }
  loaders['../features/demo/locales/tr.json'] = async () => ({ cmd: { run: 'Çalıştır' } });
  loaders['../features/broken/locales/de.json'] = () => Promise.reject(new Error('404'));
  return {
    loads,
    loaders,
    english: { '../features/demo/locales/en.json': featureEn as TextTree },
    common: { en: englishCommon as TextTree },
    view: remember(async () => {
      loads.push('view:en');
      return { '../features/demo/locales/': demoViewEn };
    }),
  };
}

describe('UI text', () => {
  it('looks up keys with namespaces, interpolation and fallback to the key', () => {
    const i18n = new I18nService(fixture());
    expect(i18n.t('common:status.insert')).toBe('INS');
    expect(i18n.t('status.readOnly')).toBe('READ-ONLY');
    expect(i18n.t('common:untitled', { n: 3 })).toBe('new 3');
    expect(i18n.t('common:dialogs.saveChangesMessage', { name: '<b>&' })).toBe('Save changes to "<b>&"?');
    expect(i18n.t('no:such.key')).toBe('no:such.key');
  });

  it('chooses plural forms and labels', () => {
    const i18n = new I18nService(fixture());
    i18n.addBundle('demo', { en: featureEn as TextTree });
    expect([i18n.t('demo:files', { count: 1 }), i18n.t('demo:files', { count: 7 })]).toEqual(['1 file', '7 files']);
    expect(i18n.label('demo:cmd.run')).toBe('Run it');
    expect(i18n.label('Plain label: with colon')).toBe('Plain label: with colon');
    expect(i18n.label('Word wrap')).toBe('Word wrap');
  });

  it.each([
    ['de-CH', 'de'],
    ['zh-TW', 'zh-Hant'],
    ['zh', 'zh-CN'],
    ['pt', 'pt-BR'],
    ['pt-PT', 'pt-PT'],
    ['nn', 'nb'],
    ['iw', 'he'],
    ['in-ID', 'id'],
    ['en_GB', 'en'],
    ['xx', null],
  ])('matches %s to %s', (tag, language) => {
    expect(new I18nService(fixture()).match(tag)).toBe(language);
  });

  it('resolves auto through the preferred languages and unknown settings to en', () => {
    const i18n = new I18nService(fixture(), () => ({ languages: ['xx-YY', 'fr-CA', 'de'] }));
    expect(i18n.resolve('auto')).toBe('fr');
    expect(i18n.resolve('klingon')).toBe('en');
    expect(new I18nService(fixture(), () => ({ languages: ['xx'] })).resolve('auto')).toBe('en');
  });

  it('loads only the chosen language, in parallel, and switches direction for right-to-left', async () => {
    const tables = fixture();
    const i18n = new I18nService(tables);
    const changes: string[] = [];
    i18n.onDidChangeLocale((l) => changes.push(l));
    await i18n.setLocale('ar');
    expect(tables.loads).toEqual(['common:ar']);
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(['ar', 'rtl']);
    expect(i18n.t('common:status.insert')).toBe('INS-ar');
    expect(i18n.t('common:status.readOnly')).toBe('READ-ONLY');
    await i18n.setLocale('en');
    expect(document.documentElement.dir).toBe('ltr');
    expect(changes).toEqual(['ar', 'en']);
    expect(i18n.availableLocales()).toContain('zh-Hant');
  });

  it('gives a feature registered after its language was loaded that language at once', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const i18n = new I18nService(fixture());
    await i18n.setLocale('de');
    expect(errors).toHaveBeenCalledWith(
      '[vantorel] cannot load the translation ../features/broken/locales/de.json',
      expect.any(Error),
    );
    i18n.addBundle('demo', { en: featureEn as TextTree });
    expect(i18n.t('demo:cmd.run')).toBe('Run (de)');
    expect(i18n.t('common:status.insert')).toBe('INS-de');
    errors.mockRestore();
  });

  it("loads one feature's own texts in every language without loading the languages whole", async () => {
    const tables = fixture(['de', 'fr']);
    const i18n = new I18nService(tables);
    i18n.addBundle('demo', { en: featureEn as TextTree });
    await i18n.loadInEveryLanguage('demo');
    expect(tables.loads.sort()).toEqual(['demo:de', 'demo:fr']);
    expect(['de', 'fr'].map((language) => i18n.fixedT(language)('demo:cmd.run'))).toEqual(['Run (de)', 'Run (fr)']);
    expect(i18n.fixedT('de')('common:status.insert')).toBe('INS');
    // Asked again, nothing is fetched again; choosing the language later brings the rest of it.
    await i18n.loadInEveryLanguage('demo');
    expect(tables.loads).toHaveLength(2);
    await i18n.setLocale('de');
    expect([i18n.t('demo:cmd.run'), i18n.t('common:status.insert')]).toEqual(['Run (de)', 'INS-de']);
  });

  it("loads a feature's view texts in every language too when asked for them", async () => {
    const tables = fixture(['de', 'fr']);
    const i18n = new I18nService(tables);
    i18n.addBundle('demo', { en: featureEn as TextTree });
    await i18n.loadInEveryLanguage('demo', { views: true });
    expect(tables.loads.sort()).toEqual(['demo-view:de', 'demo-view:tr', 'demo:de', 'demo:fr']);
    expect(i18n.fixedT('de')('demo:panel.empty')).toBe('Empty (de)');
    expect(i18n.fixedT('de')('demo:cmd.run')).toBe('Run (de)');
  });

  it('shows English for a feature without the chosen language', async () => {
    const i18n = new I18nService(fixture(['de']));
    i18n.addBundle('demo', { en: featureEn as TextTree });
    await i18n.setLocale('fr');
    expect(i18n.t('demo:cmd.run')).toBe('Run it');
    expect(i18n.t('common:status.insert')).toBe('INS-fr');
  });

  it('answers a text asked for again with the current language and bundles', async () => {
    const i18n = new I18nService(fixture());
    expect(i18n.t('demo:cmd.run')).toBe('demo:cmd.run');
    i18n.addBundle('demo', { en: featureEn as TextTree });
    expect(i18n.t('demo:cmd.run')).toBe('Run it');
    expect(i18n.t('demo:cmd.run')).toBe('Run it');
    await i18n.setLocale('de');
    expect(i18n.t('demo:cmd.run')).toBe('Run (de)');
    i18n.instance.addResourceBundle('de', 'demo', { cmd: { run: 'Los' } }, true, true);
    expect(i18n.t('demo:cmd.run')).toBe('Los');
    await i18n.setLocale('en');
    expect(i18n.t('demo:cmd.run')).toBe('Run it');
  });

  it('splits loader keys and builds the real table from the source folders', () => {
    expect(splitLoaderKey('../locales/pt-BR/common.json')).toEqual({ folder: '#common', language: 'pt-BR' });
    expect(splitLoaderKey('../features/git/locales/zh-CN.json')).toEqual({
      folder: '../features/git/locales/',
      language: 'zh-CN',
    });
    expect(splitLoaderKey('../features/git/locales/view/zh-CN.json')).toEqual({
      folder: '../features/git/locales/view/',
      language: 'zh-CN',
    });
    expect(Object.keys(localeLoaders).filter((k) => /\/(en|tr)(\/common)?\.json$/.test(k))).toEqual([]);
  });

  it('answers every kind of key as i18next does with the bundles merged at once', async () => {
    // Bundles in the order given; later ones win, deep, as i18next merges them.
    const bundles: Array<[string, string, TextTree]> = [
      [
        'en',
        'demo',
        { cmd: { run: 'Run it', stop: 'Stop' }, over: 'text', branch: { a: 'A' }, empty: '', flat: { key: 'Nested' } },
      ],
      ['en', 'demo', { cmd: { stop: 'Halt' }, over: { deeper: 'D' }, 'flat.key': 'Flat', hi: 'Hi {{name}}' }],
      ['en', 'other', { nested: 'Says $t(demo:cmd.run)', colon: { x: 'X' } }],
      ['tr', 'demo', { cmd: { run: 'Çalıştır' }, tronly: 'Yalnız', 'flat.key': 'Düz' }],
      ['en', 'common', { 'Plain words': 'Merged words' }],
    ];
    const keys = [
      'demo:cmd.run',
      'demo:cmd.stop',
      'demo:over',
      'demo:over.deeper',
      'demo:branch',
      'demo:branch.a',
      'demo:empty',
      'demo:flat.key',
      'demo:hi',
      'demo:tronly',
      'demo:missing.key',
      'other:nested',
      'other:colon.x',
      'status.insert',
      'common:status.insert',
      'Plain words',
      'no:such',
    ];
    const reference = i18next.createInstance();
    await reference.init({
      lng: 'en',
      fallbackLng: 'en',
      defaultNS: 'common',
      resources: { en: { common: englishCommon as TextTree } },
      interpolation: { escapeValue: false },
      returnNull: false,
    });
    for (const [language, namespace, texts] of bundles)
      reference.addResourceBundle(language, namespace, texts, true, true);
    const expected = (key: string) => (reference.exists(key) ? String(reference.t(key)) : key);
    for (const language of ['en', 'tr']) {
      const i18n = new I18nService(fixture());
      for (const [bundleLanguage, namespace, texts] of bundles) i18n.addBundle(namespace, { [bundleLanguage]: texts });
      await reference.changeLanguage(language);
      await i18n.setLocale(language);
      for (const key of keys) {
        expect({ language, key, text: i18n.t(key) }).toEqual({ language, key, text: expected(key) });
        expect(i18n.label(key)).toBe(reference.exists(key) || /^[\w-]+:[\w.-]+$/.test(key) ? expected(key) : key);
      }
      expect(i18n.t('demo:hi', { name: 'Ada' })).toBe('Hi Ada');
      expect(i18n.instance.getFixedT('en')('demo:cmd.stop')).toBe('Halt');
    }
  });

  describe('view texts, loaded after boot', () => {
    const nextChange = (i18n: I18nService) => new Promise<string>((done) => i18n.onDidChangeLocale(done));

    it('follows the language, then English, then the key, once they arrive after a miss', async () => {
      const tables = fixture();
      const i18n = new I18nService(tables);
      i18n.addBundle('demo', { en: featureEn as TextTree });
      await i18n.setLocale('de');
      const arrived = nextChange(i18n);
      // The German view texts came with the language; the English ones come on the first miss.
      expect(i18n.t('demo:panel.empty')).toBe('Empty (de)');
      expect(tables.loads.filter((l) => l.startsWith('view:'))).toEqual([]);
      expect(i18n.t('demo:panel.hint')).toBe('demo:panel.hint');
      expect(i18n.t('demo:panel.hint')).toBe('demo:panel.hint');
      expect(await arrived).toBe('de');
      expect(tables.loads.filter((l) => l.startsWith('view:'))).toEqual(['view:en']);
      expect(i18n.t('demo:panel.empty')).toBe('Empty (de)');
      expect(i18n.t('demo:panel.hint')).toBe('Pick a row');
      expect(i18n.t('demo:panel.none')).toBe('demo:panel.none');
      expect(i18n.t('demo:cmd.run')).toBe('Run (de)');
    });

    it('asks for nothing on a miss outside the features, nor on the common texts', () => {
      const tables = fixture();
      const i18n = new I18nService(tables);
      i18n.addBundle('demo', { en: featureEn as TextTree });
      expect([i18n.t('other:thing'), i18n.t('common:no.such'), i18n.label('Plain: text')]).toEqual([
        'other:thing',
        'common:no.such',
        'Plain: text',
      ]);
      expect(tables.loads).toEqual([]);
    });

    it.each([
      ['before', true],
      ['after', false],
    ])('switches to Turkish and back %s they arrive', async (_when, switchFirst) => {
      const tables = fixture();
      const i18n = new I18nService(tables);
      i18n.addBundle('demo', { en: featureEn as TextTree });
      if (switchFirst) await i18n.setLocale('tr');
      await tables.view();
      if (!switchFirst) {
        expect(i18n.t('demo:panel.empty')).toBe('Nothing to show');
        await i18n.setLocale('tr');
      }
      expect(i18n.t('demo:panel.empty')).toBe('Empty (tr)');
      expect(i18n.t('demo:panel.hint')).toBe('Pick a row');
      expect(i18n.t('demo:cmd.run')).toBe('Çalıştır');
      expect(i18n.t('common:status.insert')).toBe('INS');
      await i18n.setLocale('en');
      expect([i18n.t('demo:panel.empty'), i18n.t('demo:cmd.run')]).toEqual(['Nothing to show', 'Run it']);
    });

    it('reaches a feature registered after they arrived', async () => {
      const tables = fixture();
      const i18n = new I18nService(tables);
      await i18n.setLocale('de');
      await tables.view();
      i18n.addBundle('demo', { en: featureEn as TextTree });
      expect([i18n.t('demo:panel.empty'), i18n.t('demo:panel.hint')]).toEqual(['Empty (de)', 'Pick a row']);
    });
  });

  it('answers in a fixed language with its fallbacks, whatever the current one', async () => {
    const tables = fixture();
    const i18n = new I18nService(tables);
    i18n.addBundle('demo', { en: featureEn as TextTree });
    await i18n.setLocale('de');
    await tables.view();
    const english = i18n.fixedT('en');
    const german = i18n.fixedT('de');
    expect([english('demo:cmd.run'), english('demo:panel.empty'), english('common:status.insert')]).toEqual([
      'Run it',
      'Nothing to show',
      'INS',
    ]);
    expect([german('demo:cmd.run'), german('demo:panel.hint'), german('common:status.insert')]).toEqual([
      'Run (de)',
      'Pick a row',
      'INS-de',
    ]);
    expect([english('common:untitled'), english('no:such.key')]).toEqual(['new {{n}}', 'no:such.key']);
    expect(i18n.t('demo:cmd.run')).toBe('Run (de)');
  });

  it('collates names in the current language', () => {
    const i18n = new I18nService(fixture());
    expect(['b', 'a', 'C'].sort(i18n.collator({ sensitivity: 'base' }).compare)).toEqual(['a', 'b', 'C']);
  });
});
