// Importing and exporting themes: this program's theme files and Notepad++ style files (through the
// conversion seam), saved as user themes and made active.
import type { DocumentsBackend } from '../../backend/domains/documents';
import type { WindowBackend } from '../../backend/domains/window';
import type { Theme, ThemeRegistryService, UserThemesService } from '../../services/points/themes';
import { isBuiltinId } from '../../services/themes/builtin';
import { parseThemeFile, serializeTheme, themeSlug, uniqueThemeName } from '../../services/themes/theme-file';
import type { NotificationService } from '../../services/ui/notifications';
import { convertNppThemeText, nppThemeName } from './npp';

export interface ThemeFileHost {
  documents: Pick<DocumentsBackend, 'openFile' | 'saveFile'>;
  window: Pick<WindowBackend, 'showOpenDialog' | 'showSaveDialog'>;
  registry: ThemeRegistryService;
  userThemes: UserThemesService;
  notifications: Pick<NotificationService, 'show' | 'error' | 'success'>;
  t(key: string, options?: Record<string, unknown>): string;
  reportError(error: unknown, path: string): void;
  /** The folder used last for theme files (or null), and remembering a file's folder. */
  lastFolder(): string | null;
  rememberFolder(path: string): void;
  homeDir: string;
}

const FILE_DETAIL: Record<string, string> = {
  json: 'styler:import.notJson',
  notTheme: 'styler:import.notTheme',
  name: 'styler:import.noName',
  vars: 'styler:import.noVars',
  kind: 'styler:import.noKind',
};

const NPP_DETAIL: Record<string, string> = {
  invalidXml: 'styler:import.notXml',
  notATheme: 'styler:import.notNppTheme',
};

const DETAIL_TIMEOUT = 15_000;
const PLAIN_TIMEOUT = 5_000;

export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** A text is a Notepad++ style file when it starts with "<" after leading blanks (and a byte-order mark). */
export function looksLikeXml(text: string): boolean {
  return /^\uFEFF?\s*</.test(text);
}

/** A display name no theme has yet, and an id no user theme has. */
function freeIdentity(host: ThemeFileHost, wanted: string): { name: string; id: string } {
  const names = host.registry.all().map((theme) => host.registry.displayName(theme));
  const name = uniqueThemeName(wanted, names);
  return { name, id: themeSlug(name, (id) => host.userThemes.has(id)) };
}

async function saveAndActivate(host: ThemeFileHost, theme: Theme): Promise<boolean> {
  try {
    await host.userThemes.save(theme);
  } catch (error) {
    host.reportError(error, `themes/${theme.id}.json`);
    return false;
  }
  host.userThemes.activate(theme);
  return true;
}

async function readText(host: ThemeFileHost, path: string): Promise<string | null> {
  try {
    const text = (await host.documents.openFile(path)).text;
    host.rememberFolder(path);
    return text;
  } catch (error) {
    host.reportError(error, path);
    return null;
  }
}

/** Imports the text of a theme file; the theme on success, else null (the failure was shown). */
export async function importThemeText(host: ThemeFileHost, path: string, text: string): Promise<Theme | null> {
  const read = parseThemeFile(text.replace(/^\uFEFF/, ''));
  if (!read.ok) {
    host.notifications.error(host.t('styler:import.invalid', { path }), host.t(FILE_DETAIL[read.code]!));
    return null;
  }
  const { name, id } = freeIdentity(host, read.theme.name);
  const theme: Theme = { ...read.theme, id, name };
  if (!(await saveAndActivate(host, theme))) return null;
  host.notifications.success(host.t('styler:import.done', { name }));
  return theme;
}

