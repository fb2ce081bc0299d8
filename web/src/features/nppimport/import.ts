// Importing the chosen parts of a scanned Notepad++ folder, one category after the other, each
// on its own: an error in one ends only that one.
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import { NPP_PARSER_IMPORT, type NppParserLike } from '../../services/points/functionlist';
import { NPP_CONVERSIONS } from '../../services/points/nppimport';
import { NPP_STYLE_FILES } from '../../services/points/npp-styles';
import { preferenceRegistry } from '../../services/preferences/model';
import { THEME_REGISTRY, USER_THEMES, type Theme } from '../../services/points/themes';
import { UDL_STORE } from '../../services/points/udl';
import { builtinThemes } from '../../services/themes/builtin';
import { themeSlug } from '../../services/themes/theme-file';
import { messageOf, t } from './common';
import { applyOptions, countOptions, deriveOptions, LANGUAGE_INDEX } from './options';
import type { ScanParsers, ScanProblem, ScanResult, ScanTheme } from './scan';
import type { ReportLine, ReportLists } from './types';
import { fileNameOf } from './xml-values';

/** The categories in the order of the dialogs and the report. */
export const CATEGORY_IDS = [
  'themes',
  'udl',
  'functionList',
  'shortcuts',
  'macros',
  'runCommands',
  'options',
  'session',
] as const;
export type CategoryId = (typeof CATEGORY_IDS)[number];
const IMPORT_ORDER: readonly CategoryId[] = [
  'options',
  'themes',
  'udl',
  'functionList',
  'shortcuts',
  'macros',
  'runCommands',
  'session',
];

export interface ImportChoice {
  categories: readonly CategoryId[];
  useTheme: boolean;
  keepCtrl: boolean;
  builtinParsers: boolean;
}

export interface ReportCategory extends ReportLists {
  id: CategoryId;
}

export interface ImportReport {
  folder: string;
  categories: ReportCategory[];
  problems: ScanProblem[];
}

export const isCategoryId = (value: unknown): value is CategoryId =>
  typeof value === 'string' && (CATEGORY_IDS as readonly string[]).includes(value);

/** The name a theme gets: its file's, marked when it would read like a built-in theme. */
export function themeDisplayName(app: App, theme: ScanTheme): string {
  const styles = app.service(NPP_STYLE_FILES);
  const stem = fileNameOf(theme.file)
    .replace(/\.[^.]*$/, '')
    .trim();
  const name = styles ? styles.themeName(theme.file) : /^stylers(\.model)?$/i.test(stem) ? 'Notepad++' : stem;
  const lower = name.toLowerCase();
  const locales = app.i18n.availableLocales();
  const builtin = builtinThemes().some(
    (theme) => theme.id === lower || locales.some((lng) => app.t(theme.name, { lng }).toLowerCase() === lower),
  );
  return builtin ? `${name} (Notepad++)` : name;
}

/** The languages the function list lists by itself that some parsers would take over. */
export function builtinParserCount(app: App, scan: ScanResult): number {
  const service = app.service(NPP_PARSER_IMPORT);
  if (!service) return 0;
  return scan.parsers
    .flatMap((file) => file.parsers.map((parser) => parserLanguage(app, file, parser)))
    .filter((language) => language !== null && service.hasBuiltinRules(language)).length;
}

/** The number of things found per category. */
export function categoryCounts(app: App, scan: ScanResult): Record<CategoryId, number> {
  const config = scan.config ? countOptions(app, deriveOptions(scan.config)) : 0;
  return {
    themes: scan.themes.length,
    udl: scan.udl.reduce((n, f) => n + f.definitions.length, 0),
    functionList: scan.parsers.reduce((n, f) => n + f.parsers.length, 0),
    shortcuts: (scan.shortcuts?.internal.length ?? 0) + (scan.shortcuts?.scintilla.length ?? 0),
    macros: scan.shortcuts?.macros.length ?? 0,
    runCommands: scan.shortcuts?.commands.length ?? 0,
    options: config,
    session: scan.session?.existing.length ?? 0,
  };
}

