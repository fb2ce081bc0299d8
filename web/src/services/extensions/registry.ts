// Switchable built-in extensions: each ships with the editor, is on by default and can be turned
// off and on at any time; the ids that are off live in the setting "extensions.disabled".
import { Emitter, toDisposable, type Disposable } from '../../base/events';
import type { App } from '../app';

export const DISABLED_SETTING = 'extensions.disabled';

export interface ExtensionDefinition {
  /** "vl." followed by the feature name. */
  id: string;
  /** UI-text keys of the feature's namespace. */
  name: string;
  description: string;
  /** SVG markup of a 24 by 24 line icon. */
  icon?: string;
  activate(app: App): Disposable | void | Promise<Disposable | void>;
}

export interface ExtensionEntry {
  def: ExtensionDefinition;
  active: Disposable | null;
  error: string | null;
  /** What a declared definition stood in with, until the feature's own has started in its place. */
  retired?: Disposable | null;
}

export interface ExtensionListing {
  def: ExtensionDefinition;
  enabled: boolean;
  active: boolean;
  error: string | null;
}

export type ExtensionStatus = 'off' | 'starting' | 'on' | 'failed';

/** An extension as the views show it. */
export interface ExtensionRow {
  id: string;
  name: string;
  description: string;
  icon: string | undefined;
  enabled: boolean;
  status: ExtensionStatus;
  /** The last start failure, only while the extension is on. */
  error: string | null;
}

const EMPTY: Disposable = { dispose: () => undefined };

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class ExtensionRegistry {
  private readonly entries: ExtensionEntry[] = [];
  private readonly changed = new Emitter<void>();
  readonly onDidChange = this.changed.event;
  private queue: Promise<void> = Promise.resolve();

  constructor(private readonly app: App) {
    app.settings.registerDefaults({ [DISABLED_SETTING]: [] });
    app.settings.onDidChange(({ keys }) => {
      if (keys.includes(DISABLED_SETTING)) void this.sync();
    });
  }

  /** Entries listed ahead of their feature's code, until the feature registers its own definition. */
  private readonly standIns = new Set<ExtensionEntry>();

  register(def: ExtensionDefinition): Disposable {
    const existing = this.entries.find((e) => e.def.id === def.id);
    if (existing && !this.standIns.has(existing)) throw new Error(`extension already registered: ${def.id}`);
    let entry: ExtensionEntry;
    if (existing) {
      // The feature's own definition takes the declared one's place in the list, and starts if on.
      // What the declared one stands in with stays until the feature's own has taken its places
      // (a command keeps its place in the order); off, it goes at once.
      this.standIns.delete(existing);
      existing.retired = existing.active;
      existing.active = null;
      if (!this.isEnabled(def.id)) this.retire(existing);
      existing.def = def;
      existing.error = null;
      entry = existing;
    } else {
      entry = { def, active: null, error: null };
      this.entries.push(entry);
    }
    this.changed.fire();
    void this.sync();
    return toDisposable(() => {
      const at = this.entries.indexOf(entry);
      if (at < 0) return;
      this.entries.splice(at, 1);
      this.standIns.delete(entry);
      this.retire(entry);
      this.stop(entry);
      this.changed.fire();
    });
  }

  /**
   * Lists `def` for a feature whose code has not loaded: it can be switched like any other, and
   * the feature's own definition registered under the same id replaces it.
   */
  declare(def: ExtensionDefinition): Disposable {
    const registered = this.register(def);
    this.standIns.add(this.entries.find((e) => e.def === def)!);
    return registered;
  }

  private disabledIds(): string[] {
    const value = this.app.settings.get<unknown>(DISABLED_SETTING);
    return Array.isArray(value) ? value.map((v) => String(v)) : [];
  }

  isEnabled(id: string): boolean {
    return !this.disabledIds().includes(id);
  }

  list(): ExtensionListing[] {
    const disabled = new Set(this.disabledIds());
    return this.entries.map((e) => ({
      def: e.def,
      enabled: !disabled.has(e.def.id),
      active: e.active !== null,
      error: e.error,
    }));
  }

  setEnabled(id: string, on: boolean): void {
    const ids = new Set(this.disabledIds());
    if (on) ids.delete(id);
    else ids.add(id);
    this.app.settings.set(DISABLED_SETTING, [...ids].sort());
  }

  /** Chained after the previous run, so two never overlap. */
  sync(): Promise<void> {
    this.queue = this.queue.then(() => this.run());
    return this.queue;
  }

  private async run(): Promise<void> {
    const disabled = new Set(this.disabledIds());
    for (const entry of [...this.entries]) {
      const enabled = !disabled.has(entry.def.id);
      if (enabled && entry.active === null) {
        const { def } = entry;
        try {
          const active = (await def.activate(this.app)) ?? EMPTY;
          // Replaced meanwhile by the feature's own definition: that one starts on the next run.
          if (entry.def !== def) active.dispose();
          else entry.active = active;
          entry.error = null;
        } catch (error) {
          entry.error = messageOf(error);
          console.error(`[vantorel] extension ${entry.def.id} failed to start`, error);
        }
        this.retire(entry);
      } else if (!enabled) {
        this.retire(entry);
        if (entry.active !== null) this.stop(entry);
      }
    }
    this.changed.fire();
  }

  /** Removes what a declared definition, replaced by the feature's own, stood in with. */
  private retire(entry: ExtensionEntry): void {
    const retired = entry.retired;
    entry.retired = null;
    if (!retired) return;
    try {
      retired.dispose();
    } catch (error) {
      console.error(`[vantorel] extension ${entry.def.id} failed to stop`, error);
    }
    this.app.menus.invalidate();
  }

  private stop(entry: ExtensionEntry): void {
    const active = entry.active;
    if (!active) return;
    entry.active = null;
    try {
      active.dispose();
    } catch (error) {
      console.error(`[vantorel] extension ${entry.def.id} failed to stop`, error);
    }
    this.app.menus.invalidate();
  }
}

