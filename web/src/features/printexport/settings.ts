// The print settings, their defaults and read rules, and the header and footer variables.
import type { SettingsService } from '../../services/settings';
import { COLOUR_MODES, type ColourMode } from './model';

export type PaperSize = 'a4' | 'letter' | 'legal' | 'a3' | 'a5';
export const PAPER_SIZES: Record<PaperSize, { width: number; height: number; label: string }> = {
  a4: { width: 210, height: 297, label: 'A4' },
  letter: { width: 215.9, height: 279.4, label: 'Letter' },
  legal: { width: 215.9, height: 355.6, label: 'Legal' },
  a3: { width: 297, height: 420, label: 'A3' },
  a5: { width: 148, height: 210, label: 'A5' },
};

const LETTER_REGIONS = new Set(['US', 'CA', 'MX', 'CL', 'CO', 'VE', 'PH', 'PR', 'GT', 'CR', 'PA', 'DO', 'SV']);

/** "letter" where the language's region uses it, else "a4". */
export function paperForLanguage(language: string): PaperSize {
  const region = /[-_]([A-Za-z]{2})(?![A-Za-z])/.exec(language)?.[1]?.toUpperCase();
  return region && LETTER_REGIONS.has(region) ? 'letter' : 'a4';
}

export function printDefaults(browserLanguage: string): Record<string, unknown> {
  return {
    'print.lineNumbers': true,
    'print.colourMode': 'wysiwyg',
    'print.marginTop': 15,
    'print.marginBottom': 15,
    'print.marginLeft': 15,
    'print.marginRight': 15,
    'print.paperSize': paperForLanguage(browserLanguage),
    'print.orientation': 'portrait',
    'print.headerLeft': '$(FILE_NAME)',
    'print.headerMiddle': '',
    'print.headerRight': '$(SHORT_DATE) $(TIME)',
    'print.footerLeft': '',
    'print.footerMiddle': '$(CURRENT_PRINTING_PAGE)',
    'print.footerRight': '',
    'print.headerFontSize': 9,
    'print.footerFontSize': 9,
    'print.headerBold': false,
    'print.headerItalic': false,
    'print.footerBold': false,
    'print.footerItalic': false,
    'print.exportSelection': true,
  };
}

export interface Band {
  left: string;
  middle: string;
  right: string;
  fontSize: number;
  bold: boolean;
  italic: boolean;
}

export interface PrintSettings {
  lineNumbers: boolean;
  colourMode: ColourMode;
  margins: { top: number; bottom: number; left: number; right: number };
  paperSize: PaperSize;
  orientation: 'portrait' | 'landscape';
  header: Band;
  footer: Band;
  exportSelection: boolean;
}

export function readColourMode(value: unknown): ColourMode {
  return COLOUR_MODES.includes(value as ColourMode) ? (value as ColourMode) : 'wysiwyg';
}

function margin(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.min(200, Math.max(0, value)) : 15;
}

function fontSize(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.min(72, Math.max(4, value)) : 9;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function readPrintSettings(
  get: (key: string) => unknown,
  languages: { browser: string; ui: string },
): PrintSettings {
  const paper = get('print.paperSize');
  const band = (name: 'header' | 'footer'): Band => ({
    left: text(get(`print.${name}Left`)),
    middle: text(get(`print.${name}Middle`)),
    right: text(get(`print.${name}Right`)),
    fontSize: fontSize(get(`print.${name}FontSize`)),
    bold: get(`print.${name}Bold`) === true,
    italic: get(`print.${name}Italic`) === true,
  });
  return {
    lineNumbers: get('print.lineNumbers') !== false,
    colourMode: readColourMode(get('print.colourMode')),
    margins: {
      top: margin(get('print.marginTop')),
      bottom: margin(get('print.marginBottom')),
      left: margin(get('print.marginLeft')),
      right: margin(get('print.marginRight')),
    },
    paperSize:
      typeof paper === 'string' && paper in PAPER_SIZES ? (paper as PaperSize) : paperForLanguage(languages.ui),
    orientation: get('print.orientation') === 'landscape' ? 'landscape' : 'portrait',
    header: band('header'),
    footer: band('footer'),
    exportSelection: get('print.exportSelection') !== false,
  };
}

export function settingsReader(settings: SettingsService, language?: string): (key: string) => unknown {
  return (key) => settings.get(key, language);
}

/** The browser's language when it is a regional form of the UI language, else the UI language. */
export function dateLocale(browser: string, ui: string): string {
  const wanted = ui && browser.toLowerCase().startsWith(`${ui.toLowerCase()}-`) ? browser : ui;
  try {
    new Intl.DateTimeFormat(wanted);
    return wanted || 'en-US';
  } catch {
    return 'en-US';
  }
}

export interface VariableContext {
  path: string | null;
  title: string;
  page: number;
  date: Date;
  locale: string;
}

/** Replaces the six variables; any other $(NAME) stays as written. */
export function expandVariables(template: string, ctx: VariableContext): string {
  const format = (options: Intl.DateTimeFormatOptions) => new Intl.DateTimeFormat(ctx.locale, options).format(ctx.date);
  return template.replace(/\$\(([^()]*)\)/g, (whole, name: string) => {
    switch (name) {
      case 'FULL_CURRENT_PATH':
        return ctx.path ?? ctx.title;
      case 'FILE_NAME':
        return ctx.title;
      case 'SHORT_DATE':
        return format({ dateStyle: 'short' });
      case 'LONG_DATE':
        return format({ weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
      case 'TIME':
        return format({ timeStyle: 'short' });
      case 'CURRENT_PRINTING_PAGE':
        return String(ctx.page);
      default:
        return whole;
    }
  });
}
