// The registry of themes: which one is shown (from the settings and the system appearance) and
// writing its properties onto the document root.
import { Emitter, toDisposable, type Disposable } from '../../base/events';
import type { SettingsService } from '../../services/settings';
import {
  FONT_LAYER_PROPERTIES,
  type Theme,
  type ThemePreference,
  type ThemeRegistryService,
} from '../../services/points/themes';
import {
  BUILTIN_THEMES,
  builtinNameKey,
  builtinTheme,
  builtinThemes,
  DEFAULT_DARK,
  DEFAULT_LIGHT,
} from '../../services/themes/builtin';

export const THEME_DEFAULTS = { 'theme.id': 'auto', 'theme.light': DEFAULT_LIGHT, 'theme.dark': DEFAULT_DARK };

const DARK_QUERY = '(prefers-color-scheme: dark)';
const FONT_LAYER = new Set(FONT_LAYER_PROPERTIES);

export interface ThemeRegistryHost {
  settings: Pick<SettingsService, 'get' | 'onDidChange'>;
  /** Translates a UI text key. */
  t(key: string): string;
  /** The element the properties go on; null when there is none. */
  root?: () => HTMLElement | null;
  matchMedia?: ((query: string) => MediaQueryList) | null;
}

interface Entry {
  theme: Theme;
  /** Each registration's own token, so a stale disposal can tell it is no longer current. */
  token: object;
}

export class ThemeRegistry implements ThemeRegistryService {
  private readonly entries = new Map<string, Entry>();
  private readonly changedThemes = new Emitter<void>();
  private readonly applied = new Emitter<Theme>();
  readonly onDidChangeThemes = this.changedThemes.event;
  readonly onDidApply = this.applied.event;
  private readonly media: MediaQueryList | null;
  private readonly subscriptions: Disposable[] = [];
  private previewed: Theme | null = null;
  private last: Theme | null = null;
  private written = new Set<string>();

  constructor(private readonly host: ThemeRegistryHost) {
    for (const theme of builtinThemes()) this.entries.set(theme.id, { theme, token: {} });
    const matchMedia =
      host.matchMedia !== undefined
        ? host.matchMedia
        : typeof globalThis.matchMedia === 'function'
          ? globalThis.matchMedia
          : null;
    let media: MediaQueryList | null = null;
    try {
      media = matchMedia ? matchMedia.call(globalThis, DARK_QUERY) : null;
    } catch {
      media = null;
    }
    this.media = media;
    if (media && typeof media.addEventListener === 'function') {
      const onChange = () => {
        if (this.effectivePreference().id === 'auto') this.apply();
      };
      media.addEventListener('change', onChange);
      this.subscriptions.push(toDisposable(() => media.removeEventListener('change', onChange)));
    }
    this.subscriptions.push(
      host.settings.onDidChange(({ keys }) => {
        if (keys.some((key) => key.startsWith('theme.'))) this.apply();
      }),
    );
  }

  register(theme: Theme): Disposable {
    const token = {};
    this.entries.set(theme.id, { theme, token });
    this.changedThemes.fire();
    if (theme.id === this.last?.id || theme.id === this.resolvedId()) this.apply();
    return toDisposable(() => {
      if (this.entries.get(theme.id)?.token !== token) return;
      const wasApplied = this.last === theme;
      const builtin = builtinTheme(theme.id);
      if (builtin) this.entries.set(theme.id, { theme: builtin, token: {} });
      else this.entries.delete(theme.id);
      this.changedThemes.fire();
      if (wasApplied) this.apply();
    });
  }

  all(): Theme[] {
    const order = new Map<string, number>(BUILTIN_THEMES.map(([id], at) => [id, at]));
    const list = [...this.entries.values()].map((entry) => entry.theme);
    const builtins = list.filter((t) => order.has(t.id)).sort((a, b) => order.get(a.id)! - order.get(b.id)!);
    return [...builtins, ...list.filter((t) => !order.has(t.id))];
  }

  get(id: string): Theme | undefined {
    return this.entries.get(id)?.theme;
  }

  systemPrefersDark(): boolean {
    return this.media?.matches === true;
  }

  effectivePreference(): ThemePreference {
    const read = (key: string) => {
      const value = this.host.settings.get<unknown>(key);
      return typeof value === 'string' ? value : '';
    };
    const known = (value: string) => value !== '' && this.entries.has(value);
    const id = read('theme.id');
    const light = read('theme.light');
    const dark = read('theme.dark');
    return {
      id: id === '' || id === 'auto' ? 'auto' : known(id) ? id : DEFAULT_LIGHT,
      light: known(light) ? light : DEFAULT_LIGHT,
      dark: known(dark) ? dark : DEFAULT_DARK,
    };
  }

  resolvedId(): string {
    const pref = this.effectivePreference();
    if (pref.id !== 'auto') return pref.id;
    return this.systemPrefersDark() ? pref.dark : pref.light;
  }

  active(): Theme {
    return this.last ?? this.shown();
  }

  preview(theme: Theme | null | undefined): void {
    this.previewed = theme ?? null;
    this.apply();
  }

  previewing(): Theme | null {
    return this.previewed;
  }

  displayName(theme: Theme): string {
    const key = builtinNameKey(theme);
    return key !== undefined ? this.host.t(key) : theme.name;
  }

  apply(): Theme {
    const theme = this.shown();
    const root = this.host.root ? this.host.root() : (globalThis.document?.documentElement ?? null);
    if (root) {
      const style = root.style;
      const next = new Set<string>();
      for (const [name, value] of Object.entries(theme.vars)) {
        if (FONT_LAYER.has(name) || !name.startsWith('--')) continue;
        next.add(name);
        if (style.getPropertyValue(name) !== value) style.setProperty(name, value);
      }
      for (const name of this.written) if (!next.has(name)) style.removeProperty(name);
      this.written = next;
      style.setProperty('color-scheme', theme.kind);
      root.setAttribute('data-theme-kind', theme.kind);
      root.setAttribute('data-theme', theme.id);
    }
    const changed = this.last !== theme;
    this.last = theme;
    if (changed) this.applied.fire(theme);
    return theme;
  }

  /** Stops following the settings and the system appearance. */
  dispose(): void {
    for (const sub of this.subscriptions.splice(0)) sub.dispose();
  }

  private shown(): Theme {
    return this.previewed ?? this.get(this.resolvedId()) ?? this.get(BUILTIN_THEMES[0][0])!;
  }
}
