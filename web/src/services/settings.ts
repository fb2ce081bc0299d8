// Flat dotted settings with registered defaults, the user's values and per-language sections;
// the text of "settings.json" and the flattened form its writer compares.
import { toDisposable, type Disposable, type Event } from '../base/events';

export type SettingValue = unknown;
export type SettingsMap = Record<string, SettingValue>;
export interface SettingsChange {
  keys: string[];
}

const SECTION = /^\[([^\]]*)\]$/;

const jsonText = (value: unknown) => JSON.stringify(value);
const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
/** Object-valued sections; arrays are no sections. */
const isSectionValue = (value: unknown): value is Record<string, unknown> => isObject(value);
const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** "settings.json" text: sorted top-level keys, two-space indentation, a final line break. */
/** Equal values; a default declared ahead of its feature is a copy of the feature's own. */
function sameValue(a: unknown, b: unknown): boolean {
  return a === b || (typeof a === 'object' && typeof b === 'object' && JSON.stringify(a) === JSON.stringify(b));
}

export function formatSettingsFile(object: Record<string, unknown>): string {
  const sorted: Record<string, unknown> = {};
  for (const key of Object.keys(object).sort(byCodeUnits)) sorted[key] = object[key];
  return `${JSON.stringify(sorted, null, 2)}\n`;
}

export class SettingsService {
  private readonly defaults = new Map<string, SettingValue>();
  private readonly user = new Map<string, SettingValue>();
  private readonly languageOverrideMap = new Map<string, Record<string, SettingValue>>();
  private readonly languageDefaults = new Map<string, Record<string, SettingValue>>();
  private version = 0;
  /** Each listener with the serial it subscribed at. */
  private readonly listeners = new Map<(change: SettingsChange) => void, number>();
  private serial = 0;

  readonly onDidChange: Event<SettingsChange> = (listener) => {
    const entry = (change: SettingsChange) => listener(change);
    this.listeners.set(entry, ++this.serial);
    return toDisposable(() => {
      this.listeners.delete(entry);
    });
  };

  private fire(keys: string[]): void {
    this.version++;
    this.deliver(() => keys);
  }

  /** Calls every listener (a snapshot) with the keys `keysFor` gives it, when there are any. */
  private deliver(keysFor: (subscribed: number) => string[]): void {
    for (const [listener, subscribed] of [...this.listeners]) {
      const keys = keysFor(subscribed);
      if (keys.length === 0) continue;
      try {
        listener({ keys });
      } catch (error) {
        console.error('[vantorel] listener failed', error);
      }
    }
  }

  /**
   * Keys of defaults registered while held, with the serial at their registration: announced in
   * one change when the hold ends, to the listeners that were there when the default came (as
   * they would have heard it at once); a feature's own listener does not hear its own defaults.
   */
  private heldDefaults: Map<string, number> | null = null;
  private holds = 0;

  /**
   * Holds back the announcements of registered defaults until the returned function is called:
   * a batch of registrations tells the listeners once, not once per feature.
   */
  holdDefaultChanges(): () => void {
    this.holds++;
    this.heldDefaults ??= new Map();
    let released = false;
    return () => {
      if (released) return;
      released = true;
      if (--this.holds > 0) return;
      const held = [...(this.heldDefaults ?? [])];
      this.heldDefaults = null;
      if (held.length === 0) return;
      this.version++;
      this.deliver((subscribed) => held.filter(([, registered]) => registered >= subscribed).map(([key]) => key));
    };
  }

  private announceDefaults(keys: string[]): void {
    if (this.heldDefaults) {
      this.version++;
      for (const key of keys) this.heldDefaults.set(key, this.serial);
    } else this.fire(keys);
  }

  registerDefaults(map: SettingsMap): Disposable {
    const keys = Object.keys(map);
    for (const key of keys) {
      if (this.defaults.has(key) && !sameValue(this.defaults.get(key), map[key])) {
        console.warn('[vantorel] default for setting', key, 'redefined');
      }
      this.defaults.set(key, map[key]);
    }
    this.announceDefaults(keys);
    return toDisposable(() => {
      for (const key of keys) this.defaults.delete(key);
    });
  }

  registerLanguageDefaults(language: string, map: SettingsMap): Disposable {
    const current = { ...(this.languageDefaults.get(language) ?? {}), ...map };
    this.languageDefaults.set(language, current);
    const keys = Object.keys(map);
    this.announceDefaults(keys);
    return toDisposable(() => {
      const section = this.languageDefaults.get(language);
      if (!section) return;
      for (const key of keys) if (section[key] === map[key]) delete section[key];
      if (Object.keys(section).length === 0) this.languageDefaults.delete(language);
      this.fire(keys);
    });
  }

  get<V = SettingValue>(key: string, language?: string): V {
    if (language !== undefined) {
      const section = this.languageOverrideMap.get(language);
      if (section && key in section) return section[key] as V;
      const defaults = this.languageDefaults.get(language);
      if (defaults && key in defaults) return defaults[key] as V;
    }
    if (this.user.has(key)) return this.user.get(key) as V;
    return this.defaults.get(key) as V;
  }

