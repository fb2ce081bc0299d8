// Runs one feature registration in a fresh App and writes down what it registered, in the shape
// of a feature declaration; anything else it touched while registering is listed as `refused`
// (such a feature cannot wait for its first use without changing what the first screen does).
import type { App, Registration } from '../../src/services/app';
import type { Command } from '../../src/services/commands/commands';
import type {
  Contributions,
  DeclaredCommand,
  DeclaredExtension,
  DeclaredIcon,
  DeclaredSubmenu,
  DeclaredToolbarItem,
  DeclaredView,
} from '../../src/services/contributions/declaration';
import type { ToolbarItem } from '../../src/services/ui/bars';
import type { PanelDefinition } from '../../src/services/ui/panels';
import { isValidElement } from 'react';
import { extensionRegistry, type ExtensionDefinition } from '../../src/services/extensions/registry';
import type { MenuItem } from '../../src/services/ui/menus';
import { englishFeatureTexts } from '../../src/i18n/locale-table';
import { makeMemoryApp } from './frame-app';
import { PREFERENCES, preferenceRegistry, type PreferencePage } from '../../src/services/preferences/model';
import type { ServiceKey } from '../../src/services/extension-points';

export interface Recorded {
  contributes: Contributions;
  /** The ids of commands with a checked state. */
  checked: string[];
  /** Each preference page's label as shown, by page id (a declaration gives the label's text key). */
  pageLabels: Record<string, string>;
  /** What the registration reached that a declaration cannot hold. */
  refused: string[];
}

/** The App members a registration may touch and still be declared as data. */
const DECLARABLE = new Set(['i18n', 't', 'settings', 'commands', 'menus', 'context', 'toolbar', 'panels', 'provide']);
/** Methods of those members that are not declarations. */
const NOT_DECLARABLE: Record<string, string[]> = {
  settings: ['onDidChange', 'subscribe', 'set', 'get', 'getRaw'],
  i18n: ['onDidChange', 'onDidChangeLanguage'],
  commands: ['onDidChange', 'onDidExecute'],
  context: ['onDidChange'],
  // A panel's place is declarable; showing, moving or reading panels is not.
  panels: ['open', 'close', 'toggle', 'move', 'setSize', 'isOpen', 'get', 'all', 'regionOf'],
};

function describeCommand(command: Command): DeclaredCommand {
  const declared: DeclaredCommand = { id: command.id, title: command.title };
  if (command.category !== undefined) declared.category = command.category;
  if (command.keywords !== undefined) declared.keywords = command.keywords;
  if (command.when !== undefined) declared.when = command.when;
  if (command.keys !== undefined) declared.keys = JSON.parse(JSON.stringify(command.keys)) as DeclaredCommand['keys'];
  if (command.recordable !== undefined) declared.recordable = command.recordable;
  if (command.palette !== undefined) declared.palette = command.palette;
  if (command.source !== undefined) declared.source = command.source;
  return declared;
}

const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

/** A line icon element as data, or null when it is not one (a declaration cannot hold it). */
function describeIcon(icon: unknown): DeclaredIcon | null {
  if (!isValidElement(icon)) return null;
  const type = icon.type as { render?: (props: unknown, ref: unknown) => unknown };
  const inner = typeof type.render === 'function' ? type.render(icon.props, null) : null;
  const data = isValidElement(inner)
    ? (inner.props as { icon?: { name?: string; node?: unknown; aliases?: string[] } }).icon
    : undefined;
  if (!data?.name || !Array.isArray(data.node)) return null;
  const props = icon.props as Record<string, unknown>;
  return {
    name: data.name,
    node: copy(data.node) as DeclaredIcon['node'],
    ...(data.aliases?.length ? { aliases: [...data.aliases] } : {}),
    ...(Object.keys(props).length > 0 ? { props: copy(props) as DeclaredIcon['props'] } : {}),
  };
}

