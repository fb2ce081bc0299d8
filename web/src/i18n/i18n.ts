// UI text: every visible text is looked up by key ("namespace:path.to.text") in the current
// language, falling back to English and then to the key itself.
import i18next, { type i18n as I18nInstance, type TOptions } from 'i18next';
import { Emitter } from '../base/events';
import englishCommon from '../locales/en/common.json';
import { englishFeatureTexts, localeLoaders, turkishCommon, type LocaleLoader, type TextTree } from './locale-table';

export const COMMON_FOLDER = '#common';
const RTL = new Set(['ar', 'fa', 'he']);
const BUILT_IN = new Set(['en', 'tr']);
const KEY_SHAPE = /^[A-Za-z0-9_-]+:[A-Za-z0-9_.-]+$/;

export interface LocaleTables {
  loaders: Record<string, LocaleLoader>;
  english: Record<string, TextTree>;
  common: { en: TextTree; tr?: TextTree };
}

const DEFAULT_TABLES: LocaleTables = {
  loaders: localeLoaders,
  english: englishFeatureTexts,
  common: { en: englishCommon as TextTree, tr: turkishCommon },
};

/** Splits a loader key into its folder and language. */
export function splitLoaderKey(key: string): { folder: string; language: string } | null {
  const common = /(?:^|\/)locales\/([^/]+)\/common\.json$/.exec(key);
  if (common && !key.includes('/features/')) return { folder: COMMON_FOLDER, language: common[1]! };
  const feature = /^(.*\/locales\/)([^/]+)\.json$/.exec(key);
  return feature ? { folder: feature[1]!, language: feature[2]! } : null;
}

export type Navigatorish = { languages?: readonly string[]; language?: string } | undefined;

export class I18nService {
  readonly instance: I18nInstance;
  private readonly locales = new Set<string>(['en', 'tr']);
  private readonly namespaces = new Map<string, string>([[COMMON_FOLDER, 'common']]);
  private readonly loaded = new Map<string, Map<string, TextTree>>();
  private readonly entries: Array<{ key: string; folder: string; language: string; load: LocaleLoader }> = [];
  private readonly localeEmitter = new Emitter<string>();
  readonly onDidChangeLocale = this.localeEmitter.event;
  private switching = 0;

  constructor(
    private readonly tables: LocaleTables = DEFAULT_TABLES,
    private readonly nav: () => Navigatorish = () => (typeof navigator === 'undefined' ? undefined : navigator),
  ) {
    for (const [key, load] of Object.entries(tables.loaders)) {
      const split = splitLoaderKey(key);
      if (!split) continue;
      this.entries.push({ key, ...split, load });
      if (split.folder === COMMON_FOLDER) this.locales.add(split.language);
    }
    this.instance = i18next.createInstance();
    void this.instance.init({
      lng: 'en',
      fallbackLng: 'en',
      defaultNS: 'common',
      ns: ['common'],
      resources: { en: { common: tables.common.en }, tr: { common: tables.common.tr ?? {} } },
      interpolation: { escapeValue: false },
      returnNull: false,
      initAsync: false,
    });
    const forget = () => this.plain.clear();
    this.instance.on('languageChanged', forget);
    this.instance.store.on('added', forget);
    this.instance.store.on('removed', forget);
  }

  get locale(): string {
    return this.instance.language;
  }

  // Texts without options, as last looked up: a view or a tab asks for the same labels again for
  // every document. Any change of language or texts drops them.
  private readonly plain = new Map<string, string>();

  readonly t = (key: string, options?: TOptions): string => {
    if (options === undefined) {
      const known = this.plain.get(key);
      if (known !== undefined) return known;
    }
    const text = this.instance.exists(key, options) ? String(this.instance.t(key, options as TOptions)) : key;
    if (options === undefined) this.plain.set(key, text);
    return text;
  };

