// Theme files: reading one with every value checked (an imported file can never inject CSS),
// writing one, and the ids and names of user themes.
import { FONT_LAYER_PROPERTIES, TOKEN_TAGS, type Theme, type ThemeStyle } from '../points/themes';
import { baseThemeOf, isBuiltinId } from './builtin';
import { colorKind, parseColor, sanitizeFontFamily, toHex } from './colours';

export type ThemeFileCode = 'json' | 'notTheme' | 'name' | 'vars' | 'kind';
export type ThemeFileResult = { ok: true; theme: Theme } | { ok: false; code: ThemeFileCode; error: string };

export const THEME_ID_PATTERN = /^[a-z0-9][a-z0-9-]{0,63}$/;
const VAR_NAME = /^--vl-[a-z0-9]+(?:-[a-z0-9]+)*$/;
const FORBIDDEN_VALUE = /[;{}<>\\]/;
const FORBIDDEN_CALL = /\b(?:url|image|image-set|element|expression)\s*\(/i;
const FONT_LAYER = new Set(FONT_LAYER_PROPERTIES);
const TAGS: ReadonlySet<string> = new Set(TOKEN_TAGS);

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** Whether a value may go into a custom property of the page. */
export function safeVarValue(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const text = value.trim();
  return text !== '' && text.length <= 300 && !FORBIDDEN_VALUE.test(text) && !FORBIDDEN_CALL.test(text);
}

function readVars(vars: Record<string, unknown>): Record<string, string> {
  const kept: Record<string, string> = {};
  for (const [name, value] of Object.entries(vars)) {
    if (VAR_NAME.test(name) && !FONT_LAYER.has(name) && safeVarValue(value)) kept[name] = value.trim();
  }
  return kept;
}

function readFont(font: unknown): Theme['font'] | undefined {
  if (!isObject(font)) return undefined;
  const out: NonNullable<Theme['font']> = {};
  if (typeof font.family === 'string') {
    const family = font.family.replace(/[;{}<>\\]/g, '').trim();
    if (family.length <= 200 && sanitizeFontFamily(family) !== '') out.family = family;
  }
  const size =
    typeof font.size === 'number'
      ? font.size
      : typeof font.size === 'string' && font.size.trim() !== ''
        ? Number(font.size)
        : NaN;
  if (Number.isFinite(size) && size >= 4 && size <= 200) out.size = Math.round(size * 10) / 10;
  return out.family !== undefined || out.size !== undefined ? out : undefined;
}

function readColour(value: unknown): string | undefined {
  if (typeof value !== 'string' || value.length > 64 || !parseColor(value)) return undefined;
  return toHex(value) ?? undefined;
}

const LANGUAGE_KEY_FORBIDDEN = /["'\\<>{};\r\n]/;

function readLanguages(languages: unknown): Theme['languages'] | undefined {
  if (!isObject(languages)) return undefined;
  const out: NonNullable<Theme['languages']> = {};
  for (const [key, styles] of Object.entries(languages)) {
    if (key.length < 1 || key.length > 80 || LANGUAGE_KEY_FORBIDDEN.test(key) || !isObject(styles)) continue;
    const all = key === '*';
    const entry: Record<string, ThemeStyle> = {};
    for (const [name, style] of Object.entries(styles)) {
      const isDefault = name === 'default';
      if (!(TAGS.has(name) || (isDefault && !all)) || !isObject(style)) continue;
      const kept: ThemeStyle = {};
      const fg = all ? undefined : readColour(style.fg);
      const bg = readColour(style.bg);
      if (fg !== undefined) kept.fg = fg;
      if (bg !== undefined) kept.bg = bg;
      if (!isDefault) {
        for (const flag of ['bold', 'italic', 'underline'] as const) {
          if (typeof style[flag] === 'boolean') kept[flag] = style[flag];
        }
      }
      if (Object.keys(kept).length > 0) entry[name] = kept;
    }
    if (Object.keys(entry).length > 0) out[key] = entry;
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

/** Reads a theme file's text (or its parsed object); `forceId` replaces the id it names. */
export function parseThemeFile(input: string | unknown, forceId?: string | null): ThemeFileResult {
  let data: unknown = input;
  if (typeof input === 'string') {
    try {
      data = JSON.parse(input);
    } catch (error) {
      return { ok: false, code: 'json', error: `invalid JSON: ${(error as Error).message}` };
    }
  }
  if (!isObject(data)) return { ok: false, code: 'notTheme', error: 'not a theme object' };
  const name = typeof data.name === 'string' ? data.name.trim().slice(0, 60) : '';
  if (name === '') return { ok: false, code: 'name', error: 'missing "name"' };
  if (!isObject(data.vars)) return { ok: false, code: 'vars', error: 'missing "vars"' };
  const vars = readVars(data.vars);
  const editorBg = vars['--vl-editor-bg'];
  const kind =
    data.kind === 'light' || data.kind === 'dark'
      ? data.kind
      : editorBg !== undefined && parseColor(editorBg)
        ? colorKind(editorBg)
        : null;
  if (kind === null) return { ok: false, code: 'kind', error: 'missing "kind"' };
  const keptBase = typeof data.base === 'string' && isBuiltinId(data.base) ? data.base : undefined;
  const base = baseThemeOf({ base: keptBase, kind });
  const filled: Record<string, string> = { ...vars };
  for (const [prop, value] of Object.entries(base.vars)) if (!(prop in filled)) filled[prop] = value;
  const id =
    forceId ?? (typeof data.id === 'string' && THEME_ID_PATTERN.test(data.id) ? data.id : themeSlug(name, () => false));
  const theme: Theme = { id, name, kind, vars: filled, base: keptBase ?? base.id };
  const font = readFont(data.font);
  if (font) theme.font = font;
  const languages = readLanguages(data.languages);
  if (languages) theme.languages = languages;
  return { ok: true, theme };
}

/** The theme file's text: fixed key order, two-space indentation, a final line feed. */
export function serializeTheme(theme: Theme, name: string = theme.name): string {
  const file: Record<string, unknown> = {
    $type: 'vantorel-theme',
    version: 1,
    id: theme.id,
    name,
    kind: theme.kind,
  };
  if (theme.base !== undefined) file.base = theme.base;
  if (theme.font && (theme.font.family !== undefined || theme.font.size !== undefined)) {
    const font: Record<string, unknown> = {};
    if (theme.font.family !== undefined) font.family = theme.font.family;
    if (theme.font.size !== undefined) font.size = theme.font.size;
    file.font = font;
  }
  file.vars = theme.vars;
  if (theme.languages && Object.keys(theme.languages).length > 0) file.languages = theme.languages;
  return `${JSON.stringify(file, null, 2)}\n`;
}

/** A free id for a display name: its letters and digits, hyphen-separated, with -2, -3 … when taken. */
export function themeSlug(name: string, isTaken: (id: string) => boolean): string {
  let slug = name
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/\u0131/g, 'i')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 40)
    .replace(/-+$/, '');
  if (slug === '') slug = 'theme';
  const free = (id: string) => !isTaken(id) && !isBuiltinId(id) && id !== 'auto';
  if (free(slug)) return slug;
  for (let n = 2; ; n++) if (free(`${slug}-${n}`)) return `${slug}-${n}`;
}

/** A display name that no existing theme has (compared ignoring case): "Name (2)", "Name (3)" … */
export function uniqueThemeName(name: string, existing: readonly string[]): string {
  const base = name.trim().slice(0, 60) || 'Theme';
  const taken = new Set(existing.map((n) => n.toLowerCase()));
  if (!taken.has(base.toLowerCase())) return base;
  for (let n = 2; ; n++) {
    const candidate = `${base} (${n})`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}