/** Whether anything at all was found. */
export function foundAnything(scan: ScanResult): boolean {
  return (
    scan.themes.length > 0 ||
    scan.udl.length > 0 ||
    scan.parsers.length > 0 ||
    scan.shortcuts !== undefined ||
    scan.config !== undefined ||
    scan.session !== undefined ||
    scan.problems.length > 0
  );
}

class NotAvailable extends Error {}

function need<T>(value: T | undefined): T {
  if (value === undefined) throw new NotAvailable();
  return value;
}

async function importThemes(app: App, scan: ScanResult, choice: ImportChoice, lists: ReportLists): Promise<void> {
  const styles = need(app.service(NPP_STYLE_FILES));
  const userThemes = need(app.service(USER_THEMES));
  let inUse: { theme: Theme; line: ReportLine } | undefined;
  for (const found of scan.themes) {
    const name = themeDisplayName(app, found);
    const existing = userThemes.all().find((theme) => theme.name.toLowerCase() === name.toLowerCase());
    const id =
      existing?.id ??
      themeSlug(
        name,
        (candidate) => userThemes.has(candidate) || app.service(THEME_REGISTRY)?.get(candidate) !== undefined,
      );
    if (found.data === null) throw new NotAvailable();
    const { theme, unmapped } = styles.convert(found.data, id, name, { font: false });
    await userThemes.save(theme);
    const details = [t(app, existing ? 'updated' : 'added', { file: found.file })];
    if (unmapped > 0) details.push(t(app, 'themes.unmapped', { count: unmapped }));
    const line = { text: name, detail: details.join(' ') };
    lists.imported.push(line);
    if (found.file === scan.activeTheme) inUse = { theme, line };
  }
  if (choice.useTheme && inUse) {
    userThemes.activate(inUse.theme);
    inUse.line.detail += ` ${t(app, 'themes.nowInUse')}`;
  }
  if (scan.missingTheme !== undefined) {
    lists.skipped.push({
      text: fileNameOf(scan.missingTheme).replace(/\.xml$/i, ''),
      detail: t(app, 'themes.missing', { path: scan.missingTheme }),
    });
  }
}

async function importUdl(app: App, scan: ScanResult, lists: ReportLists): Promise<void> {
  const store = need(app.service(UDL_STORE));
  try {
    for (const file of scan.udl) {
      for (const definition of file.definitions) {
        const existed = store.find(definition.name) !== undefined;
        const saved = store.replace(definition);
        if (!saved) lists.skipped.push({ text: definition.name, detail: t(app, 'udl.noName') });
        else
          lists.imported.push({ text: saved.name, detail: t(app, existed ? 'updated' : 'added', { file: file.file }) });
      }
    }
  } finally {
    await store.flush();
  }
}

const EXTENSION_HINT = /^[a-z0-9_+-]{1,10}$/;

/** The language a parser is for: its override, else what its hints name. */
function parserLanguage(app: App, file: ScanParsers, parser: NppParserLike): string | null {
  const override = file.override;
  if (override?.udl !== undefined) {
    const byId = `udl:${override.udl}`;
    if (app.languages.get(byId)) return byId;
    const lower = override.udl.toLowerCase();
    const found = app.languages.all().find((l) => l.id.startsWith('udl:') && l.id.slice(4).toLowerCase() === lower);
    if (found) return found.id;
  } else if (override?.langId !== undefined) {
    const id = LANGUAGE_INDEX[override.langId];
    if (id !== undefined && id !== 'text' && app.languages.get(id)) return id;
  }
  return app.service(NPP_PARSER_IMPORT)?.guessLanguage(parser.hints) ?? null;
}

