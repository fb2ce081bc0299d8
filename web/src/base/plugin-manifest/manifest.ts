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

let permissionsChecker: SchemaChecker | undefined;

/** The schema's errors for a "permissions" value alone (the registry lists permissions too), each "<path>: <message>". */
export function permissionsSchemaErrors(value: unknown): string[] {
  const schema = manifestSchema as unknown as SchemaNode & { properties: Record<string, SchemaNode> };
  permissionsChecker ??= new SchemaChecker({ ...schema.properties.permissions!, definitions: schema.definitions });
  return permissionsChecker.check(value);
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

// What the rules across parts look up more than once.
interface Declared {
  manifest: Manifest;
  contributes: Contributions;
  /** The plugin id and a dot: the start of every command id and setting key. */
  prefix: string;
  commands: CommandContribution[];
  commandIds: Set<string>;
  panels: PanelContribution[];
}

function engineErrors({ manifest }: Declared, editorVersion: string): string[] {
  const range = manifest.engines.vantorel;
  if (!parseSemverRange(range)) return [`engines.vantorel: ${quoted(range)} is not a version range`];
  if (parseSemver(editorVersion) && !satisfiesRange(editorVersion, range)) {
    return [`engines.vantorel: the plugin needs Fennimar+ ${range}; this is version ${editorVersion}`];
  }
  return [];
}

function commandErrors({ manifest, prefix, commands }: Declared): string[] {
  const errors: string[] = [];
  const seen = new Set<string>();
  commands.forEach((command, i) => {
    if (!command.id.startsWith(prefix)) {
      errors.push(`contributes.commands[${i}].id: must start with ${quoted(prefix)}`);
    }
    if (!firstTime(seen, command.id)) {
      errors.push(`contributes.commands[${i}].id: ${quoted(command.id)} is declared twice`);
    }
    if (!command.action && manifest.main === undefined) {
      errors.push(
        `contributes.commands[${i}]: ${quoted(command.id)} needs an "action" (the plugin has no "main" script)`,
      );
    }
  });
  return errors;
}

// A declarative "command" action may run the plugin's code commands, its panel toggles and the
// built-in commands its permissions allow.
function actionTargetErrors({ manifest, commands, commandIds, panels }: Declared): string[] {
  const errors: string[] = [];
  const codeCommands = new Set(commands.filter((command) => !command.action).map((command) => command.id));
  const toggles = new Set(panels.map((panel) => panelToggleCommand(manifest.id, panel.id)));
  const permissions = new PluginPermissions(manifest.permissions);
  commands.forEach((command, i) => {
    if (command.action?.type !== 'command') return;
    const target = command.action.command;
    const path = `contributes.commands[${i}].action.command`;
    if (codeCommands.has(target) || toggles.has(target)) return;
    if (commandIds.has(target)) {
      errors.push(
        `${path}: ${quoted(target)} is a declarative command too; run a command with code or a built-in command`,
      );
      return;
    }
    const needed = builtinCommandPermission(target);
    if (needed === null) errors.push(`${path}: plugins cannot run ${quoted(target)}`);
    else if (!permissions.has(needed)) errors.push(`${path}: ${quoted(target)} needs the ${quoted(needed)} permission`);
  });
  return errors;
}

function commandReferenceErrors({ contributes, commandIds }: Declared): string[] {
  const errors: string[] = [];
  const notOwn = (command: string) => `${quoted(command)} is not one of the plugin's commands`;
  for (const [menu, items] of Object.entries(contributes.menus ?? {})) {
    items.forEach((item, i) => {
      if (!commandIds.has(item.command)) {
        errors.push(`contributes.menus[${quoted(menu)}][${i}].command: ${notOwn(item.command)}`);
      }
    });
  }
  (contributes.keybindings ?? []).forEach((binding, i) => {
    if (!commandIds.has(binding.command)) {
      errors.push(`contributes.keybindings[${i}].command: ${notOwn(binding.command)}`);
    }
  });
  return errors;
}

function settingErrors({ contributes, prefix }: Declared): string[] {
  const errors: string[] = [];
  const seen = new Set<string>();
  (contributes.settings ?? []).forEach((setting, i) => {
    const path = `contributes.settings[${i}]`;
    if (!setting.key.startsWith(prefix)) errors.push(`${path}.key: must start with ${quoted(prefix)}`);
    if (!firstTime(seen, setting.key)) errors.push(`${path}.key: ${quoted(setting.key)} is declared twice`);
    if (setting.enum && !setting.enum.every((entry) => hasSettingType(entry, setting.type))) {
      errors.push(`${path}.enum: every value must be of type ${setting.type}`);
    }
    if (setting.enumLabels && setting.enumLabels.length !== setting.enum?.length) {
      errors.push(`${path}.enumLabels: must have one label per "enum" value`);
    }
    if (!fitsSetting(setting.default, setting)) {
      errors.push(`${path}.default: does not fit the setting's type and limits`);
    }
  });
  return errors;
}

function declaredTwiceErrors({ contributes, panels }: Declared): string[] {
  const errors: string[] = [];
  const languages = new Set<string>();
  (contributes.languages ?? []).forEach((language, i) => {
    if ('id' in language && !firstTime(languages, language.id)) {
      errors.push(`contributes.languages[${i}].id: ${quoted(language.id)} is declared twice`);
    }
  });
  const panelIds = new Set<string>();
  panels.forEach((panel, i) => {
    if (!firstTime(panelIds, panel.id))
      errors.push(`contributes.panels[${i}].id: ${quoted(panel.id)} is declared twice`);
  });
  return errors;
}

function activationErrors({ manifest, commandIds, panels }: Declared): string[] {
  const errors: string[] = [];
  const panelIds = new Set(panels.map((panel) => panel.id));
  (manifest.activationEvents ?? []).forEach((event, i) => {
    const [kind, id = ''] = event.split(/:(.*)/s);
    if (kind === 'onView' && !panelIds.has(id)) {
      errors.push(`activationEvents[${i}]: ${quoted(id)} is not one of the plugin's panels`);
    } else if (kind === 'onCommand' && !commandIds.has(id)) {
      errors.push(`activationEvents[${i}]: ${quoted(id)} is not one of the plugin's commands`);
    }
  });
  return errors;
}

function crossFieldErrors(manifest: Manifest, editorVersion: string): string[] {
  const contributes = manifest.contributes ?? {};
  const commands = contributes.commands ?? [];
  const declared: Declared = {
    manifest,
    contributes,
    prefix: `${manifest.id}.`,
    commands,
    commandIds: new Set(commands.map((command) => command.id)),
    panels: contributes.panels ?? [],
  };
  return [
    ...engineErrors(declared, editorVersion),
    ...commandErrors(declared),
    ...actionTargetErrors(declared),
    ...commandReferenceErrors(declared),
    ...settingErrors(declared),
    ...declaredTwiceErrors(declared),
    ...activationErrors(declared),
  ];
}
