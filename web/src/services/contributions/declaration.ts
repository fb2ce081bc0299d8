// What a built-in feature contributes, written down without its code: the same shape as a plugin
// manifest's "activationEvents" and "contributes", with the few fields built-ins need beyond it.
import type { IconNode } from 'lucide-react';
import type { KeyEntry } from '../commands/commands';
import type { MenuItem } from '../ui/menus';
import type { PreferencePage } from '../preferences/model';
import type { FeatureEventName } from './events';
import type { PanelRegion } from '../ui/panels';
import type { PlainLanguageEntry } from './points/plain-language';

/**
 * When a feature's code loads: "onStartup" (with the first screen), "onStartupFinished" (once the
 * start-up tasks are done and the page is idle), "onCommand:<id>", "onLanguage:<id>",
 * "onView:<id>" (the first show of a panel or view), "onFileSystem:<scheme>" (the first use of a
 * document of that scheme, which waits for the provider the code registers), "onSession:<part>"
 * (start-up found the feature's part of the saved session, which its code restores), "onService:<id>" (the first ask for a service through
 * `App.whenService`).
 */
export type ActivationEvent =
  | 'onStartup'
  | 'onStartupFinished'
  | `onCommand:${string}`
  | `onLanguage:${string}`
  | `onView:${string}`
  | `onFileSystem:${string}`
  | `onSession:${string}`
  | `onService:${string}`;

export interface DeclaredCommand {
  id: string;
  /** A UI text key or a literal label. */
  title: string;
  category?: string;
  keywords?: string;
  when?: string;
  keys?: KeyEntry[];
  recordable?: boolean;
  palette?: boolean;
  source?: string;
  /**
   * The setting or context key (one of them) the command's checked state follows: checked when
   * it is true, equals `value`, or equals the field `arg` of the command's arguments.
   */
  checked?: { setting?: string; context?: string; value?: unknown; arg?: string };
}

export interface DeclaredSubmenu {
  id: string;
  label: string;
  parent?: string;
  item?: MenuItem;
}

/** A page of the Preferences dialog; a feature's items are data (no computed rows). */
export interface DeclaredPreferencePage {
  id: string;
  /** A UI text key, or the label as it is shown now. */
  label: string | (() => string);
  group?: string;
  items: PreferencePage['items'];
}

/**
 * A switchable built-in extension: the feature's code loads once it is on and start-up is done.
 * While it is on and not loaded, its commands and menu items stand in for it.
 */
export interface DeclaredExtension {
  id: string;
  /** UI text keys. */
  name: string;
  description: string;
  icon?: string;
  commands?: DeclaredCommand[];
  menus?: Record<string, MenuItem[]>;
  submenus?: DeclaredSubmenu[];
  /** Menus it computes items for as they open, while it is on. */
  computedMenus?: string[];
}

/** A line icon as data: its name and shapes, and the properties it is drawn with. */
export interface DeclaredIcon {
  name: string;
  /** Each shape: its SVG element, attributes and any shapes inside it. */
  node: IconNode;
  /** Its other names, drawn as classes too. */
  aliases?: string[];
  props?: Record<string, string | number | boolean>;
}

/** A modifier held for a gesture. */
export type GestureModifier = 'Alt' | 'Shift' | 'Ctrl' | 'Meta';

/** A mouse gesture the feature's code takes over: a drag with the main button while `drag` is held. */
export interface DeclaredGesture {
  drag: GestureModifier[];
}

/**
 * A toolbar button. Its enabled, checked and shown states are its command's: the command's
 * `when`, its `checked` rule and whether it exists.
 */
export interface DeclaredToolbarItem {
  command: string;
  group: string;
  order: number;
  args?: unknown;
  /** A UI text key; the command's title when missing. */
  label?: string;
  icon?: DeclaredIcon;
}

/**
 * A panel's place: it is listed, can be toggled and keeps its region from the first frame. A
 * feature's code registers the panel's view under the same id as it arrives (its first show asks
 * for it); a plugin's view is its panel page.
 */
export interface DeclaredView {
  id: string;
  /** A UI text key. */
  title: string;
  region: PanelRegion;
  /** The command that shows and hides it; a plugin's is registered with the view. */
  toggleCommand?: string;
  /** While false, the panel is not offered (its toggle command is not available). */
  when?: string;
  /**
   * A true/false setting that holds whether the panel shows: the panel opens at start while it is
   * true (which asks for the feature's code), and a change of either moves the other.
   */
  openSetting?: string;
}