export async function recordRegistration(name: string, register: Registration, app?: App): Promise<Recorded> {
  const target = app ?? (await makeMemoryApp());
  const refused = new Set<string>();
  const commands: DeclaredCommand[] = [];
  const checked: string[] = [];
  const menus: Record<string, MenuItem[]> = {};
  const submenus: DeclaredSubmenu[] = [];
  const computedMenus: string[] = [];
  const toolbar: DeclaredToolbarItem[] = [];
  const views: DeclaredView[] = [];
  const settings: Record<string, unknown> = {};
  const contextKeys: Record<string, unknown> = {};
  let texts: string | undefined;
  const pages: NonNullable<Contributions['preferencePages']> = [];
  const pageLabels: Record<string, string> = {};
  const extensions: DeclaredExtension[] = [];
  const services: string[] = [];
  let recording = true;
  /** While an extension starts, only its commands and menu items are written down, into its own lists. */
  let starting: DeclaredExtension | null = null;
  const restore: Array<() => void> = [];

  /** Replaces `object[method]` by `wrap(original)` while recording (and, if `alsoStarting`, while an extension starts). */
  const hook = <T extends object>(
    object: T,
    method: string,
    wrap: (original: (...a: unknown[]) => unknown) => (...a: unknown[]) => unknown,
    alsoStarting = false,
  ) => {
    const record = object as Record<string, unknown>;
    const original = (record[method] as (...a: unknown[]) => unknown).bind(object);
    record[method] = (...args: unknown[]) =>
      (recording && (alsoStarting || starting === null) ? wrap(original) : original)(...args);
    restore.push(() => void (record[method] = original));
  };
  for (const [member, methods] of Object.entries(NOT_DECLARABLE)) {
    const service = (target as unknown as Record<string, object>)[member];
    for (const method of methods) {
      if (typeof (service as Record<string, unknown>)[method] !== 'function') continue;
      hook(service, method, (original) => (...args) => {
        refused.add(`${member}.${method}`);
        return original(...args);
      });
    }
  }
  hook(
    target.commands,
    'register',
    (original) => (command) => {
      const c = command as Command;
      (starting ? (starting.commands ??= []) : commands).push(describeCommand(c));
      if (c.checked && !starting) checked.push(c.id);
      return original(command);
    },
    true,
  );
  let inSubmenu = 0;
  hook(
    target.menus,
    'addSubmenu',
    (original) => (id, label, item, parent) => {
      const declared: DeclaredSubmenu = { id: id as string, label: label as string };
      if (item !== undefined) declared.item = copy(item as MenuItem);
      if (parent !== undefined) declared.parent = parent as string;
      (starting ? (starting.submenus ??= []) : submenus).push(declared);
      inSubmenu++;
      try {
        return original(id, label, item, parent);
      } finally {
        inSubmenu--;
      }
    },
    true,
  );
  hook(
    target.menus,
    'add',
    (original) =>
      (menuId, ...items) => {
        const into = starting ? (starting.menus ??= {}) : menus;
        if (inSubmenu === 0) (into[menuId as string] ??= []).push(...copy(items as MenuItem[]));
        return original(menuId, ...items);
      },
    true,
  );
  // Items computed as the menu opens are declared by the menu's id: it waits for the code.
  hook(
    target.menus,
    'addProvider',
    (original) => (menuId, provider) => {
      const into = starting ? (starting.computedMenus ??= []) : computedMenus;
      if (!into.includes(menuId as string)) into.push(menuId as string);
      return original(menuId, provider);
    },
    true,
  );
  hook(target.toolbar, 'add', (original) => (...items) => {
    for (const { icon, ...item } of items as ToolbarItem[]) {
      const declared: DeclaredToolbarItem = copy(item);
      if (icon !== undefined) {
        const described = describeIcon(icon);
        if (described) declared.icon = described;
        else refused.add(`toolbar icon of ${item.command}`);
      }
      toolbar.push(declared);
    }
    return original(...items);
  });
  hook(target.panels, 'register', (original) => (definition) => {
    const { id, title, region, toggleCommand } = definition as PanelDefinition;
    views.push({ id, title, region: region ?? 'bottom', ...(toggleCommand === undefined ? {} : { toggleCommand }) });
    return original(definition);
  });
  hook(target.settings, 'registerDefaults', (original) => (map) => {
    Object.assign(settings, copy(map));
    return original(map);
  });
  hook(target.context, 'set', (original) => (key, value) => {
    if (typeof value === 'function') refused.add(`context.set(${key as string}) computed`);
    else contextKeys[key as string] = value;
    return original(key, value);
  });
  hook(preferenceRegistry(target), 'addPage', (original) => (page) => {
    const { id, label, group, items } = page as PreferencePage;
    const computed = items.some((item) => Object.values(item).some((value) => typeof value === 'function'));
    // A page with computed items is declared empty: it keeps its place and shows once its feature loads.
    if (computed) refused.add(`preference page ${id} with computed items`);
    pages.push({ id, label: '', ...(group === undefined ? {} : { group }), items: computed ? [] : copy(items) });
    pageLabels[id] = label({ app: target } as Parameters<PreferencePage['label']>[0]);
    return original(page);
  });
  // A service it provides is declared by its id (also one its extension provides while on):
  // asking for it loads the feature.
  hook(
    target,
    'provide',
    (original) => (key, service) => {
      const { id } = key as ServiceKey<unknown>;
      if (!services.includes(id)) services.push(id);
      return original(key, service);
    },
    true,
  );
  hook(target.i18n, 'addBundle', (original) => (namespace, bundles) => {
    const languages = Object.keys(bundles as object);
    const english = (bundles as Record<string, unknown>).en;
    if (languages.join() !== 'en' || english !== englishFeatureTexts[`../features/${name}/locales/en.json`]) {
      refused.add(`i18n.addBundle(${namespace as string}) of other texts`);
    } else if (texts !== undefined) refused.add('i18n.addBundle twice');
    texts = namespace as string;
    return original(namespace, bundles);
  });

  const watched = new Proxy(target, {
    get(object, property, receiver) {
      // The preference registry is reached through `service`; only that key is declarable.
      if (property === 'service' && recording) {
        return (key: ServiceKey<unknown>) => {
          if (key !== PREFERENCES) refused.add('app.service');
          return object.service(key);
        };
      }
      // A service the code offers is declared by its id: one asked for first waits for the code.
      if (property === 'provide' && recording) {
        return (key: ServiceKey<unknown>, service: unknown) => {
          if (!services.includes(key.id)) services.push(key.id);
          return object.provide(key, service);
        };
      }
      if (recording && typeof property === 'string' && !DECLARABLE.has(property)) refused.add(`app.${property}`);
      const value: unknown = Reflect.get(object, property, receiver === watched ? object : receiver);
      return typeof value === 'function' ? (value as (...a: unknown[]) => unknown).bind(object) : value;
    },
  });
  // A switchable extension is declared, not started: what it does once on happens after start-up.
  recording = false;
  const extensionList = extensionRegistry(watched);
  recording = true;
  const definitions: ExtensionDefinition[] = [];
  hook(extensionList, 'register', () => (def) => {
    const { id, name: label, description, icon } = def as ExtensionDefinition;
    extensions.push({ id, name: label, description, ...(icon === undefined ? {} : { icon }) });
    definitions.push(def as ExtensionDefinition);
    return { dispose: () => undefined };
  });
  try {
    await register(watched);
    // Work a registration starts without awaiting counts as part of it.
    await new Promise((resolve) => setTimeout(resolve, 0));
    // What each extension adds once on stands in for it until its code loads.
    for (const [at, def] of definitions.entries()) {
      starting = extensions[at]!;
      try {
        const active = await def.activate(target);
        active?.dispose();
      } finally {
        starting = null;
      }
    }
  } finally {
    recording = false;
    restore.forEach((undo) => undo());
  }
  const contributes: Contributions = {};
  if (commands.length > 0) contributes.commands = commands;
  if (Object.keys(menus).length > 0) contributes.menus = menus;
  if (submenus.length > 0) contributes.submenus = submenus;
  if (computedMenus.length > 0) contributes.computedMenus = computedMenus;
  if (toolbar.length > 0) contributes.toolbar = toolbar;
  if (views.length > 0) contributes.views = views;
  if (Object.keys(settings).length > 0) contributes.settings = settings;
  if (Object.keys(contextKeys).length > 0) contributes.contextKeys = contextKeys;
  if (pages.length > 0) contributes.preferencePages = pages;
  if (extensions.length > 0) contributes.extensions = extensions;
  if (texts !== undefined) contributes.texts = texts;
  if (services.length > 0) contributes.services = services;
  return { contributes, checked, pageLabels, refused: [...refused].sort() };
}