function statusOf(listing: ExtensionListing): ExtensionStatus {
  if (!listing.enabled) return 'off';
  if (listing.error !== null) return 'failed';
  return listing.active ? 'on' : 'starting';
}

/** The rows by translated name, keeping those whose name, id or description holds the query. */
export function extensionRows(app: App, query = ''): ExtensionRow[] {
  const locale = app.i18n.locale;
  const needle = query.trim().toLocaleLowerCase(locale);
  const collator = app.i18n.collator({ sensitivity: 'base' });
  return extensionRegistry(app)
    .list()
    .map((listing) => ({
      id: listing.def.id,
      name: app.t(listing.def.name),
      description: app.t(listing.def.description),
      icon: listing.def.icon,
      enabled: listing.enabled,
      status: statusOf(listing),
      error: listing.enabled ? listing.error : null,
    }))
    .filter(
      (row) =>
        needle === '' ||
        [row.name, row.id, row.description].some((text) => text.toLocaleLowerCase(locale).includes(needle)),
    )
    .sort((a, b) => collator.compare(a.name, b.name));
}

/**
 * The icon as a data URL of a stroked 24 by 24 SVG; the views use it as a mask over the text
 * colour, so the icon follows the theme.
 */
export function extensionIconUrl(markup: string): string {
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" ' +
    `stroke-linecap="round" stroke-linejoin="round">${markup}</svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

const registries = new WeakMap<App, ExtensionRegistry>();

/** The App's registry, created on first use. */
export function extensionRegistry(app: App): ExtensionRegistry {
  let registry = registries.get(app);
  if (!registry) {
    registry = new ExtensionRegistry(app);
    registries.set(app, registry);
  }
  return registry;
}

export function defineExtension(app: App, def: ExtensionDefinition): Disposable {
  return extensionRegistry(app).register(def);
}

/** Resolves once the extensions registered so far have started; at once when the app has none. */
export function extensionsStarted(app: App): Promise<void> {
  return registries.get(app)?.sync() ?? Promise.resolve();
}
