// Registers what a plugin's manifest contributes in the editor, part by part in a fixed order, and
// removes all of it again through one handle. Each part is guarded: a part that fails costs only
// itself. A plugin never takes what is already registered (a command, key, setting, language or
// theme of a built-in feature or of another plugin); its claim is dropped with a warning.
import type { ReactNode } from 'react';
import { toDisposable, type Disposable } from '../../../base/events';
import type { App } from '../../../services/app';
import type { Command, KeyEntry } from '../../../services/commands/commands';
import { canonicalKey, plusJoinedKey, type KeyOs } from '../../../services/keybindings/keys';
import { FUNCTION_LIST_PARSERS, NPP_PARSER_IMPORT } from '../../../services/points/functionlist';
import { THEME_REGISTRY } from '../../../services/points/themes';
import { UDL_STORE } from '../../../services/points/udl';
import { addPreferencePage, type PreferencePage } from '../../../services/preferences/model';
import { builtinTheme, DEFAULT_DARK, DEFAULT_LIGHT } from '../../../services/themes/builtin';
import type { MenuItem } from '../../../services/ui/menus';
import type { PluginRecord } from '../host/record';
import {
  panelToggleCommand,
  type CommandContribution,
  type KeyBinding,
  type Manifest,
  type MenuItemContribution,
  type PanelContribution,
  type SettingContribution,
} from '../../../base/plugin-manifest/manifest';
import {
  mergeTranslations,
  pluginNamespace,
  translatedText,
  translationKey,
} from '../../../base/plugin-manifest/translations';
import { plainLanguage } from './plain-language';
import { checkThemeFile } from './theme-file';

/** What the contributions need of the plugin host. */
export interface ContributionHost {
  readonly app: App;
  displayName(record: PluginRecord): string;
  /** Runs one of the plugin's commands (its action, or its code). */
  runCommand(record: PluginRecord, command: CommandContribution, args: unknown): Promise<unknown>;
  /** The view of one of the plugin's panels. */
  renderPanel(record: PluginRecord, panel: PanelContribution): ReactNode;
}

/** The handle of a plugin's contributions. */
export interface AppliedContributions extends Disposable {
  /** Settles once the parts that read the plugin's files are applied too. */
  readonly ready: Promise<void>;
}

/** The parts in the order they are applied, with the name a problem gives each. */
const PART_NAMES = {
  locales: 'translations',
  settings: 'settings',
  commands: 'commands',
  panels: 'panels',
  menus: 'menu entries',
  languages: 'languages',
  themes: 'themes',
  functionList: 'Function List parsers',
} as const;
type Part = keyof typeof PART_NAMES;

const PLUGIN_MENU = 'plugins';
const OTHER_MENU_GROUP = '8_zz_plugins';

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The registrations made so far; once disposed, anything added later is removed at once. */
class Registrations implements Disposable {
  private readonly items: Disposable[] = [];
  disposed = false;

  constructor(
    private readonly record: PluginRecord,
    private readonly app: App,
  ) {}

  add(item: Disposable): void {
    if (this.disposed) item.dispose();
    else this.items.push(item);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const item of this.items.splice(0).reverse()) {
      try {
        item.dispose();
      } catch (error) {
        console.error(`[vantorel] plugin ${this.record.id}: removing a contribution failed`, error);
      }
    }
    this.app.menus.invalidate();
  }
}

/** The key a binding has on this system: its platform field, else "key". */
function platformKey(binding: KeyBinding, os: string): string | undefined {
  const own = os === 'macos' ? binding.mac : os === 'windows' ? binding.win : binding.linux;
  const key = own ?? binding.key;
  return key === '' ? undefined : key;
}

function keyEntry(binding: KeyBinding): KeyEntry {
  const entry: KeyEntry = { key: binding.key };
  if (binding.mac !== undefined) entry.mac = binding.mac;
  if (binding.win !== undefined) entry.win = binding.win;
  if (binding.linux !== undefined) entry.linux = binding.linux;
  if (binding.when !== undefined) entry.when = binding.when;
  if (binding.args !== undefined) entry.args = binding.args;
  return entry;
}

/** Dotted keys back into nested objects; where a text and a deeper key meet, the deeper key wins. */
export function nestStrings(strings: Record<string, string>): Record<string, unknown> {
  const root: Record<string, unknown> = Object.create(null) as Record<string, unknown>;
  for (const [dotted, text] of Object.entries(strings)) {
    const steps = dotted.split('.');
    let node = root;
    for (const step of steps.slice(0, -1)) {
      const next = node[step];
      if (typeof next === 'object' && next !== null) node = next as Record<string, unknown>;
      else {
        const created = Object.create(null) as Record<string, unknown>;
        node[step] = created;
        node = created;
      }
    }
    const last = steps[steps.length - 1]!;
    if (typeof node[last] !== 'object' || node[last] === null) node[last] = text;
  }
  return root;
}

