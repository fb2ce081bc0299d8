// A plugin's theme file. Every value ends up as a custom property of the page, so a value that
// could load a resource or break out of the declaration is refused along with the whole theme.
import type { ThemeKind, ThemeStyle } from '../../points/themes';

export interface PluginThemeFile {
  id: string;
  name: string;
  kind: ThemeKind;
  vars: Record<string, string>;
  languages?: Record<string, Record<string, ThemeStyle>>;
}

export type ThemeFileCheck = { theme: PluginThemeFile } | { error: string };

const ID = /^[A-Za-z0-9_.-]{1,64}$/;
const VAR_NAME = /^--vl-[a-z0-9-]+$/;
const UNSAFE_VALUE = /url\s*\(|image(-set)?\s*\(|@|expression\s*\(|[;{}<>\\]/i;
const MAX_VALUE_LENGTH = 200;
const COLOUR = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;
const FLAGS = ['bold', 'italic', 'underline'] as const;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function checkStyle(style: unknown, path: string): string | null {
  if (!isObject(style)) return `${path} must be an object`;
  for (const [name, value] of Object.entries(style)) {
    if (name === 'fg' || name === 'bg') {
      if (typeof value !== 'string' || !COLOUR.test(value)) return `${path}.${name} must be a #rrggbb colour`;
    } else if ((FLAGS as readonly string[]).includes(name)) {
      if (typeof value !== 'boolean') return `${path}.${name} must be true or false`;
    } else return `${path}.${name} is not a token style property`;
  }
  return null;
}

function checkVars(vars: Record<string, unknown>): string | null {
  for (const [name, value] of Object.entries(vars)) {
    if (!VAR_NAME.test(name)) return `vars: ${JSON.stringify(name)} is not an --vl-* variable`;
    if (typeof value !== 'string' || value.length > MAX_VALUE_LENGTH || UNSAFE_VALUE.test(value)) {
      return `vars: the value of ${name} is not allowed`;
    }
  }
  return null;
}

function checkLanguages(languages: unknown): string | null {
  if (!isObject(languages)) return 'languages must be an object';
  for (const [language, styles] of Object.entries(languages)) {
    if (!isObject(styles)) return `languages.${language} must be an object`;
    for (const [token, style] of Object.entries(styles)) {
      const problem = checkStyle(style, `languages.${language}.${token}`);
      if (problem) return problem;
    }
  }
  return null;
}

/** Checks the parsed JSON of a theme file; the first fault found is the error. */
export function checkThemeFile(value: unknown): ThemeFileCheck {
  if (!isObject(value)) return { error: 'the theme file must hold an object' };
  const { id, name, kind, vars, languages } = value;
  if (typeof id !== 'string' || !ID.test(id)) return { error: 'id must be letters, digits, "_", "." or "-"' };
  if (typeof name !== 'string' || name === '') return { error: 'name is required' };
  if (kind !== 'light' && kind !== 'dark') return { error: 'kind must be "light" or "dark"' };
  if (!isObject(vars)) return { error: 'vars must be an object' };
  const problem = checkVars(vars) ?? (languages === undefined ? null : checkLanguages(languages));
  if (problem) return { error: problem };
  const theme: PluginThemeFile = { id, name, kind, vars: vars as Record<string, string> };
  if (languages !== undefined) theme.languages = languages as PluginThemeFile['languages'];
  return { theme };
}
