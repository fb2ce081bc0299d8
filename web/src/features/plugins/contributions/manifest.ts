// A plugin's manifest contributions, applied through the same contribution points as the
// built-in features' declarations. The manifest is read into the points' form here; what a plugin
// may not take (a command, key, setting, language or theme someone else has) the points refuse
// with a warning on the plugin's record.
import type { ReactNode } from 'react';
import { toDisposable } from '../../../base/events';
import type { App } from '../../../services/app';
import type { Contributions, DeclaredCommand } from '../../../services/contributions/declaration';
import type { AppliedContributions } from '../../../services/contributions/points';
import type { ContributionOwner } from '../../../services/contributions/points/point';
import { contributionRegistry } from '../../../services/contributions/registry';
import { KeyClaims } from '../../../services/contributions/points/keys';
import type { PreferencePage } from '../../../services/preferences/model';
import type { MenuItem } from '../../../services/ui/menus';
import type { PluginRecord } from '../host/record';
import {
  panelToggleCommand,
  type CommandContribution,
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

export type { AppliedContributions };

/** What the contributions need of the plugin host. */
export interface ContributionHost {
  readonly app: App;
  displayName(record: PluginRecord): string;
  /** Runs one of the plugin's commands (its action, or its code). */
  runCommand(record: PluginRecord, command: CommandContribution, args: unknown): Promise<unknown>;
  /** The view of one of the plugin's panels. */
  renderPanel(record: PluginRecord, panel: PanelContribution): ReactNode;
}

const PLUGIN_MENU = 'plugins';
const OTHER_MENU_GROUP = '8_zz_plugins';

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

/** A manifest string as the App shows it: a "%key%" becomes a text key of the plugin's namespace. */
function labelOf(manifest: Manifest, text: string): string {
  const key = translationKey(text);
  return key === null ? text : `${pluginNamespace(manifest.id)}:${key}`;
}

function menuItem(entry: MenuItemContribution, group: string, order: number): MenuItem {
  return {
    command: entry.command,
    group,
    order,
    ...(entry.when !== undefined ? { when: entry.when } : {}),
    ...(entry.args !== undefined ? { args: entry.args } : {}),
  };
}

function preferenceItem(setting: SettingContribution, text: (text: string) => string): PreferencePage['items'][number] {
  const { description } = setting;
  const item: PreferencePage['items'][number] = {
    key: setting.key,
    kind: 'string',
    category: 'general',
    label: () => text(setting.title),
    ...(description !== undefined ? { hint: () => text(description) } : {}),
  };
  if (setting.type === 'boolean') item.kind = 'boolean';
  else if (setting.type === 'string' && setting.enum) {
    const choices = setting.enum;
    const labels = setting.enumLabels;
    item.kind = 'select';
    item.options = () =>
      choices.map((value, i) => ({
        value: String(value),
        label: labels?.[i] !== undefined ? text(labels[i]) : String(value),
      }));
  } else if (setting.type === 'number' || setting.type === 'integer') {
    item.kind = 'number';
    if (setting.minimum !== undefined) item.min = setting.minimum;
    if (setting.maximum !== undefined) item.max = setting.maximum;
    item.step = setting.type === 'integer' ? 1 : 0.001;
  }
  return item;
}

/** The manifest's contributions in the points' form. */
function manifestContributions(host: ContributionHost, record: PluginRecord, manifest: Manifest): Contributions {
  const { app } = host;
  const contributes = manifest.contributes ?? {};
  const label = (text: string) => labelOf(manifest, text);
  const text = (value: string) => translatedText(record, value, app.i18n.locale);
  const commands = (contributes.commands ?? []).map((command): DeclaredCommand => ({
    id: command.id,
    title: label(command.title),
    ...(command.category !== undefined ? { category: label(command.category) } : {}),
    ...(command.keys ? { keys: command.keys } : {}),
    ...(command.when !== undefined ? { when: command.when } : {}),
    recordable: command.recordable !== false,
  }));
  const panels = contributes.panels ?? [];
  const menus = contributes.menus ?? {};
  const listed = new Set((menus[PLUGIN_MENU] ?? []).map((entry) => entry.command));
  const ownMenu: MenuItem[] = [
    ...(contributes.commands ?? [])
      .filter((command) => command.menu !== false && !listed.has(command.id))
      .map((command, i) => ({ command: command.id, group: '1_commands', order: i })),
    ...(menus[PLUGIN_MENU] ?? []).map((entry, i) => menuItem(entry, `2_${entry.group ?? 'menu'}`, i)),
    ...panels.map((panel, i) => ({ command: panelToggleCommand(manifest.id, panel.id), group: '8_panels', order: i })),
  ];
  const otherMenus = Object.entries(menus)
    .filter(([menuId]) => menuId !== PLUGIN_MENU)
    .map(([menuId, entries]) => [menuId, entries.map((entry, i) => menuItem(entry, OTHER_MENU_GROUP, i))] as const);
  const settings = contributes.settings ?? [];
  const locales = app.i18n.availableLocales();
  return {
    ...(Object.keys(record.l10n).length > 0
      ? {
          texts: {
            namespace: pluginNamespace(manifest.id),
            bundles: Object.fromEntries(
              locales.map((locale) => [locale, nestStrings(mergeTranslations(record.l10n, locale))]),
            ),
          },
        }
      : {}),
    settings: Object.fromEntries(settings.map((setting) => [setting.key, setting.default])),
    preferencePages: [
      {
        id: `plugin:${manifest.id}`,
        label: () => host.displayName(record),
        group: 'plugins:prefs.group',
        items: settings.map((setting) => preferenceItem(setting, text)),
      },
    ],
    commands,
    ...(contributes.keybindings ? { keybindings: contributes.keybindings } : {}),
    views: panels.map((panel) => ({
      id: `plugin.${manifest.id}.${panel.id}`,
      title: label(panel.title),
      region: panel.region,
      toggleCommand: panelToggleCommand(manifest.id, panel.id),
    })),
    menus: Object.fromEntries([
      ...(ownMenu.length > 0 ? [[`${PLUGIN_MENU}/${manifest.id}`, ownMenu] as const] : []),
      ...otherMenus,
    ]),
    languages: contributes.languages ?? [],
    themes: contributes.themes ?? [],
    functionList: contributes.functionList ?? [],
  };
}

/**
 * Registers the contributions of a record with a valid manifest. The parts that need no file are
 * in place when this returns; those that read files follow (`ready`). Disposing removes
 * everything in reverse order, also what is still to come, and shows the menus again.
 */
export function applyPluginContributions(host: ContributionHost, record: PluginRecord): AppliedContributions {
  const manifest = record.manifest;
  if (!manifest) throw new Error(`plugin ${record.id} has no manifest`);
  const { app } = host;
  const commands = new Map((manifest.contributes?.commands ?? []).map((command) => [command.id, command]));
  const panels = new Map(
    (manifest.contributes?.panels ?? []).map((panel) => [`plugin.${manifest.id}.${panel.id}`, panel]),
  );
  let applied: AppliedContributions | null = null;
  const owner: ContributionOwner & { keyClaims?: KeyClaims } = {
    app,
    kind: 'plugin',
    scope: manifest.id,
    category: labelOf(manifest, manifest.name),
    source: `plugin:${manifest.id}`,
    owned: new Set(),
    ownedSettings: new Set(),
    gone: () => applied?.disposed === true,
    warn: (key, vars) => record.addProblem('warning', `plugins:problem.${key}`, vars),
    run: (declared) => (args) => host.runCommand(record, commands.get(declared.id)!, args),
    renderView: (viewId) => {
      const panel = panels.get(viewId);
      return panel ? host.renderPanel(record, panel) : null;
    },
    readText: (path) => record.source.readText(path),
    text: (value) => translatedText(record, value, app.i18n.locale),
  };
  owner.keyClaims = new KeyClaims(owner);
  const done = contributionRegistry(app).applyOwned(owner, manifestContributions(host, record, manifest));
  applied = done;
  // The settings it did get are its own while its contributions last.
  record.ownSettings = [...owner.ownedSettings];
  if (record.ownSettings.length > 0) done.add(toDisposable(() => (record.ownSettings = [])));
  return done;
}