function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** Applies one plugin's contributions; the record collects the warnings. */
class Applier {
  readonly registrations: Registrations;
  private readonly app: App;
  private readonly manifest: Manifest;
  /** The command ids this plugin did register, for its menus. */
  private readonly ownCommands = new Set<string>();
  private readonly toggles: string[] = [];

  constructor(
    private readonly host: ContributionHost,
    private readonly record: PluginRecord,
  ) {
    this.app = host.app;
    this.manifest = record.manifest!;
    this.registrations = new Registrations(record, host.app);
  }

  private get contributes() {
    return this.manifest.contributes ?? {};
  }

  private warn(key: string, vars: Record<string, string>): void {
    this.record.addProblem('warning', `plugins:problem.${key}`, vars);
  }

  private add(item: Disposable): void {
    this.registrations.add(item);
  }

  /** A manifest string as the App shows it: a "%key%" becomes a text key of the plugin's namespace. */
  private label(text: string): string {
    const key = translationKey(text);
    return key === null ? text : `${pluginNamespace(this.manifest.id)}:${key}`;
  }

  /** A manifest string translated now, for texts the App does not translate itself. */
  private text(text: string): string {
    return translatedText(this.record, text, this.app.i18n.locale);
  }

  guarded(part: Part, apply: () => void): void {
    try {
      apply();
    } catch (error) {
      this.warn('part', { part: PART_NAMES[part], detail: messageOf(error) });
    }
  }

  async guardedAsync(part: Part, apply: () => Promise<void>): Promise<void> {
    if (this.registrations.disposed) return;
    try {
      await apply();
    } catch (error) {
      this.warn('part', { part: PART_NAMES[part], detail: messageOf(error) });
    }
  }

  locales(): void {
    if (Object.keys(this.record.l10n).length === 0) return;
    const { i18n } = this.app;
    const namespace = pluginNamespace(this.manifest.id);
    const locales = i18n.availableLocales();
    for (const locale of locales) {
      const nested = nestStrings(mergeTranslations(this.record.l10n, locale));
      i18n.addBundle(namespace, { [locale]: nested as Record<string, string> });
    }
    this.add(toDisposable(() => locales.forEach((locale) => i18n.removeBundle(namespace, locale))));
  }

  settings(): void {
    const { settings } = this.app;
    const accepted: SettingContribution[] = [];
    const defaults: Record<string, unknown> = {};
    for (const setting of this.contributes.settings ?? []) {
      if (settings.getDefault(setting.key) !== undefined) {
        this.warn('settingTaken', { key: setting.key });
        continue;
      }
      defaults[setting.key] = setting.default;
      accepted.push(setting);
    }
    if (accepted.length === 0) return;
    this.add(
      toDisposable(() => {
        this.record.ownSettings = [];
      }),
    );
    this.add(settings.registerDefaults(defaults));
    this.record.ownSettings = accepted.map((setting) => setting.key);
    this.add(
      addPreferencePage(this.app, {
        id: `plugin:${this.manifest.id}`,
        label: () => this.host.displayName(this.record),
        group: 'plugins:prefs.group',
        items: accepted.map((setting) => this.preferenceItem(setting)),
      }),
    );
  }

  private preferenceItem(setting: SettingContribution): PreferencePage['items'][number] {
    const { description } = setting;
    const item: PreferencePage['items'][number] = {
      key: setting.key,
      kind: 'string',
      category: 'general',
      label: () => this.text(setting.title),
      ...(description !== undefined ? { hint: () => this.text(description) } : {}),
    };
    if (setting.type === 'boolean') item.kind = 'boolean';
    else if (setting.type === 'string' && setting.enum) {
      const choices = setting.enum;
      const labels = setting.enumLabels;
      item.kind = 'select';
      item.options = () =>
        choices.map((value, i) => ({
          value: String(value),
          label: labels?.[i] !== undefined ? this.text(labels[i]) : String(value),
        }));
    } else if (setting.type === 'number' || setting.type === 'integer') {
      item.kind = 'number';
      if (setting.minimum !== undefined) item.min = setting.minimum;
      if (setting.maximum !== undefined) item.max = setting.maximum;
      item.step = setting.type === 'integer' ? 1 : 0.001;
    }
    return item;
  }

  /** Registers a command unless its id is taken; a failure is the command's problem. */
  private register(command: Command): boolean {
    try {
      if (this.app.commands.has(command.id)) throw new Error(`Command already registered: ${command.id}`);
      this.add(this.app.commands.register(command));
      this.ownCommands.add(command.id);
      return true;
    } catch (error) {
      this.warn('command', { command: command.id, detail: messageOf(error) });
      return false;
    }
  }