async function importParsers(app: App, scan: ScanResult, choice: ImportChoice, lists: ReportLists): Promise<void> {
  const service = need(app.service(NPP_PARSER_IMPORT));
  for (const file of scan.parsers) {
    for (const parser of file.parsers) {
      const text = parser.def.displayName || parser.def.id;
      if (parser.def.classRanges.length === 0 && parser.def.functions.length === 0) {
        lists.skipped.push({ text, detail: t(app, 'parsers.noRules', { file: file.file }) });
        continue;
      }
      const language = parserLanguage(app, file, parser);
      if (language !== null && service.hasBuiltinRules(language) && !choice.builtinParsers) {
        const name = app.languages.get(language)?.name ?? language;
        lists.skipped.push({ text, detail: t(app, 'parsers.builtin', { language: name }) });
        continue;
      }
      let extensions = parser.extensions;
      if (extensions.length === 0 && language === null) {
        const hint = parser.hints[0];
        if (hint !== undefined && EXTENSION_HINT.test(hint)) extensions = [hint];
      }
      if (language === null && extensions.length === 0) {
        lists.skipped.push({ text, detail: t(app, 'parsers.noTarget', { file: file.file }) });
        continue;
      }
      await service.add(parser, language !== null ? [language] : [], extensions);
      const targets = [
        ...(language !== null ? [app.languages.get(language)?.name ?? language] : []),
        ...extensions.map((e) => `.${e}`),
      ].join(', ');
      const details = [t(app, 'parsers.usedFor', { targets })];
      if (parser.issues.length > 0) details.push(t(app, 'parsers.approximate', { count: parser.issues.length }));
      lists.imported.push({ text, detail: details.join(' ') });
    }
  }
}

async function importSession(app: App, scan: ScanResult, lists: ReportLists): Promise<void> {
  const session = scan.session;
  if (!session) return;
  const opened = new Map<string, Document>();
  for (const file of session.files) {
    if (file.unsaved) continue;
    if (!session.existing.includes(file.path)) {
      lists.skipped.push({ text: file.path, detail: t(app, 'session.missing') });
      continue;
    }
    if (opened.has(file.path)) continue;
    const doc = await app.docs.open(file.path, { silent: true, activate: false }).catch(() => null);
    if (!doc) {
      lists.skipped.push({ text: file.path, detail: t(app, 'session.notOpened') });
      continue;
    }
    opened.set(file.path, doc);
    lists.imported.push({ text: file.path, detail: '' });
  }
  const active = (session.active !== undefined ? opened.get(session.active) : undefined) ?? [...opened.values()][0];
  if (active) app.docs.activate(active);
  const unsaved = session.files.filter((f) => f.unsaved).length;
  if (unsaved > 0)
    lists.unsupported.push({
      text: t(app, 'session.unsaved', { count: unsaved }),
      detail: t(app, 'session.unsavedDetail'),
    });
}

async function importCategory(app: App, id: CategoryId, scan: ScanResult, choice: ImportChoice, lists: ReportLists) {
  switch (id) {
    case 'options':
      if (!scan.config) return;
      // The report names each option by its row in the Preferences dialog, whose rows load late.
      await preferenceRegistry(app).loadAll();
      applyOptions(app, deriveOptions(scan.config), lists);
      return;
    case 'themes':
      return importThemes(app, scan, choice, lists);
    case 'udl':
      return importUdl(app, scan, lists);
    case 'functionList':
      return importParsers(app, scan, choice, lists);
    case 'session':
      return importSession(app, scan, lists);
    default: {
      const conversions = await app.whenService(NPP_CONVERSIONS);
      const input = need(scan.shortcuts);
      const options = { system: app.os, keepCtrl: choice.keepCtrl && app.os === 'macos' };
      if (id === 'shortcuts') return conversions.importShortcuts(input, options, lists);
      if (id === 'macros') return conversions.importMacros(input, options, lists);
      return conversions.importRunCommands(input, options, lists);
    }
  }
}

/** Imports the chosen categories in their order; the report lists them in the report's order. */
export async function runImport(app: App, scan: ScanResult, choice: ImportChoice): Promise<ImportReport> {
  const done = new Map<CategoryId, ReportCategory>();
  for (const id of IMPORT_ORDER) {
    if (!choice.categories.includes(id)) continue;
    const category: ReportCategory = { id, imported: [], skipped: [], unsupported: [] };
    done.set(id, category);
    try {
      await importCategory(app, id, scan, choice, category);
    } catch (error) {
      if (error instanceof NotAvailable) {
        category.unsupported.push({ text: t(app, 'notAvailable'), detail: '' });
      } else {
        console.error(`[vantorel] Notepad++ import of ${id} failed`, error);
        category.skipped.push({ text: t(app, 'stopped'), detail: messageOf(error) });
      }
    }
  }
  return {
    folder: scan.folder,
    categories: CATEGORY_IDS.filter((id) => done.has(id)).map((id) => done.get(id)!),
    problems: scan.problems,
  };
}
