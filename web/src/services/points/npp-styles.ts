// Notepad++ style files read and converted into themes, for importers outside the Style
// Configurator. The styler feature provides it.
import { serviceKey } from '../extension-points';
import type { Theme } from './themes';

export type NppStyleParse = { ok: true; value: unknown } | { ok: false; code: string; message: string };

export interface NppStyleFiles {
  /** Loads the conversion; the other methods need it loaded. */
  ready(): Promise<void>;
  /** The theme name a style file's path gives ("Notepad++" for "stylers.xml"). */
  themeName(path: string): string;
  /** Reads a style file's text; `value` is handed back to `convert`. */
  parse(text: string): NppStyleParse;
  /** The theme of a parsed style file and the number of its styles without a counterpart. */
  convert(parsed: unknown, id: string, name: string, options: { font: boolean }): { theme: Theme; unmapped: number };
}

export const NPP_STYLE_FILES = serviceKey<NppStyleFiles>('styler.nppStyleFiles');
