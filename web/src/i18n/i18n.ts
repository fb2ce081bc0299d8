// UI text: every visible text is looked up by key ("namespace:path.to.text") in the current
// language, falling back to English and then to the key itself.
import i18next, { type i18n as I18nInstance, type TOptions } from 'i18next';
import { Emitter } from '../base/events';
import type { Remembered } from '../base/remember';
import englishCommon from '../locales/en/common.json';
import {
  englishFeatureTexts,
  localeLoaderTable,
  onDemandLanguages,
  turkishCommon,
  turkishFeatureTexts,
  type LocaleLoader,
  type TextTree,
} from './locale-table';
import { englishViewTexts, turkishViewTexts } from './view-texts';

export const COMMON_FOLDER = '#common';
const RTL = new Set(['ar', 'fa', 'he']);
const KEY_SHAPE = /^[A-Za-z0-9_-]+:[A-Za-z0-9_.-]+$/;
// "namespace:path.to.text" or "path.to.text" in the common namespace, with no empty step.
const PLAIN_KEY = /^(?:([A-Za-z0-9_-]+):)?([A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]+)*)$/;
const DEFAULT_NAMESPACE = 'common';
// A text holding either has to go through i18next: interpolation or nesting.
const NEEDS_I18NEXT = /\{\{|\$t\(/;

// What a dotted path reaches in one bundle: a text, nothing, or something only i18next answers
// exactly: a branch, a text standing where the path goes on, or keys that hold dots themselves.
const UNSURE = Symbol('unsure');
function textAt(tree: TextTree | undefined, path: readonly string[]): string | undefined | typeof UNSURE {
  let node: string | TextTree | undefined = tree;
  for (const step of path) {
    if (node === undefined) return undefined;
    if (typeof node !== 'object') return UNSURE;
    if (!Object.hasOwn(node, step)) return Object.keys(node).some((key) => key.includes('.')) ? UNSURE : undefined;
    node = node[step];
  }
  return typeof node === 'string' ? node : UNSURE;
}

export interface LocaleTables {
  /** The loader table, or a load of it; with a load, `languages` names the languages it holds. */
  loaders: Record<string, LocaleLoader> | (() => Promise<Record<string, LocaleLoader>>);
  languages?: readonly string[];
  english: Record<string, TextTree>;
  common: { en: TextTree; tr?: TextTree };
  /** The features' Turkish boot labels by locale folder, given to a feature's namespace when it registers. */
  turkish?: Record<string, TextTree>;
  /** The English texts of the features' views by locale folder, loaded with the first feature code. */
  view: Remembered<Record<string, TextTree>>;
  /** The Turkish texts of the features' views by locale folder, loaded when Turkish is chosen. */
  turkishView?: () => Promise<Record<string, TextTree>>;
}

/** The tables the product ships. */
export const BUILT_IN_TABLES: LocaleTables = {
  loaders: localeLoaderTable,
  languages: onDemandLanguages,
  english: englishFeatureTexts,
  common: { en: englishCommon as TextTree, tr: turkishCommon },
  turkish: turkishFeatureTexts,
  view: englishViewTexts,
  turkishView: turkishViewTexts,
};

const VIEW_FOLDER = 'view/';

/** Splits a loader key into its folder and language; a feature's view texts sit in `view/` below. */
export function splitLoaderKey(key: string): { folder: string; language: string } | null {
  const common = /(?:^|\/)locales\/([^/]+)\/common\.json$/.exec(key);
  if (common && !key.includes('/features/')) return { folder: COMMON_FOLDER, language: common[1]! };
  const feature = /^(.*\/locales\/(?:view\/)?)([^/]+)\.json$/.exec(key);
  return feature ? { folder: feature[1]!, language: feature[2]! } : null;
}

export type Navigatorish = { languages?: readonly string[]; language?: string } | undefined;

export class I18nService {
  private readonly i18next: I18nInstance;
  // Bundles handed over but not yet merged into i18next, by namespace, in the order given.
  // Merging every feature's texts at boot costs more than the look-ups that need i18next: a
  // namespace is merged when i18next is first asked about it; plain texts are read from here.
  private readonly staged = new Map<string, Array<{ language: string; texts: TextTree }>>();
  private readonly locales = new Set<string>(['en', 'tr']);
  private readonly namespaces = new Map<string, string>([[COMMON_FOLDER, 'common']]);
  private readonly loaded = new Map<string, Map<string, TextTree>>();
  // Single files loaded outside a whole language (`loadInEveryLanguage`), by loader key.
  private readonly loadedFiles = new Set<string>();
  private entries: Array<{ key: string; folder: string; language: string; load: LocaleLoader }> | null = null;
  private readonly localeEmitter = new Emitter<string>();
  /** Fires with the current language on a switch, and when texts asked for before they arrived do. */
  readonly onDidChangeLocale = this.localeEmitter.event;
  private switching = 0;
  // The English view texts once staged; a look-up that missed them before they came waits for them.
  private viewTexts: Record<string, TextTree> | undefined;
  private awaitingViewTexts = false;

  constructor(
    private readonly tables: LocaleTables = BUILT_IN_TABLES,
    private readonly nav: () => Navigatorish = () => (typeof navigator === 'undefined' ? undefined : navigator),
  ) {
    if (typeof tables.loaders === 'function') for (const language of tables.languages ?? []) this.locales.add(language);
    else this.entries = this.entriesOf(tables.loaders);
    this.i18next = i18next.createInstance();
    void this.i18next.init({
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
    this.i18next.on('languageChanged', forget);
    this.i18next.store.on('added', forget);
    this.i18next.store.on('removed', forget);
  }

  /** The i18next instance, with every bundle handed over so far merged in: costly, for tests. */
  get instance(): I18nInstance {
    for (const namespace of [...this.staged.keys()]) this.merge(namespace);
    return this.i18next;
  }

  get locale(): string {
    return this.i18next.language;
  }

  private stage(language: string, namespace: string, texts: TextTree): void {
    const list = this.staged.get(namespace);
    if (list) list.push({ language, texts });
    else this.staged.set(namespace, [{ language, texts }]);
    this.plain.clear();
  }

  private merge(namespace: string): void {
    const list = this.staged.get(namespace);
    if (!list) return;
    this.staged.delete(namespace);
    for (const { language, texts } of list) this.i18next.addResourceBundle(language, namespace, texts, true, true);
  }

  // The text a plain key names in the current language or its fallbacks, as i18next would give
  // it without options; UNSURE where only i18next can tell.
  private lookUp(
    namespace: string,
    path: readonly string[],
    languages: readonly string[] = this.i18next.languages ?? [this.i18next.language],
  ): string | undefined | typeof UNSURE {
    const staged = this.staged.get(namespace);
    for (const language of languages) {
      if (staged) {
        for (let i = staged.length - 1; i >= 0; i--) {
          if (staged[i]!.language !== language) continue;
          const text = textAt(staged[i]!.texts, path);
          if (text !== undefined) return text;
        }
      }
      const text = textAt(this.i18next.store.data[language]?.[namespace] as TextTree | undefined, path);
      if (text !== undefined) return text;
    }
    return undefined;
  }

  // Answers a key without options straight from the bundles when that is sure to match i18next;
  // a missing text is left to i18next too, which also tries other ways to read the key.
  private plainText(key: string, languages?: readonly string[]): string | typeof UNSURE {
    const shape = PLAIN_KEY.exec(key);
    if (!shape) return UNSURE;
    const text = this.lookUp(shape[1] ?? DEFAULT_NAMESPACE, shape[2]!.split('.'), languages);
    return text === undefined || (typeof text === 'string' && NEEDS_I18NEXT.test(text)) ? UNSURE : text;
  }

  // Merges what i18next needs to answer about a key: the namespace it may name, the default one,
  // any named in the options, and every namespace when its text may nest another.
  private prepare(key: string, options?: TOptions): I18nInstance {
    if (this.staged.size === 0) return this.i18next;
    if (options?.ns !== undefined) return this.instance;
    const shape = PLAIN_KEY.exec(key);
    const namespace = shape ? (shape[1] ?? DEFAULT_NAMESPACE) : key.split(':', 1)[0]!;
    const template = shape ? this.lookUp(namespace, shape[2]!.split('.')) : undefined;
    if (typeof template === 'string' && template.includes('$t(')) return this.instance;
    this.merge(namespace);
    this.merge(DEFAULT_NAMESPACE);
    return this.i18next;
  }

  // Texts without options, as last looked up: a view or a tab asks for the same labels again for
  // every document. Any change of language or texts drops them.
  private readonly plain = new Map<string, string>();

  readonly t = (key: string, options?: TOptions): string => {
    this.adoptViewTexts();
    if (options === undefined) {
      const known = this.plain.get(key);
      if (known !== undefined) return known;
      const direct = this.plainText(key);
      if (direct !== UNSURE) {
        this.plain.set(key, direct);
        return direct;
      }
    }
    const i18n = this.prepare(key, options);
    if (!i18n.exists(key, options)) {
      this.missed(key);
      return key;
    }
    const text = String(i18n.t(key, options as TOptions));
    if (options === undefined) this.plain.set(key, text);
    return text;
  };

  /** Texts in one language and its fallbacks, whatever the current language is. */
  fixedT(language: string): (key: string) => string {
    const languages: readonly string[] = this.i18next.services.languageUtils.toResolveHierarchy(language);
    return (key) => {
      this.adoptViewTexts();
      const direct = this.plainText(key, languages);
      if (direct !== UNSURE) return direct;
      const i18n = this.prepare(key);
      return i18n.exists(key, { lng: language }) ? String(i18n.getFixedT(language)(key)) : key;
    };
  }

  /** Settles once this service's view texts are in: code loaded after the boot waits for it before it shows labels. */
  async viewTextsReady(): Promise<void> {
    await this.tables.view();
    this.adoptViewTexts();
  }

  // Stages the view texts the first time they are seen loaded (by this service or by feature code).
  private adoptViewTexts(): void {
    const table = this.tables.view.loaded;
    if (table === undefined || table === this.viewTexts) return;
    this.viewTexts = table;
    for (const [folder, namespace] of this.namespaces) {
      const texts = table[folder];
      if (texts) this.stage('en', namespace, texts);
    }
  }

  // A feature's text asked for before its view texts came (code not loaded through `loadOnce` or
  // `lazyView`) shows its key until they arrive; then every view is told to look again.
  private missed(key: string): void {
    if (this.awaitingViewTexts || this.tables.view.loaded !== undefined) return;
    const namespace = PLAIN_KEY.exec(key)?.[1];
    const feature = [...this.namespaces].some(([folder, name]) => name === namespace && folder !== COMMON_FOLDER);
    if (!feature) return;
    this.awaitingViewTexts = true;
    this.tables.view().then(
      () => {
        this.awaitingViewTexts = false;
        this.adoptViewTexts();
        this.localeEmitter.fire(this.locale);
      },
      (error: unknown) => {
        this.awaitingViewTexts = false;
        console.error('[vantorel] cannot load the view texts', error);
      },
    );
  }

  /** Looks up texts shaped like keys or known as keys; anything else is a literal label. */
  label(text: string, options?: TOptions): string {
    this.adoptViewTexts();
    if (KEY_SHAPE.test(text)) return this.t(text, options);
    if (this.plainText(text) !== UNSURE || this.prepare(text).exists(text)) return this.t(text, options);
    return text;
  }

  /** The built-in file each English text tree came from, indexed once rather than searched per bundle. */
  private englishFiles: Map<TextTree, string> | null = null;

  private englishFile(english: TextTree): string | undefined {
    if (!this.englishFiles) {
      this.englishFiles = new Map();
      for (const [file, tree] of Object.entries(this.tables.english))
        if (!this.englishFiles.has(tree)) this.englishFiles.set(tree, file);
    }
    return this.englishFiles.get(english);
  }

  addBundle(namespace: string, texts: Record<string, TextTree>): void {
    for (const [language, object] of Object.entries(texts)) {
      this.locales.add(language);
      this.stage(language, namespace, object);
    }
    const english = texts.en;
    if (!english) return;
    const key = this.englishFile(english);
    if (!key) return;
    const folder = key.slice(0, -'en.json'.length);
    this.namespaces.set(folder, namespace);
    const turkish = this.tables.turkish?.[folder];
    if (turkish && !texts.tr) this.stage('tr', namespace, turkish);
    const view = this.viewTexts?.[folder];
    if (view) this.stage('en', namespace, view);
    for (const [language, files] of this.loaded) {
      for (const file of [files.get(folder), files.get(folder + VIEW_FOLDER)]) {
        if (file) this.stage(language, namespace, file);
      }
    }
  }

  /** Drops the texts of `namespace` in `language`, staged or merged; a switched-off plugin leaves none behind. */
  removeBundle(namespace: string, language: string): void {
    const staged = this.staged.get(namespace);
    if (staged) {
      const kept = staged.filter((entry) => entry.language !== language);
      if (kept.length > 0) this.staged.set(namespace, kept);
      else this.staged.delete(namespace);
    }
    if (this.i18next.hasResourceBundle(language, namespace)) this.i18next.removeResourceBundle(language, namespace);
    this.plain.clear();
  }

  private entriesOf(loaders: Record<string, LocaleLoader>) {
    const entries: Array<{ key: string; folder: string; language: string; load: LocaleLoader }> = [];
    for (const [key, load] of Object.entries(loaders)) {
      const split = splitLoaderKey(key);
      if (!split) continue;
      entries.push({ key, ...split, load });
      if (split.folder === COMMON_FOLDER) this.locales.add(split.language);
    }
    return entries;
  }

  private async loaderEntries() {
    if (this.entries) return this.entries;
    const { loaders } = this.tables;
    try {
      this.entries ??= this.entriesOf(typeof loaders === 'function' ? await loaders() : loaders);
    } catch (error) {
      console.error('[vantorel] cannot load the translation table', error);
      return [];
    }
    return this.entries;
  }

  async load(language: string): Promise<void> {
    if (language === 'en' || this.loaded.has(language)) return;
    // Turkish ships with the main module and its view chunk: no need to fetch the table for it.
    const entries = language === 'tr' && typeof this.tables.loaders === 'function' ? [] : await this.loaderEntries();
    const files = new Map<string, TextTree>();
    const turkishView = async () => {
      if (language !== 'tr' || !this.tables.turkishView) return;
      try {
        for (const [folder, texts] of Object.entries(await this.tables.turkishView()))
          files.set(folder + VIEW_FOLDER, texts);
      } catch (error) {
        console.error('[vantorel] cannot load the Turkish view texts', error);
      }
    };
    await Promise.all([
      turkishView(),
      ...entries
        .filter((entry) => entry.language === language)
        .map(async (entry) => {
          try {
            files.set(entry.folder, await entry.load());
          } catch (error) {
            console.error(`[vantorel] cannot load the translation ${entry.key}`, error);
          }
        }),
    ]);
    this.loaded.set(language, files);
    for (const [folder, texts] of files) {
      const namespace = this.namespaces.get(
        folder.endsWith(VIEW_FOLDER) ? folder.slice(0, -VIEW_FOLDER.length) : folder,
      );
      if (namespace) this.stage(language, namespace, texts);
    }
  }

  /**
   * Loads `namespace`'s own texts in every language (its view texts too with `views`), and nothing
   * else of those languages: for code that must recognise one of its texts in whatever language it
   * was written, without fetching every language whole.
   */
  async loadInEveryLanguage(namespace: string, { views = false } = {}): Promise<void> {
    const folder = [...this.namespaces].find(([, name]) => name === namespace)?.[0];
    if (folder === undefined) return;
    const entries = (await this.loaderEntries()).filter(
      (entry) =>
        (entry.folder === folder || (views && entry.folder === folder + VIEW_FOLDER)) &&
        entry.language !== 'en' &&
        !this.loaded.has(entry.language) &&
        !this.loadedFiles.has(entry.key),
    );
    await Promise.all(
      entries.map(async (entry) => {
        try {
          const texts = await entry.load();
          if (this.loadedFiles.has(entry.key) || this.loaded.has(entry.language)) return;
          this.loadedFiles.add(entry.key);
          this.stage(entry.language, namespace, texts);
        } catch (error) {
          console.error(`[vantorel] cannot load the translation ${entry.key}`, error);
        }
      }),
    );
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
    await this.i18next.changeLanguage(language);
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