/** A status-bar button: its text or icon runs `command`; shown while `when` holds. */
export interface DeclaredStatusItem {
  id: string;
  align: 'left' | 'right';
  order: number;
  /** A UI text key. */
  text?: string;
  icon?: DeclaredIcon;
  /** A UI text key. */
  tooltip?: string;
  command: string;
  when?: string;
  /** The class its button is drawn with. */
  className?: string;
}

/**
 * A gutter's place in the editors, held from the first frame: its column is as wide as the
 * feature's own will be, so the text does not move when that code fills it.
 */
export interface DeclaredGutter {
  id: string;
  /** Before the text (with the line numbers) or after it. */
  side: 'before' | 'after';
  /** Its place among the declared gutters, lowest nearest the line numbers. */
  order: number;
  /** In pixels. */
  width: number;
  /** A boolean setting (per language) that turns it off when false. */
  setting?: string;
}

/**
 * Items a feature keeps in a stored file of the configuration folder, each with a name and maybe
 * a key: their keys run `command` with `{ [arg]: name }` from the first frame, `menu` lists them
 * and `contextKey` is true while there are any, before the feature's code has arrived.
 */
export interface DeclaredSavedItems {
  file: string;
  /** The field of the file's object that holds the list; a bare list is read too. */
  list: string;
  /** The fields of an entry with its name and its key. */
  name: string;
  key: string;
  command: string;
  arg: string;
  menu?: { id: string; group: string };
  contextKey?: string;
}

/** A language: its names and comment tokens, or a user-defined language file of a plugin. */
export type DeclaredLanguage = PlainLanguageEntry | { udl: string };

/** A theme file of a plugin. */
export interface DeclaredTheme {
  file: string;
}

/** A Function List parser file of a plugin, for one language. */
export interface DeclaredParser {
  language: string;
  parser: string;
}

/** A key of a plugin's "keybindings": bound to a command it contributes. */
export interface DeclaredKey extends KeyEntry {
  command: string;
}

/** Texts by locale under one namespace. */
export interface DeclaredTranslations {
  namespace: string;
  bundles: Record<string, Record<string, unknown>>;
}

export interface Contributions {
  commands?: DeclaredCommand[];
  /** Keys bound to its commands beyond each command's own "keys". */
  keybindings?: DeclaredKey[];
  /** Menu items by menu id, in the order the feature adds them. */
  menus?: Record<string, MenuItem[]>;
  submenus?: DeclaredSubmenu[];
  /** Toolbar buttons, in the order the feature adds them. */
  toolbar?: DeclaredToolbarItem[];
  /** Setting defaults by key. */
  settings?: Record<string, unknown>;
  /** Context keys and the value they have before the feature loads. */
  contextKeys?: Record<string, unknown>;
  preferencePages?: DeclaredPreferencePage[];
  extensions?: DeclaredExtension[];
  /**
   * The events its code listens to: each is recorded from the start while the code is on the way
   * and delivered in order once it arrives.
   */
  events?: FeatureEventName[];
  /** Menus it computes items for as they open: a context menu opened first waits for its code. */
  computedMenus?: string[];
  /** Mouse gestures its code takes over: one made first is done again by the code once it arrives. */
  gestures?: DeclaredGesture[];
  /** The text namespace of the feature's labels (its English texts come with it), or a plugin's translations. */
  texts?: string | DeclaredTranslations;
  views?: DeclaredView[];
  statusBar?: DeclaredStatusItem[];
  gutters?: DeclaredGutter[];
  savedItems?: DeclaredSavedItems[];
  languages?: DeclaredLanguage[];
  themes?: DeclaredTheme[];
  functionList?: DeclaredParser[];
  /**
   * The ids of the services its code provides (`App.provide`): one asked for through
   * `App.whenService` activates the feature (built-in features only; a plugin provides none).
   */
  services?: string[];
}

export interface FeatureDeclaration {
  /** The feature's folder and registration name. */
  name: string;
  activationEvents: ActivationEvent[];
  contributes: Contributions;
}

/** The event that activates a feature on the first run of command `id`. */
export const onCommand = (id: string): ActivationEvent => `onCommand:${id}`;
