// Themes: the record every theme has (built-in, user, plugin or converted), the token tags that
// name syntax colours, and the registry the themes feature provides.
import type { Disposable, Event } from '../../base/events';
import { serviceKey } from '../extension-points';

export type ThemeKind = 'light' | 'dark';

export interface ThemeStyle {
  fg?: string;
  bg?: string;
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
}

export interface Theme {
  id: string;
  /** A UI text key for built-in themes, the literal display name for every other theme. */
  name: string;
  kind: ThemeKind;
  vars: Record<string, string>;
  font?: { family?: string; size?: number };
  /** Language id or "*" → style name → style. */
  languages?: Record<string, Record<string, ThemeStyle>>;
  /** The built-in theme whose values fill what this one leaves out. */
  base?: string;
}

/** The syntax-colour names, in order; each has the colour property `--vl-tok-<tag>`. */
export const TOKEN_TAGS = [
  'keyword',
  'control',
  'type',
  'function',
  'definition',
  'variable',
  'property',
  'attribute',
  'tag',
  'string',
  'attribute-value',
  'number',
  'constant',
  'regexp',
  'escape',
  'comment',
  'block-comment',
  'doc-comment',
  'preprocessor',
  'operator',
  'punctuation',
  'label',
  'heading',
  'link',
  'inserted',
  'deleted',
  'changed',
  'invalid',
] as const;

export type TokenTag = (typeof TOKEN_TAGS)[number];

/** The editor font properties: they follow the settings and are never taken from a theme. */
export const FONT_LAYER_PROPERTIES: readonly string[] = [
  '--vl-editor-font-family',
  '--vl-editor-font-size',
  '--vl-editor-line-height',
  '--vl-editor-cursor-blink',
];

export interface ThemePreference {
  id: string;
  light: string;
  dark: string;
}

export interface ThemeRegistryService {
  register(theme: Theme): Disposable;
  all(): Theme[];
  get(id: string): Theme | undefined;
  systemPrefersDark(): boolean;
  effectivePreference(): ThemePreference;
  resolvedId(): string;
  active(): Theme;
  preview(theme: Theme | null | undefined): void;
  previewing(): Theme | null;
  apply(): Theme;
  /** The display name: translated for built-in themes, literal for the others. */
  displayName(theme: Theme): string;
  readonly onDidChangeThemes: Event<void>;
  readonly onDidApply: Event<Theme>;
}

export const THEME_REGISTRY = serviceKey<ThemeRegistryService>('themes.registry');

/** The user themes kept in the configuration folder "themes". */
export interface UserThemesService {
  load(): Promise<string[]>;
  all(): Theme[];
  get(id: string): Theme | undefined;
  has(id: string): boolean;
  register(theme: Theme): void;
  save(theme: Theme): Promise<void>;
  remove(id: string): Promise<void>;
  rename(id: string, newId: string, newName: string): Promise<Theme>;
  activate(theme: Theme): void;
}

export const USER_THEMES = serviceKey<UserThemesService>('themes.user');