  commands(): void {
    const { app, manifest, record } = this;
    const os = app.os;
    const extra = new Map<string, KeyBinding[]>();
    for (const binding of this.contributes.keybindings ?? []) {
      extra.set(binding.command, [...(extra.get(binding.command) ?? []), binding]);
    }
    // Every bound key and its command, looked up only for a plugin that binds keys (resolving
    // them all is the costly part); this plugin's own keys join as they are accepted.
    let bound: Map<string, string> | null = null;
    const taken = () => {
      if (!bound) {
        bound = new Map();
        for (const binding of app.keybindings.all())
          if (!bound.has(binding.key)) bound.set(binding.key, binding.command);
      }
      return bound;
    };
    const category = this.label(manifest.name);
    for (const command of this.contributes.commands ?? []) {
      const keys: KeyEntry[] = [];
      const claimed: string[] = [];
      for (const binding of [...(command.keys ?? []), ...(extra.get(command.id) ?? [])]) {
        const raw = platformKey(binding, os);
        if (raw === undefined) continue;
        const key = canonicalKey(raw, os as KeyOs);
        if (key === null) {
          const dashed = plusJoinedKey(raw, os as KeyOs);
          if (dashed === null) this.warn('badKey', { key: raw, command: command.id });
          else this.warn('badKeySeparator', { key: raw, command: command.id, suggestion: dashed });
          continue;
        }
        const other = taken().get(key);
        if (other !== undefined && other !== command.id) {
          this.warn('keyTaken', { key: raw, command: command.id, other });
          continue;
        }
        keys.push(keyEntry(binding));
        claimed.push(key);
      }
      const registered = this.register({
        id: command.id,
        title: this.label(command.title),
        category: command.category !== undefined ? this.label(command.category) : category,
        ...(keys.length > 0 ? { keys } : {}),
        ...(command.when !== undefined ? { when: command.when } : {}),
        recordable: command.recordable !== false,
        source: `plugin:${manifest.id}`,
        run: (args) => this.host.runCommand(record, command, args),
      });
      if (registered) for (const key of claimed) taken().set(key, command.id);
    }
  }

  panels(): void {
    const { app, manifest, record } = this;
    const category = this.label(manifest.name);
    for (const panel of this.contributes.panels ?? []) {
      const panelId = `plugin.${manifest.id}.${panel.id}`;
      const toggle = panelToggleCommand(manifest.id, panel.id);
      const title = this.label(panel.title);
      if (app.panels.get(panelId)) throw new Error(`the panel ${panelId} exists`);
      this.add(
        app.panels.register({
          id: panelId,
          title,
          region: panel.region,
          toggleCommand: toggle,
          render: () => this.host.renderPanel(record, panel),
        }),
      );
      const registered = this.register({
        id: toggle,
        title,
        category,
        recordable: false,
        source: `plugin:${manifest.id}`,
        checked: () => app.panels.isOpen(panelId),
        run: () => app.panels.toggle(panelId),
      });
      if (registered) this.toggles.push(toggle);
    }
  }

  private menuItem(entry: MenuItemContribution, group: string, order: number): MenuItem {
    return {
      command: entry.command,
      group,
      order,
      ...(entry.when !== undefined ? { when: entry.when } : {}),
      ...(entry.args !== undefined ? { args: entry.args } : {}),
    };
  }

  menus(): void {
    const { app, manifest } = this;
    const menus = this.contributes.menus ?? {};
    // Only commands this plugin registered: a taken id belongs to someone else.
    const own = (entry: { command: string }) => this.ownCommands.has(entry.command);
    const listed = new Set((menus[PLUGIN_MENU] ?? []).map((entry) => entry.command));
    const items: MenuItem[] = [
      ...(this.contributes.commands ?? [])
        .filter((command) => command.menu !== false && !listed.has(command.id) && own({ command: command.id }))
        .map((command, i) => ({ command: command.id, group: '1_commands', order: i })),
      ...(menus[PLUGIN_MENU] ?? [])
        .filter(own)
        .map((entry, i) => this.menuItem(entry, `2_${entry.group ?? 'menu'}`, i)),
      ...this.toggles.map((command, i) => ({ command, group: '8_panels', order: i })),
    ];
    if (items.length > 0) this.add(app.menus.add(`${PLUGIN_MENU}/${manifest.id}`, ...items));
    for (const [menuId, entries] of Object.entries(menus)) {
      if (menuId === PLUGIN_MENU) continue;
      const added = entries.filter(own).map((entry, i) => this.menuItem(entry, OTHER_MENU_GROUP, i));
      if (added.length > 0) this.add(app.menus.add(menuId, ...added));
    }
    app.menus.invalidate();
  }

