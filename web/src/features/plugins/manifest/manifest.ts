// The plugin manifest "plugin.json": one validation for the plugin host and the plugin store. The
// schema catches every malformed property; the rules below catch what only the whole manifest
// shows (its version range, its ids and what its parts refer to). Nothing of a manifest is used
// before both passed.
import { builtinCommandPermission } from './builtin-commands';
import { PluginPermissions, type ManifestPermissions } from './permissions';
import manifestSchema from './plugin-manifest.schema.json';
import { DEFAULT_MAX_ERRORS, SchemaChecker, type SchemaNode } from './schema-check';
import { parseSemver, parseSemverRange, satisfiesRange } from './versions';

export interface KeyBinding {
  key: string;
  command?: string;
  mac?: string;
  win?: string;
  linux?: string;
  when?: string;
  args?: unknown;
}

export type CommandAction =
  | { type: 'insertText'; text: string }
  | { type: 'showMessage'; message: string; kind?: 'info' | 'warning' | 'error' }
  | { type: 'command'; command: string; args?: unknown };

export interface CommandContribution {
  id: string;
  title: string;
  category?: string;
  keys?: KeyBinding[];
  menu?: boolean;
  when?: string;
  recordable?: boolean;
  action?: CommandAction;
}

export interface MenuItemContribution {
  command: string;
  group?: string;
  when?: string;
  args?: unknown;
}

export type SettingType = 'boolean' | 'number' | 'integer' | 'string';

export interface SettingContribution {
  key: string;
  type: SettingType;
  default: boolean | number | string;
  title: string;
  description?: string;
  enum?: Array<string | number>;
  enumLabels?: string[];
  minimum?: number;
  maximum?: number;
}

export type LanguageContribution =
  | { udl: string }
  | {
      id: string;
      name: string;
      extensions: string[];
      filenames?: string[];
      comments?: { line?: string; block?: { open: string; close: string } };
    };

export interface PanelContribution {
  id: string;
  title: string;
  region: 'left' | 'right' | 'bottom';
  html: string;
}

export interface Contributions {
  commands?: CommandContribution[];
  menus?: Record<string, MenuItemContribution[]>;
  keybindings?: Array<KeyBinding & { command: string }>;
  settings?: SettingContribution[];
  languages?: LanguageContribution[];
  themes?: Array<{ file: string }>;
  functionList?: Array<{ language: string; parser: string }>;
  panels?: PanelContribution[];
  locales?: Record<string, string>;
}

export interface Manifest {
  $schema?: string;
  id: string;
  name: string;
  version: string;
  publisher: string;
  description: string;
  license?: string;
  homepage?: string;
  icon?: string;
  engines: { vantorel: string };
  apiVersion: 1;
  main?: string;
  activationEvents?: string[];
  permissions?: ManifestPermissions;
  contributes?: Contributions;
}

export type ManifestCheck = { manifest: Manifest; errors: [] } | { manifest: null; errors: string[] };

/** The toggle command the host registers for a plugin's panel. */
export function panelToggleCommand(pluginId: string, panelId: string): string {
  return `plugins.panel.${pluginId}.${panelId}`;
}

let checker: SchemaChecker | undefined;

/**
 * Checks the text of a "plugin.json" against the schema and then the rules across its parts,
 * for an editor of `editorVersion`. Gives the manifest, or null and every problem found (at
 * most 50), each naming the property at fault. Never throws.
 */
