// User themes: one checked theme file each in the configuration folder "themes", registered
// beside the built-in themes, with the theme settings following renames and deletions.
import type { Disposable } from '../../base/events';
import type { ConfigBackend } from '../../backend/domains/config';
import type { SettingsService } from '../../services/settings';
import type { Theme, ThemeRegistryService } from '../../services/points/themes';
import { isBuiltinId } from '../../services/themes/builtin';
import { parseThemeFile, serializeTheme, themeSlug } from '../../services/themes/theme-file';

const FOLDER = 'themes';
const FILE_NAME = /^([a-z0-9][a-z0-9-]{0,63})\.json$/;
const fileOf = (id: string) => `${FOLDER}/${id}.json`;

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class UserThemeStore {
  constructor(private readonly config: ConfigBackend) {}

  async load(): Promise<{ themes: Theme[]; errors: string[] }> {
    const themes: Theme[] = [];
    const errors: string[] = [];
    const fail = (error: string) => {
      errors.push(error);
      console.warn('[vantorel] theme file skipped:', error);
    };
    let names: string[];
    try {
      names = await this.config.configList(FOLDER);
    } catch (error) {
      fail(`${FOLDER}: ${message(error)}`);
      return { themes, errors };
    }
    const ids = new Set(names.flatMap((name) => FILE_NAME.exec(name)?.[1] ?? []));
    for (const name of names) {
      const id = FILE_NAME.exec(name)?.[1];
      if (id === undefined) continue;
      try {
        const text = await this.config.configRead(fileOf(id));
        if (text === null) continue;
        const read = parseThemeFile(text, id);
        if (!read.ok) {
          fail(`${name}: ${read.error}`);
          continue;
        }
        if (isBuiltinId(id) || id === 'auto') {
          const moved = themeSlug(read.theme.name, (candidate) => ids.has(candidate));
          const theme = { ...read.theme, id: moved };
          await this.save(theme);
          await this.remove(id);
          ids.add(moved);
          ids.delete(id);
          themes.push(theme);
          fail(`${name}: "${id}" is a built-in theme id; moved to ${fileOf(moved)}`);
          continue;
        }
        themes.push(read.theme);
      } catch (error) {
        fail(`${name}: ${message(error)}`);
      }
    }
    return { themes, errors };
  }

  save(theme: Theme): Promise<void> {
    return this.config.configWrite(fileOf(theme.id), serializeTheme(theme));
  }

  remove(id: string): Promise<void> {
    return this.config.configDelete(fileOf(id));
  }

  async rename(theme: Theme, newId: string, newName: string): Promise<Theme> {
    const renamed = { ...theme, id: newId, name: newName };
    await this.save(renamed);
    if (newId !== theme.id) await this.remove(theme.id);
    return renamed;
  }
}

const THEME_KEYS = ['theme.id', 'theme.light', 'theme.dark'] as const;

export class UserThemes {
  private readonly loaded = new Map<string, { theme: Theme; registration: Disposable }>();

  constructor(
    private readonly store: UserThemeStore,
    private readonly registry: ThemeRegistryService,
    private readonly settings: Pick<SettingsService, 'get' | 'set'>,
  ) {}

  /** Loads the folder and registers every theme; returns the files' errors. */
  async load(): Promise<string[]> {
    const { themes, errors } = await this.store.load();
    for (const theme of themes) this.register(theme);
    return errors;
  }

  all(): Theme[] {
    return [...this.loaded.values()].map((entry) => entry.theme);
  }

  get(id: string): Theme | undefined {
    return this.loaded.get(id)?.theme;
  }

  has(id: string): boolean {
    return this.loaded.has(id);
  }

  register(theme: Theme): void {
    const earlier = this.loaded.get(theme.id);
    const registration = this.registry.register(theme);
    earlier?.registration.dispose();
    this.loaded.set(theme.id, { theme, registration });
  }

  async save(theme: Theme): Promise<void> {
    const before = this.loaded.get(theme.id)?.theme;
    await this.store.save(theme);
    this.register(theme);
    if (before && before.kind !== theme.kind) {
      if (this.settings.get('theme.light') === theme.id && theme.kind !== 'light')
        this.settings.set('theme.light', undefined);
      if (this.settings.get('theme.dark') === theme.id && theme.kind !== 'dark')
        this.settings.set('theme.dark', undefined);
    }
  }

  async remove(id: string): Promise<void> {
    await this.store.remove(id);
    this.loaded.get(id)?.registration.dispose();
    this.loaded.delete(id);
    this.follow(id, null);
  }

  async rename(id: string, newId: string, newName: string): Promise<Theme> {
    const entry = this.loaded.get(id);
    if (!entry) throw new Error(`no user theme ${id}`);
    const renamed = await this.store.rename(entry.theme, newId, newName);
    if (newId !== id) {
      entry.registration.dispose();
      this.loaded.delete(id);
    }
    this.register(renamed);
    if (newId !== id) this.follow(id, newId);
    return renamed;
  }

  /** Chooses a theme; in "auto" a theme of the current appearance becomes that appearance's theme. */
  activate(theme: Theme): void {
    const appearance = this.registry.systemPrefersDark() ? 'dark' : 'light';
    if (this.settings.get('theme.id') === 'auto' && theme.kind === appearance) {
      this.settings.set(`theme.${appearance}`, theme.id);
    } else {
      this.settings.set('theme.id', theme.id);
    }
  }

  /** The theme settings that named `oldId` move to `newId`, or back to their defaults. */
  private follow(oldId: string, newId: string | null): void {
    for (const key of THEME_KEYS) {
      if (this.settings.get(key) !== oldId) continue;
      const keep = newId !== null && (key === 'theme.id' || this.registry.get(newId) !== undefined);
      this.settings.set(key, keep ? newId : undefined);
    }
  }
}