  getRaw<V = SettingValue>(key: string, language?: string): V {
    return this.get<V>(key, language);
  }

  getDefault<V = SettingValue>(key: string): V {
    return this.defaults.get(key) as V;
  }

  isModified(key: string): boolean {
    return this.user.has(key);
  }

  set(key: string, value: SettingValue): void {
    this.setMany({ [key]: value });
  }

  setMany(map: SettingsMap): void {
    const changed: string[] = [];
    for (const [key, value] of Object.entries(map)) {
      if (value === undefined || jsonText(value) === jsonText(this.defaults.get(key))) {
        if (this.user.delete(key)) changed.push(key);
      } else if (!this.user.has(key) || jsonText(this.user.get(key)) !== jsonText(value)) {
        this.user.set(key, value);
        changed.push(key);
      }
    }
    if (changed.length > 0) this.fire(changed);
  }

  reset(key: string): void {
    if (this.user.delete(key)) this.fire([key]);
  }

  setLanguageOverride(language: string, key: string, value: SettingValue): void {
    const section = { ...(this.languageOverrideMap.get(language) ?? {}) };
    if (value === undefined) delete section[key];
    else section[key] = value;
    if (Object.keys(section).length === 0) this.languageOverrideMap.delete(language);
    else this.languageOverrideMap.set(language, section);
    this.fire([key]);
  }

  languageOverrides(language: string): Record<string, SettingValue> {
    return { ...(this.languageOverrideMap.get(language) ?? {}) };
  }

  /** Replaces the user values and sections with those of the text. */
  load(text?: string | null): void {
    const keys = new Set<string>([...this.defaults.keys(), ...this.user.keys()]);
    this.user.clear();
    this.languageOverrideMap.clear();
    if (text !== undefined && text !== null) {
      let parsed: unknown;
      try {
        parsed = JSON.parse(text);
      } catch {
        console.warn('[vantorel] settings.json is not valid JSON; using defaults');
        parsed = {};
      }
      if (isObject(parsed)) {
        for (const [key, value] of Object.entries(parsed)) {
          const match = SECTION.exec(key);
          if (match && isSectionValue(value)) {
            this.languageOverrideMap.set(match[1]!, { ...value });
            for (const inner of Object.keys(value)) keys.add(inner);
          } else {
            this.user.set(key, value);
            keys.add(key);
          }
        }
      }
    }
    this.fire([...keys]);
  }

  private fileObject(): Record<string, unknown> {
    const object: Record<string, unknown> = {};
    for (const [key, value] of this.user) object[key] = value;
    for (const [language, section] of this.languageOverrideMap) object[`[${language}]`] = { ...section };
    return object;
  }

  serialize(): string {
    return formatSettingsFile(this.fileObject());
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    const d = this.onDidChange(() => listener());
    return () => d.dispose();
  };

  readonly getVersion = (): number => this.version;
}

/** Entry key -> value; a section's inner keys become "[id]" NUL key. */
export type FlatSettings = Map<string, unknown>;

export function flattenSettingsObject(object: Record<string, unknown>): FlatSettings {
  const flat: FlatSettings = new Map();
  for (const [key, value] of Object.entries(object)) {
    if (SECTION.test(key) && isSectionValue(value)) {
      for (const [inner, innerValue] of Object.entries(value)) flat.set(`${key}\u0000${inner}`, innerValue);
    } else flat.set(key, value);
  }
  return flat;
}

export function flattenSettings(settings: SettingsService): FlatSettings {
  return flattenSettingsObject(JSON.parse(settings.serialize()) as Record<string, unknown>);
}

/** The entries present on one side only, or whose JSON texts differ. */
export function changedEntries(baseline: FlatSettings, current: FlatSettings): string[] {
  const keys = new Set([...baseline.keys(), ...current.keys()]);
  return [...keys].filter(
    (key) => baseline.has(key) !== current.has(key) || jsonText(baseline.get(key)) !== jsonText(current.get(key)),
  );
}

/** Applies the changed entries to the file's current object; other keys stay as they are. */
export function mergeIntoFile(
  file: Record<string, unknown>,
  current: FlatSettings,
  changed: string[],
): Record<string, unknown> {
  const out: Record<string, unknown> = { ...file };
  for (const entry of changed) {
    const nul = entry.indexOf('\u0000');
    if (nul < 0) {
      if (current.has(entry)) out[entry] = current.get(entry);
      else delete out[entry];
      continue;
    }
    const sectionKey = entry.slice(0, nul);
    const inner = entry.slice(nul + 1);
    const section: Record<string, unknown> = isSectionValue(out[sectionKey]) ? { ...(out[sectionKey] as object) } : {};
    if (current.has(entry)) section[inner] = current.get(entry);
    else delete section[inner];
    if (Object.keys(section).length === 0) delete out[sectionKey];
    else out[sectionKey] = section;
  }
  return out;
}
