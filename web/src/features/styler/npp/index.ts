// The Notepad++ style-file conversion; this build does not include it yet.
import type { Theme } from '../../../services/points/themes';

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

/** Converts a Notepad++ style file's text; `fileName` is the file's base name (for the theme name). */
export function convertNppThemeText(
  text: string,
  fileName: string,
  options: { id: string; name: string; font: boolean },
): NppThemeResult {
  void text;
  void fileName;
  void options;
  return { ok: false, code: 'unavailable', message: 'This part of Fennimar+ is not available.' };
}