  /** Looks up texts shaped like keys or known as keys; anything else is a literal label. */
  label(text: string, options?: TOptions): string {
    if (KEY_SHAPE.test(text) || this.instance.exists(text)) return this.t(text, options);
    return text;
  }

  addBundle(namespace: string, texts: Record<string, TextTree>): void {
    for (const [language, object] of Object.entries(texts)) {
      this.locales.add(language);
      this.instance.addResourceBundle(language, namespace, object, true, true);
    }
    const english = texts.en;
    if (!english) return;
    const key = Object.keys(this.tables.english).find((k) => this.tables.english[k] === english);
    if (!key) return;
    const folder = key.slice(0, -'en.json'.length);
    this.namespaces.set(folder, namespace);
    for (const [language, files] of this.loaded) {
      const file = files.get(folder);
      if (file) this.instance.addResourceBundle(language, namespace, file, true, true);
    }
  }

  async load(language: string): Promise<void> {
    if (BUILT_IN.has(language) || this.loaded.has(language)) return;
    const files = new Map<string, TextTree>();
    await Promise.all(
      this.entries
        .filter((entry) => entry.language === language)
        .map(async (entry) => {
          try {
            files.set(entry.folder, await entry.load());
          } catch (error) {
            console.error(`[vantorel] cannot load the translation ${entry.key}`, error);
          }
        }),
    );
    this.loaded.set(language, files);
    for (const [folder, texts] of files) {
      const namespace = this.namespaces.get(folder);
      if (namespace) this.instance.addResourceBundle(language, namespace, texts, true, true);
    }
  }

  availableLocales(): string[] {
    return [...this.locales].sort();
  }

  match(tag: string): string | null {
    const clean = tag.trim().replace(/_/g, '-');
    if (!clean) return null;
    const lower = clean.toLowerCase();
    const known = new Map([...this.locales].map((l) => [l.toLowerCase(), l]));
    const exact = known.get(lower);
    if (exact) return exact;
    if (lower === 'zh' || lower.startsWith('zh-')) {
      if (/hant|-tw|-hk|-mo/.test(lower) && known.has('zh-hant')) return known.get('zh-hant')!;
      return known.get('zh-cn') ?? known.get('zh-hans') ?? null;
    }
    if (lower === 'pt' || lower.startsWith('pt-')) {
      if (lower.startsWith('pt-pt') && known.has('pt-pt')) return known.get('pt-pt')!;
      return known.get('pt-br') ?? null;
    }
    let primary = lower.split('-')[0]!;
    if (['no', 'nb', 'nn'].includes(primary) && known.has('nb')) return known.get('nb')!;
    if (primary === 'iw') primary = 'he';
    if (primary === 'in') primary = 'id';
    const direct = known.get(primary);
    if (direct) return direct;
    for (const [lowerKnown, original] of known) if (lowerKnown.split('-')[0] === primary) return original;
    return null;
  }

  resolve(setting: string | null | undefined): string {
    if (setting && setting !== 'auto') return this.match(setting) ?? 'en';
    const nav = this.nav();
    const preferred = nav?.languages?.length ? nav.languages : nav?.language ? [nav.language] : [];
    for (const tag of preferred) {
      const found = this.match(tag);
      if (found) return found;
    }
    return 'en';
  }

  async setLocale(setting: string | null | undefined): Promise<void> {
    const language = this.resolve(setting);
    if (language === this.locale) return;
    const turn = ++this.switching;
    await this.load(language);
    if (turn !== this.switching) return;
    await this.instance.changeLanguage(language);
    if (typeof document !== 'undefined') {
      document.documentElement.lang = language;
      document.documentElement.dir = RTL.has(language) ? 'rtl' : 'ltr';
    }
    this.localeEmitter.fire(language);
  }

  collator(options?: Intl.CollatorOptions): Intl.Collator {
    try {
      return new Intl.Collator(this.locale, options);
    } catch {
      return new Intl.Collator('en', options);
    }
  }
}