/** Imports the text of a Notepad++ style file through the conversion. */
export async function importNppText(
  host: ThemeFileHost,
  path: string,
  text: string,
  font: boolean,
): Promise<Theme | null> {
  const file = baseName(path);
  const { name, id } = freeIdentity(host, nppThemeName(file));
  const result = convertNppThemeText(text, file, { id, name, font }, (key, values) => host.t(key, values));
  if (!result.ok) {
    const key = NPP_DETAIL[result.code];
    host.notifications.error(
      host.t('styler:import.failed', { path }),
      key !== undefined ? host.t(key) : result.message,
    );
    return null;
  }
  const { theme, globals, styles, report, unmapped } = result.value;
  if (unmapped.length > 0) console.warn('[vantorel] theme styles not mapped:', unmapped.join(', '));
  if (!(await saveAndActivate(host, theme))) return null;
  const detail = report.join(' ');
  host.notifications.show({
    kind: 'success',
    message: host.t('styler:import.nppDone', { name: theme.name, globals, styles }),
    ...(detail !== '' ? { detail } : {}),
    timeout: detail !== '' ? DETAIL_TIMEOUT : PLAIN_TIMEOUT,
  });
  return theme;
}

const startFolder = (host: ThemeFileHost) => (host.lastFolder() ?? host.homeDir).replace(/[\\/]+$/, '');

async function pickFile(host: ThemeFileHost, title: string, filters: { name: string; extensions: string[] }[]) {
  const chosen = await host.window.showOpenDialog({ title, defaultPath: startFolder(host), filters });
  return chosen?.[0] ?? null;
}

/** `settings.importNppTheme`: a Notepad++ style file from the argument or a dialog. */
export async function importNppTheme(host: ThemeFileHost, path: string | undefined, font: boolean) {
  const file =
    path ??
    (await pickFile(host, host.t('styler:import.nppTitle'), [
      { name: host.t('styler:import.nppFilter'), extensions: ['xml'] },
    ]));
  if (file === null) return null;
  const text = await readText(host, file);
  return text === null ? null : importNppText(host, file, text, font);
}

/** `settings.importTheme`: a theme file, or a Notepad++ style file when the text is XML. */
export async function importTheme(host: ThemeFileHost, path: string | undefined) {
  const file =
    path ??
    (await pickFile(host, host.t('styler:import.title'), [
      { name: host.t('styler:file.filter'), extensions: ['json'] },
      { name: host.t('styler:import.nppFilter'), extensions: ['xml'] },
    ]));
  if (file === null) return null;
  const text = await readText(host, file);
  if (text === null) return null;
  return looksLikeXml(text) ? importNppText(host, file, text, false) : importThemeText(host, file, text);
}

/** The theme file's text for export: under its display name; a built-in theme names itself as base. */
export function exportText(theme: Theme, displayName: string): string {
  const written = isBuiltinId(theme.id) ? { ...theme, base: theme.id } : theme;
  return serializeTheme(written, displayName);
}

const withJsonExtension = (path: string) => (/\.[^./\\]+$/.test(baseName(path)) ? path : `${path}.json`);

/** `settings.exportTheme`: writes a theme (the given one, else the active one) as a theme file. */
export async function exportTheme(host: ThemeFileHost, id: string | undefined, path: string | undefined) {
  const theme = id !== undefined ? host.registry.get(id) : host.registry.active();
  if (!theme) return false;
  const name = host.registry.displayName(theme);
  let target = path;
  if (target === undefined) {
    const chosen = await host.window.showSaveDialog({
      title: host.t('styler:export.title'),
      defaultPath: `${startFolder(host)}/${themeSlug(name, () => false)}.json`,
      filters: [{ name: host.t('styler:file.filter'), extensions: ['json'] }],
    });
    if (!chosen) return false;
    target = chosen;
  }
  target = withJsonExtension(target);
  try {
    const outcome = await host.documents.saveFile(target, exportText(theme, name), {
      encoding: 'utf-8',
      bom: false,
      eol: 'lf',
      replaceUnmappable: true,
    });
    if (outcome.kind !== 'saved') throw new Error('the text could not be encoded');
  } catch (error) {
    host.reportError(error, target);
    return false;
  }
  host.rememberFolder(target);
  host.notifications.success(host.t('styler:export.done', { name }), target);
  return true;
}
