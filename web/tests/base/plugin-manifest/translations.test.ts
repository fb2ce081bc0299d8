import { describe, expect, it } from 'vitest';
import {
  displayName,
  flattenLocale,
  localizedText,
  mergeTranslations,
  parseLocaleFile,
  pluginNamespace,
  pluginStrings,
  translatedText,
  translationKey,
  type PluginTranslations,
  type TranslatedPlugin,
} from '../../../src/base/plugin-manifest/translations';

function plugin(name: string, l10n: PluginTranslations): TranslatedPlugin {
  return { id: 'acme.tools', manifest: { id: 'acme.tools', name }, l10n, l10nCache: null };
}

describe('plugin translations', () => {
  it.each([
    ['%name%', 'name'],
    ['  %menu.open-file_2%\n', 'menu.open-file_2'],
    ['%%', null],
    ['%a b%', null],
    ['%name', null],
    ['x %name%', null],
    ['Name', null],
    [7, null],
  ])('translationKey(%j) is %j', (text, key) => {
    expect(translationKey(text)).toBe(key);
  });

  it('flattens locale files into dotted keys, keeping only strings', () => {
    const flat = flattenLocale({
      name: 'Tools',
      menu: { open: 'Open', deeper: { close: 'Close' }, count: 3, flag: true, none: null, list: ['a'] },
      after: 'After',
    });
    expect({ ...flat }).toEqual({
      name: 'Tools',
      'menu.open': 'Open',
      'menu.deeper.close': 'Close',
      after: 'After',
    });
    expect(Object.keys(flattenLocale(JSON.parse('{"__proto__": "proto", "b": {"c": "d"}}')))).toEqual([
      '__proto__',
      'b.c',
    ]);
    for (const notAnObject of [null, 'text', ['a'], 3]) expect({ ...flattenLocale(notAnObject) }).toEqual({});
  });

  it('reads locale files, and nothing from text that is not a JSON object', () => {
    expect({ ...parseLocaleFile('\uFEFF{"a": {"b": "c"}}') }).toEqual({ 'a.b': 'c' });
    expect(parseLocaleFile('["a"]')).toBeNull();
    expect(parseLocaleFile('{"a": ')).toBeNull();
    const deep = '{"a":'.repeat(50000) + '"x"' + '}'.repeat(50000);
    expect(Object.values(parseLocaleFile(deep)!)).toEqual(['x']);
  });

  it.each<[string, PluginTranslations, string, Record<string, string>]>([
    [
      'English underneath, then the language, then the locale',
      {
        de: { a: 'de a', b: 'de b' },
        en: { a: 'en a', b: 'en b', c: 'en c', d: 'en d' },
        pt: { b: 'pt b', c: 'pt c' },
        'pt-BR': { c: 'br c' },
      },
      'pt-BR',
      { a: 'en a', b: 'pt b', c: 'br c', d: 'en d' },
    ],
    ['only a "de" table', { de: { name: 'Werkzeuge' } }, 'fr', { name: 'Werkzeuge' }],
    ['the first table without "en"', { fr: { a: 'fr' }, de: { a: 'de', b: 'de b' } }, 'tr', { a: 'fr' }],
    ['the locale itself', { en: { a: 'en' }, 'zh-CN': { a: 'cn' } }, 'zh-CN', { a: 'cn' }],
    ['no tables', {}, 'en', {}],
  ])('merges %s', (_name, tables, locale, expected) => {
    expect({ ...mergeTranslations(tables, locale) }).toEqual(expected);
  });

  it('names the namespace after the plugin id', () => {
    expect(pluginNamespace('acme.json-tools')).toBe('plugin-acme_json-tools');
    expect(pluginNamespace('a.b.c')).toBe('plugin-a_b_c');
  });

  it('translates names, descriptions and other texts', () => {
    const tables = { de: { name: ' Werkzeuge ', description: 'Beschreibung', empty: '  ' } };
    const keyed = plugin('%name%', tables);
    expect(displayName(keyed, 'de')).toBe('Werkzeuge');
    expect(displayName(keyed, 'ja')).toBe('Werkzeuge');
    expect(displayName(plugin('%missing%', tables), 'de')).toBe('acme.tools');
    expect(displayName(plugin('%empty%', tables), 'de')).toBe('acme.tools');
    expect(displayName(plugin('Plain', tables), 'de')).toBe('Plain');
    expect(displayName({ id: 'folder', manifest: null, l10n: {}, l10nCache: null }, 'de')).toBe('folder');

    expect(localizedText(keyed, '%description%', 'de')).toBe('Beschreibung');
    expect(localizedText(keyed, '%missing%', 'de')).toBeNull();
    expect(localizedText(keyed, 'As written', 'de')).toBe('As written');

    expect(translatedText(keyed, '%description%', 'de')).toBe('Beschreibung');
    expect(translatedText(keyed, '%missing%', 'de')).toBe('missing');
    expect(translatedText(keyed, 'As written', 'de')).toBe('As written');
  });

  it('merges once per locale', () => {
    const record = plugin('%name%', { en: { name: 'Tools' }, de: { name: 'Werkzeuge' } });
    const english = pluginStrings(record, 'en');
    expect(pluginStrings(record, 'en')).toBe(english);
    expect(displayName(record, 'de')).toBe('Werkzeuge');
    expect(record.l10nCache?.locale).toBe('de');
    expect(pluginStrings(record, 'en')).not.toBe(english);
    expect(displayName(record, 'en')).toBe('Tools');
  });
});