  private fileProblem(file: string, error: unknown): void {
    this.warn('file', { file, detail: messageOf(error) });
  }

  /** Runs `work` for each entry in turn, each failure the problem of its file; stops once removed. */
  private async eachFile<E>(entries: readonly E[], fileOf: (entry: E) => string, work: (entry: E) => Promise<void>) {
    for (const entry of entries) {
      if (this.registrations.disposed) return;
      try {
        await work(entry);
      } catch (error) {
        this.fileProblem(fileOf(entry), error);
      }
    }
  }

  async languages(): Promise<void> {
    const { app } = this;
    const store = app.service(UDL_STORE);
    const entries = this.contributes.languages ?? [];
    await this.eachFile(
      entries,
      (entry) => ('udl' in entry ? entry.udl : entry.id),
      async (entry) => {
        if (!('udl' in entry)) {
          if (app.languages.get(entry.id)) this.warn('languageTaken', { language: entry.id });
          else this.add(app.languages.register(plainLanguage(entry)));
          return;
        }
        // Without the user-defined languages feature there is nothing to read the file with.
        if (!store) return;
        const text = await this.record.source.readText(entry.udl);
        const read = await store.read(text, baseName(entry.udl).replace(/\.xml$/i, ''));
        if (read.error) throw new Error(read.error);
        if (read.definitions.length === 0) throw new Error('no <UserLang> in the file');
        for (const definition of read.definitions) {
          const id = store.languageId(definition);
          if (app.languages.get(id)) this.warn('languageTaken', { language: id });
          else this.add(store.contribute(definition));
        }
      },
    );
  }

  async themes(): Promise<void> {
    const registry = this.app.service(THEME_REGISTRY);
    if (!registry) return;
    await this.eachFile(
      this.contributes.themes ?? [],
      (entry) => entry.file,
      async ({ file }) => {
        const text = await this.record.source.readText(file);
        const checked = checkThemeFile(JSON.parse(text));
        if ('error' in checked) throw new Error(checked.error);
        const { theme } = checked;
        const id = `${this.manifest.id}.${theme.id}`;
        if (registry.get(id)) throw new Error(`a theme with id ${id} exists`);
        const base = builtinTheme(theme.kind === 'dark' ? DEFAULT_DARK : DEFAULT_LIGHT);
        this.add(
          registry.register({
            id,
            name: this.text(theme.name),
            kind: theme.kind,
            vars: { ...base?.vars, ...theme.vars },
            ...(theme.languages ? { languages: theme.languages } : {}),
          }),
        );
      },
    );
  }

  async functionList(): Promise<void> {
    const parsers = this.app.service(FUNCTION_LIST_PARSERS);
    const reader = this.app.service(NPP_PARSER_IMPORT);
    if (!parsers || !reader) return;
    await this.eachFile(
      this.contributes.functionList ?? [],
      (entry) => entry.parser,
      async ({ language, parser }) => {
        const text = await this.record.source.readText(parser);
        const read = await reader.read(text, parser);
        if (read.error === 'noParser') throw new Error('no parser in the file');
        if (read.error) throw new Error(read.detail || read.error);
        const first = read.parsers[0];
        if (!first) throw new Error('no parser in the file');
        this.add(
          parsers.contribute({
            fileId: `plugin.${this.manifest.id}.${parser.replace(/[^A-Za-z0-9_.-]/g, '_')}`,
            def: first.def,
            languages: [language],
            extensions: [],
            issues: first.issues,
          }),
        );
      },
    );
  }
}

/**
 * Registers the contributions of a record with a valid manifest. The parts that need no file are
 * in place when this returns; those that read files follow (`ready`). Disposing removes
 * everything in reverse order, also what is still to come, and invalidates the menus.
 */
export function applyContributions(host: ContributionHost, record: PluginRecord): AppliedContributions {
  if (!record.manifest) throw new Error(`plugin ${record.id} has no manifest`);
  const applier = new Applier(host, record);
  applier.guarded('locales', () => applier.locales());
  applier.guarded('settings', () => applier.settings());
  applier.guarded('commands', () => applier.commands());
  applier.guarded('panels', () => applier.panels());
  applier.guarded('menus', () => applier.menus());
  const ready = (async () => {
    await applier.guardedAsync('languages', () => applier.languages());
    await applier.guardedAsync('themes', () => applier.themes());
    await applier.guardedAsync('functionList', () => applier.functionList());
  })();
  const { registrations } = applier;
  return { ready, dispose: () => registrations.dispose() };
}
