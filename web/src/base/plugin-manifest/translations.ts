// A plugin's own translations: manifest strings of the form "%key%" looked up in the locale files
// the manifest lists, for the UI locale, with English (or the first table) underneath.

/** One locale file's strings by dotted key. */
export type LocaleStrings = Record<string, string>;

/** A plugin's locale files by locale code, in the order its manifest lists them. */
export type PluginTranslations = Record<string, LocaleStrings>;

const KEY_FORM = /^%([\w.-]+)%$/;

/** The translation key of a manifest string such as "%name%", or null for any other string. */
export function translationKey(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  return KEY_FORM.exec(text.trim())?.[1] ?? null;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function emptyStrings(): LocaleStrings {
  // No prototype: a key such as "__proto__" is just a key.
  return Object.create(null) as LocaleStrings;
}

/** A locale file's object flattened into dotted keys; only strings are kept. */
export function flattenLocale(value: unknown): LocaleStrings {
  const strings = emptyStrings();
  if (!isObject(value)) return strings;
  // Depth first in the file's order, without recursion: a locale file may nest deeply.
  const pending: Array<[prefix: string, node: Record<string, unknown>]> = [['', value]];
  while (pending.length > 0) {
    const [prefix, node] = pending.pop()!;
    const nested: Array<[string, Record<string, unknown>]> = [];
    for (const [key, child] of Object.entries(node)) {
      const path = prefix === '' ? key : `${prefix}.${key}`;
      if (typeof child === 'string') strings[path] = child;
      else if (isObject(child)) nested.push([path, child]);
    }
    for (let i = nested.length - 1; i >= 0; i--) pending.push(nested[i]!);
  }
  return strings;
}

/** The strings of a locale file's text (one leading byte-order mark allowed), or null when it is not a JSON object. */
export function parseLocaleFile(text: string): LocaleStrings | null {
  let value: unknown;
  try {
    value = JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch {
    return null;
  }
  return isObject(value) ? flattenLocale(value) : null;
}

/**
 * The strings for a UI locale: the "en" table (or, without one, the first table), overlaid by the
 * table of the locale's language ("pt" for "pt-BR") and then by the locale's own.
 */
export function mergeTranslations(tables: PluginTranslations, locale: string): LocaleStrings {
  const merged = emptyStrings();
  const codes = Object.keys(tables);
  const base = Object.hasOwn(tables, 'en') ? 'en' : codes[0];
  const language = locale.split('-', 1)[0]!;
  for (const code of [base, language, locale]) {
    if (code !== undefined && Object.hasOwn(tables, code)) Object.assign(merged, tables[code]);
  }
  return merged;
}

/** The i18n namespace of a plugin's texts: "plugin-acme_json-tools" for "acme.json-tools". */
export function pluginNamespace(id: string): string {
  return `plugin-${id.replaceAll('.', '_')}`;
}

/** What the text functions need of a plugin record. */
export interface TranslatedPlugin {
  readonly id: string;
  readonly manifest: { readonly id: string; readonly name: string } | null;
  readonly l10n: PluginTranslations;
  /** The last merged strings; whoever changes `l10n` clears it. */
  l10nCache: { locale: string; strings: LocaleStrings } | null;
}

/** The plugin's merged strings for the locale, kept for the next look-up in the same locale. */
export function pluginStrings(record: TranslatedPlugin, locale: string): LocaleStrings {
  if (record.l10nCache?.locale !== locale) {
    record.l10nCache = { locale, strings: mergeTranslations(record.l10n, locale) };
  }
  return record.l10nCache.strings;
}

function lookUp(record: TranslatedPlugin, key: string, locale: string): string | null {
  const strings = pluginStrings(record, locale);
  return Object.hasOwn(strings, key) ? strings[key]! : null;
}

/** The plugin's name: translated when it is a key; the manifest id when that key has no (or an empty) translation. */
export function displayName(record: TranslatedPlugin, locale: string): string {
  if (!record.manifest) return record.id;
  const key = translationKey(record.manifest.name);
  if (key === null) return record.manifest.name;
  const name = lookUp(record, key, locale)?.trim();
  return name ? name : record.manifest.id;
}

/** A manifest string translated when it is a key; null for a key without translation. */
export function localizedText(record: TranslatedPlugin, text: string, locale: string): string | null {
  const key = translationKey(text);
  return key === null ? text : lookUp(record, key, locale);
}

/** A manifest string translated when it is a key; the bare key when that has no translation. */
export function translatedText(record: TranslatedPlugin, text: string, locale: string): string {
  const key = translationKey(text);
  return key === null ? text : (lookUp(record, key, locale) ?? key);
}
