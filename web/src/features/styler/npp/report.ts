// The sentences that tell the user what a converted Notepad++ style file had no counterpart for,
// and the theme name a style file's name gives.
import type { NppReport } from './convert';

/** Looks up a UI text by key ("styler:npp.…") with its values filled in. */
export type Translate = (key: string, values?: Record<string, string | number>) => string;

export const NPP_REPORT_TEXTS = {
  globalsNotMapped: 'Global styles not mapped: {{list}}.',
  languagesNotAvailable: 'Languages not available: {{list}}.',
  stylesNotMapped: 'Language styles not mapped: {{list}}.',
  more: '{{list}} and {{count}} more',
  ignored: 'Notepad++-specific styles without a counterpart: {{count}}.',
  fontSkipped:
    'The theme font ({{font}}) was not applied: the Preferences font stays. Set it in Style Configurator → Default Style if you want it.',
} as const;

type TextKey = keyof typeof NPP_REPORT_TEXTS;

/** The English texts, for callers without the UI's translations. */
export const englishTranslate: Translate = (key, values = {}) => {
  const name = key.replace(/^styler:npp\./, '') as TextKey;
  const text: string = NPP_REPORT_TEXTS[name] ?? key;
  return text.replace(/\{\{(\w+)\}\}/g, (whole, field: string) => (field in values ? String(values[field]) : whole));
};

/** The report's sentences, in order; long lists are cut to their first names. */
export function nppReportLines(report: NppReport, t: Translate = englishTranslate): string[] {
  const list = (names: readonly string[], max: number) => {
    const shown = names.slice(0, max).join(', ');
    return names.length > max ? t('styler:npp.more', { list: shown, count: names.length - max }) : shown;
  };
  const lines: string[] = [];
  if (report.unmappedGlobals.length > 0) {
    lines.push(t('styler:npp.globalsNotMapped', { list: list(report.unmappedGlobals, 10) }));
  }
  if (report.unknownLexers.length > 0) {
    lines.push(t('styler:npp.languagesNotAvailable', { list: list(report.unknownLexers, 8) }));
  }
  if (report.unmappedStyles.length > 0) {
    lines.push(t('styler:npp.stylesNotMapped', { list: list(report.unmappedStyles, 5) }));
  }
  if (report.ignored > 0) lines.push(t('styler:npp.ignored', { count: report.ignored }));
  const font = report.skippedFont;
  if (font) {
    const parts = [font.family, font.size !== undefined ? `${font.size}px` : undefined].filter(
      (part): part is string => part !== undefined,
    );
    lines.push(t('styler:npp.fontSkipped', { font: parts.join(' ') }));
  }
  return lines;
}

/** The file name without its extension; Notepad++'s own style file (or no name) gives "Notepad++". */
export function nppThemeName(path: string): string {
  const file = path.split(/[\\/]/).pop() ?? '';
  const dot = file.lastIndexOf('.');
  const stem = (dot > 0 ? file.slice(0, dot) : file).trim();
  const lower = stem.toLowerCase();
  return stem === '' || lower === 'stylers' || lower === 'stylers.model' ? 'Notepad++' : stem;
}
