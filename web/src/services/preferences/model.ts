// The Preferences dialog's data: preference items, the categories they sit in, the pages features
// add, and which of them are shown.
import type { ReactNode } from 'react';
import { Emitter, toDisposable, type Disposable } from '../../base/events';
import type { App } from '../app';
import { serviceKey } from '../extension-points';

export type PreferenceKind = 'boolean' | 'number' | 'string' | 'font' | 'folder' | 'select' | 'numberList' | 'custom';

/** What the dialog hands to an item's functions. */
export interface PreferenceContext {
  app: App;
  themes: ThemeServiceLike | null;
}

/** The part of the theme service the dialog reads; absent until a theme feature provides one. */
export interface ThemeServiceLike {
  list(): Array<{ id: string; name: string; kind: 'light' | 'dark' }>;
  currentId(): string;
  onDidApply(listener: () => void): Disposable;
  /** The font family and size the active theme sets, if any. */
  themeFont?(): { name: string; family?: string; size?: number } | null;
}

export interface PreferenceOption {
  value: string;
  label: string;
}

export interface PreferenceNote {
  text: string;
  action?: { label: string; run(): void };
}

export interface PreferenceItem {
  key: string;
  kind: PreferenceKind;
  category: string;
  labelKey?: string;
  label?(ctx: PreferenceContext): string;
  hintKey?: string;
  hint?(ctx: PreferenceContext): string;
  options?(ctx: PreferenceContext): PreferenceOption[];
  min?: number;
  max?: number;
  step?: number;
  maxItems?: number;
  value?(ctx: PreferenceContext): unknown;
  enabled?(ctx: PreferenceContext): boolean;
  visible?(ctx: PreferenceContext): boolean;
  /** A text key: the row is shown disabled with that text. */
  unavailable?(ctx: PreferenceContext): string | null | undefined;
  note?(ctx: PreferenceContext): PreferenceNote | null | undefined;
  render?(ctx: PreferenceContext): ReactNode;
}

export interface PreferencePage {
  id: string;
  label(ctx: PreferenceContext): string;
  /** A text key for the heading shown where the group changes. */
  group?: string;
  items: Array<Omit<PreferenceItem, 'category'> & { category?: string }>;
}

export const CATEGORIES = [
  'general',
  'tabBar',
  'editing',
  'appearance',
  'margins',
  'newDocument',
  'defaultDirectory',
  'recentFiles',
  'fileAssociation',
  'language',
  'highlighting',
  'print',
  'searching',
  'backup',
  'autoCompletion',
  'multiInstance',
  'delimiter',
  'performance',
  'cloudLink',
  'searchEngine',
  'files',
] as const;

/** The items and pages of one App. */
export class PreferenceRegistry {
  private readonly lists: PreferenceItem[][] = [];
  /** Lists whose rows arrive when the items are first needed, each filling its own place in `lists`. */
  private readonly later: Array<() => Promise<void>> = [];
  private loading: Promise<void> | null = null;
  private readonly pageList: PreferencePage[] = [];
  private readonly changed = new Emitter<void>();
  readonly onDidChange = this.changed.event;

  addItems(items: PreferenceItem[]): Disposable {
    const list = [...items];
    this.lists.push(list);
    this.changed.fire();
    return toDisposable(() => {
      const at = this.lists.indexOf(list);
      if (at >= 0) this.lists.splice(at, 1);
      this.changed.fire();
    });
  }

  /** Adds the items `load` gives once `loadAll` is called: rows whose code need not load at start. */
  addItemsLater(load: () => Promise<PreferenceItem[]>): void {
    const list: PreferenceItem[] = [];
    this.lists.push(list);
    this.later.push(async () => {
      list.push(...(await load()));
      this.changed.fire();
    });
  }

  /** Loads the items added for later; a load that fails is tried again by the next call. */
  loadAll(): Promise<void> {
    this.loading ??= (async () => {
      while (this.later.length > 0) {
        await this.later[0]!();
        this.later.shift();
      }
    })().finally(() => (this.loading = null));
    return this.loading;
  }

