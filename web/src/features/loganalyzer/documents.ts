// What the analyzer knows of documents and settings before its code loads: the light part the
// registration, the suggestion bars and the analyzer share.
import type { Document } from '../../services/documents/document';

export const PANEL_ID = 'logAnalyzer.panel';

export const SETTINGS = {
  suggest: 'logAnalyzer.suggest',
  topN: 'logAnalyzer.topN',
  pathWithQuery: 'logAnalyzer.pathWithQuery',
  customFormats: 'logAnalyzer.customFormats',
} as const;

export const SETTING_DEFAULTS = {
  [SETTINGS.suggest]: true,
  [SETTINGS.topN]: 20,
  [SETTINGS.pathWithQuery]: false,
  [SETTINGS.customFormats]: [],
};

/** Set on a document once its suggestion was acted on or closed. */
export const SUGGEST_CLOSED = 'loganalyzer.suggestClosed';

/** A log document: the log language, a ".log" name (with a rotation number) or an access/error log. */
export function isLogDocument(languageId: string | null | undefined, fileName: string | null | undefined): boolean {
  if (languageId === 'log') return true;
  if (!fileName) return false;
  return /\.log(\.\d+)?$/i.test(fileName) || /(^|[._-])(access|error)[._-]?log/i.test(fileName);
}

export const isLogDoc = (doc: Document) => isLogDocument(doc.meta.languageId, doc.fileName);

/** A document shown in the paged large-file viewer: its file on disk is what gets read. */
export const isPagedDocument = (doc: Document) => doc.paged !== null || doc.largeFile?.mode === 'paged';
