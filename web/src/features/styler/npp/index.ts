// Notepad++ style files to themes: reading, converting and reporting, usable without the UI.
import type { Theme } from '../../../services/points/themes';
import { convertNppStyles } from './convert';
import { parseNppStyles } from './parse';
import { englishTranslate, nppReportLines, nppThemeName, type Translate } from './report';

export { convertNppStyles, type NppConversion, type NppReport } from './convert';
export { parseNppStyles, type NppLexer, type NppStyle, type NppStyleFile } from './parse';
export { nppReportLines, nppThemeName, type Translate } from './report';

export interface NppThemeConversion {
  theme: Theme;
  globals: number;
  styles: number;
  report: string[];
  unmapped: string[];
}
export type NppThemeResult =
  | { ok: true; value: NppThemeConversion }
  | { ok: false; code: 'invalidXml' | 'notATheme' | 'unavailable'; message: string };

/** Converts a Notepad++ style file's text; `fileName` names the theme when `name` is blank. */
export function convertNppThemeText(
  text: string,
  fileName: string,
  options: { id: string; name: string; font: boolean },
  t: Translate = englishTranslate,
): NppThemeResult {
  const parsed = parseNppStyles(text);
  if (!parsed.ok) return parsed;
  // User theme names are at most 60 characters; the theme-file reader cuts them the same way.
  const name = (options.name.trim() === '' ? nppThemeName(fileName) : options.name).trim().slice(0, 60);
  const { theme, report } = convertNppStyles(parsed.value, options.id, name, { font: options.font });
  return {
    ok: true,
    value: {
      theme,
      globals: report.mappedGlobals,
      styles: report.mappedStyles,
      report: nppReportLines(report, t),
      unmapped: [...report.unmappedGlobals, ...report.unmappedStyles],
    },
  };
}