  addPage(page: PreferencePage): Disposable {
    const at = this.pageList.findIndex((p) => p.id === page.id);
    if (at >= 0) this.pageList[at] = page;
    else this.pageList.push(page);
    this.changed.fire();
    return toDisposable(() => {
      const i = this.pageList.indexOf(page);
      if (i >= 0) this.pageList.splice(i, 1);
      this.changed.fire();
    });
  }

  pages(): readonly PreferencePage[] {
    return this.pageList;
  }

  /** Every item once by key: a later item replaces an earlier one and takes its own, later place. */
  items(): PreferenceItem[] {
    const byKey = new Map<string, PreferenceItem>();
    const put = (item: PreferenceItem) => {
      byKey.delete(item.key);
      byKey.set(item.key, item);
    };
    for (const list of this.lists) for (const item of list) put(item);
    for (const page of this.pageList) for (const item of page.items) put({ ...item, category: page.id });
    return [...byKey.values()];
  }
}

/** The App's preference items and pages, made on first use whichever feature comes first. */
export const PREFERENCES = serviceKey<PreferenceRegistry>('preferences.registry');

/** The rows of the built-in categories, which come with the Preferences' own code. */
export interface BuiltInRows {
  load(): Promise<PreferenceItem[]>;
}
export const BUILT_IN_ROWS = serviceKey<BuiltInRows>('preferences.builtInRows');

export function preferenceRegistry(app: Pick<App, 'provide' | 'service' | 'serviceIfOffered'>): PreferenceRegistry {
  let registry = app.service(PREFERENCES);
  if (!registry) {
    registry = new PreferenceRegistry();
    // The built-in rows stay first among the lists, whenever their code arrives.
    registry.addItemsLater(async () => (await (await app.serviceIfOffered(BUILT_IN_ROWS))?.load()) ?? []);
    app.provide(PREFERENCES, registry);
  }
  return registry;
}

export function addPreferenceItems(
  app: Pick<App, 'provide' | 'service' | 'serviceIfOffered'>,
  items: PreferenceItem[],
): Disposable {
  return preferenceRegistry(app).addItems(items);
}

export function addPreferencePage(
  app: Pick<App, 'provide' | 'service' | 'serviceIfOffered'>,
  page: PreferencePage,
): Disposable {
  return preferenceRegistry(app).addPage(page);
}

/** Whether an item appears: custom and unavailable ones always, others once their setting has a default. */
export function isShown(item: PreferenceItem, ctx: PreferenceContext): boolean {
  if (item.visible && !item.visible(ctx)) return false;
  if (item.kind === 'custom' || item.unavailable?.(ctx)) return true;
  return ctx.app.settings.getDefault(item.key) !== undefined;
}

export interface ShownCategory {
  id: string;
  label: string;
  /** The heading shown above this page, where the group changes. */
  heading: string | null;
  items: PreferenceItem[];
}

/** The shown categories in order: the built-in ones, then the pages; each only with a shown item. */
export function shownCategories(registry: PreferenceRegistry, ctx: PreferenceContext): ShownCategory[] {
  const { t } = ctx.app;
  const items = registry.items().filter((item) => isShown(item, ctx));
  const of = (id: string) => items.filter((item) => item.category === id);
  const out: ShownCategory[] = CATEGORIES.map((id) => ({
    id,
    label: t(`prefs:category.${id}`),
    heading: null,
    items: of(id),
  }));
  const shown = out.filter((c) => c.items.length > 0);
  let group: string | undefined;
  for (const page of registry.pages()) {
    if ((CATEGORIES as readonly string[]).includes(page.id)) continue;
    const pageItems = of(page.id);
    if (pageItems.length === 0) continue;
    const heading = page.group !== undefined && page.group !== group ? t(page.group) : null;
    group = page.group;
    shown.push({ id: page.id, label: page.label(ctx), heading, items: pageItems });
  }
  return shown;
}

export function itemLabel(item: PreferenceItem, ctx: PreferenceContext): string {
  if (item.label) return item.label(ctx);
  return item.labelKey ? ctx.app.t(item.labelKey) : item.key;
}

export function itemHint(item: PreferenceItem, ctx: PreferenceContext): string | null {
  if (item.hint) return item.hint(ctx);
  return item.hintKey ? ctx.app.t(item.hintKey) : null;
}