export function validateManifest(text: string, editorVersion: string): ManifestCheck {
  let value: unknown;
  try {
    value = JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch (error) {
    return { manifest: null, errors: [`plugin.json is not valid JSON: ${(error as Error).message}`] };
  }
  checker ??= new SchemaChecker(manifestSchema as unknown as SchemaNode);
  const schemaErrors = checker.check(value);
  if (schemaErrors.length > 0) return { manifest: null, errors: schemaErrors };
  const manifest = value as Manifest;
  const errors = crossFieldErrors(manifest, editorVersion).slice(0, DEFAULT_MAX_ERRORS);
  return errors.length > 0 ? { manifest: null, errors } : { manifest, errors: [] };
}

const quoted = (text: string) => JSON.stringify(text);

// Whether a value is new to the set; the set keeps it from then on.
function firstTime(seen: Set<string>, value: string): boolean {
  if (seen.has(value)) return false;
  seen.add(value);
  return true;
}

function hasSettingType(value: unknown, type: SettingType): boolean {
  switch (type) {
    case 'boolean':
      return typeof value === 'boolean';
    case 'string':
      return typeof value === 'string';
    case 'integer':
      return Number.isInteger(value);
    case 'number':
      return Number.isFinite(value);
  }
}

// A value fits a setting when its type agrees, it lies within the limits and it is one of the choices.
function fitsSetting(value: unknown, setting: SettingContribution): boolean {
  if (!hasSettingType(value, setting.type)) return false;
  if (typeof value === 'number') {
    if (setting.minimum !== undefined && value < setting.minimum) return false;
    if (setting.maximum !== undefined && value > setting.maximum) return false;
  }
  return setting.enum === undefined || setting.enum.some((entry) => entry === value);
}

function crossFieldErrors(manifest: Manifest, editorVersion: string): string[] {
  const errors: string[] = [];
  const contributes = manifest.contributes ?? {};
  const prefix = `${manifest.id}.`;

  const range = manifest.engines.vantorel;
  if (!parseSemverRange(range)) {
    errors.push(`engines.vantorel: ${quoted(range)} is not a version range`);
  } else if (parseSemver(editorVersion) && !satisfiesRange(editorVersion, range)) {
    errors.push(`engines.vantorel: the plugin needs Fennimar+ ${range}; this is version ${editorVersion}`);
  }

  const commands = contributes.commands ?? [];
  const ownCommands = new Set(commands.map((command) => command.id));
  const codeCommands = new Set(commands.filter((command) => !command.action).map((command) => command.id));
  const panels = contributes.panels ?? [];
  const panelIds = new Set(panels.map((panel) => panel.id));
  const toggles = new Set(panels.map((panel) => panelToggleCommand(manifest.id, panel.id)));
  const permissions = new PluginPermissions(manifest.permissions);

  const commandIds = new Set<string>();
  commands.forEach((command, i) => {
    if (!command.id.startsWith(prefix)) {
      errors.push(`contributes.commands[${i}].id: must start with ${quoted(prefix)}`);
    }
    if (!firstTime(commandIds, command.id)) {
      errors.push(`contributes.commands[${i}].id: ${quoted(command.id)} is declared twice`);
    }
    if (!command.action && manifest.main === undefined) {
      errors.push(
        `contributes.commands[${i}]: ${quoted(command.id)} needs an "action" (the plugin has no "main" script)`,
      );
    }
  });

  commands.forEach((command, i) => {
    if (command.action?.type !== 'command') return;
    const target = command.action.command;
    const path = `contributes.commands[${i}].action.command`;
    if (codeCommands.has(target) || toggles.has(target)) return;
    if (ownCommands.has(target)) {
      errors.push(
        `${path}: ${quoted(target)} is a declarative command too; run a command with code or a built-in command`,
      );
      return;
    }
    const needed = builtinCommandPermission(target);
    if (needed === null) errors.push(`${path}: plugins cannot run ${quoted(target)}`);
    else if (!permissions.has(needed)) errors.push(`${path}: ${quoted(target)} needs the ${quoted(needed)} permission`);
  });

  for (const [menu, items] of Object.entries(contributes.menus ?? {})) {
    items.forEach((item, i) => {
      if (!ownCommands.has(item.command)) {
        errors.push(
          `contributes.menus[${quoted(menu)}][${i}].command: ${quoted(item.command)} is not one of the plugin's commands`,
        );
      }
    });
  }
  (contributes.keybindings ?? []).forEach((binding, i) => {
    if (!ownCommands.has(binding.command)) {
      errors.push(
        `contributes.keybindings[${i}].command: ${quoted(binding.command)} is not one of the plugin's commands`,
      );
    }
  });

  const settings = contributes.settings ?? [];
  const settingPath = (i: number) => `contributes.settings[${i}]`;
  const settingKeys = new Set<string>();
  settings.forEach((setting, i) => {
    if (!setting.key.startsWith(prefix)) errors.push(`${settingPath(i)}.key: must start with ${quoted(prefix)}`);
    if (!firstTime(settingKeys, setting.key)) {
      errors.push(`${settingPath(i)}.key: ${quoted(setting.key)} is declared twice`);
    }
    if (setting.enum && !setting.enum.every((entry) => hasSettingType(entry, setting.type))) {
      errors.push(`${settingPath(i)}.enum: every value must be of type ${setting.type}`);
    }
    if (setting.enumLabels && setting.enumLabels.length !== setting.enum?.length) {
      errors.push(`${settingPath(i)}.enumLabels: must have one label per "enum" value`);
    }
    if (!fitsSetting(setting.default, setting)) {
      errors.push(`${settingPath(i)}.default: does not fit the setting's type and limits`);
    }
  });

  const languageIds = new Set<string>();
  (contributes.languages ?? []).forEach((language, i) => {
    if ('id' in language && !firstTime(languageIds, language.id)) {
      errors.push(`contributes.languages[${i}].id: ${quoted(language.id)} is declared twice`);
    }
  });
  const seenPanels = new Set<string>();
  panels.forEach((panel, i) => {
    if (!firstTime(seenPanels, panel.id))
      errors.push(`contributes.panels[${i}].id: ${quoted(panel.id)} is declared twice`);
  });

  (manifest.activationEvents ?? []).forEach((event, i) => {
    const [kind, id = ''] = event.split(/:(.*)/s);
    if (kind === 'onView' && !panelIds.has(id)) {
      errors.push(`activationEvents[${i}]: ${quoted(id)} is not one of the plugin's panels`);
    } else if (kind === 'onCommand' && !ownCommands.has(id)) {
      errors.push(`activationEvents[${i}]: ${quoted(id)} is not one of the plugin's commands`);
    }
  });
  return errors;
}
