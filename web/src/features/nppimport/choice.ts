// What the choice dialog shows for a scanned folder: one row per category with its count,
// source and first names, the theme and parser options, and the files that cannot be used.
import type { App } from '../../services/app';
import { t } from './common';
import {
  builtinParserCount,
  CATEGORY_IDS,
  categoryCounts,
  themeDisplayName,
  type CategoryId,
  type ImportChoice,
} from './import';
import type { ScanResult } from './scan';
import { fileNameOf } from './xml-values';

const SOURCES: Readonly<Record<CategoryId, string>> = {
  themes: 'stylers.xml, themes',
  udl: 'userDefineLangs',
  functionList: 'functionList',
  shortcuts: 'shortcuts.xml',
  macros: 'shortcuts.xml',
  runCommands: 'shortcuts.xml',
  options: 'config.xml',
  session: 'session.xml',
};
const SHOWN_NAMES = 6;

export interface ChoiceRow {
  id: CategoryId;
  name: string;
  count: number;
  source: string;
  /** "Nothing found" rows cannot be chosen. */
  enabled: boolean;
  checked: boolean;
  notes: string[];
}

export interface ChoiceModel {
  folder: string;
  rows: ChoiceRow[];
  /** The theme Notepad++ uses, when it was found. */
  useThemeName?: string;
  builtinParsers: number;
  /** Whether the Ctrl option is offered (macOS only). */
  keepCtrl: boolean;
  problems: string[];
}

function namesNote(app: App, names: readonly string[]): string[] {
  if (names.length === 0) return [];
  const shown = names.slice(0, SHOWN_NAMES).join(', ');
  return [
    names.length > SHOWN_NAMES ? `${shown} ${t(app, 'choice.more', { count: names.length - SHOWN_NAMES })}` : shown,
  ];
}

export function problemText(app: App, problem: ScanResult['problems'][number]): string {
  return `${problem.file} — ${t(app, `problem.${problem.code}`, { detail: problem.detail })}`;
}

export function choiceModel(app: App, scan: ScanResult): ChoiceModel {
  const counts = categoryCounts(app, scan);
  const names: Record<CategoryId, string[]> = {
    themes: scan.themes.map((theme) => themeDisplayName(app, theme)),
    udl: scan.udl.flatMap((file) => file.definitions.map((d) => d.name)),
    functionList: scan.parsers.flatMap((file) => file.parsers.map((p) => p.def.displayName || p.def.id)),
    shortcuts: [],
    macros: scan.shortcuts?.macros.map((m) => m.name) ?? [],
    runCommands: scan.shortcuts?.commands.map((c) => c.name) ?? [],
    options: [],
    session: [],
  };
  const active = scan.themes.find((theme) => theme.file === scan.activeTheme);
  const rows = CATEGORY_IDS.map((id): ChoiceRow => {
    const count = counts[id];
    const notes = count === 0 ? [t(app, 'choice.nothing')] : namesNote(app, names[id]);
    if (id === 'session' && scan.session && count > 0) {
      const total = scan.session.files.filter((f) => !f.unsaved).length;
      notes.push(t(app, 'choice.sessionExisting', { count, total }));
    }
    if (id === 'themes' && count > 0 && scan.missingTheme !== undefined) {
      notes.push(t(app, 'choice.themeMissing', { name: fileNameOf(scan.missingTheme).replace(/\.xml$/i, '') }));
    }
    return {
      id,
      name: t(app, `category.${id}`),
      count,
      source: SOURCES[id],
      enabled: count > 0,
      checked: count > 0 && id !== 'session',
      notes,
    };
  });
  return {
    folder: scan.folder,
    rows,
    ...(active ? { useThemeName: themeDisplayName(app, active) } : {}),
    builtinParsers: builtinParserCount(app, scan),
    keepCtrl: app.os === 'macos',
    problems: scan.problems.map((p) => problemText(app, p)),
  };
}

/** The dialog's starting choice. */
export function initialChoice(model: ChoiceModel): ImportChoice {
  return {
    categories: model.rows.filter((r) => r.checked).map((r) => r.id),
    useTheme: true,
    keepCtrl: false,
    builtinParsers: false,
  };
}
