// The text writers of the report exports; the report display supplies them.
import type { LogReport } from '../../base/loganalyze/aggregate';

export type ExportKind = 'markdown' | 'csv';

/** What a writer needs besides the report: the analyzed document's title and the UI texts. */
export interface ExportContext {
  name: string;
  t(key: string, values?: Record<string, unknown>): string;
}

export type ReportWriter = (report: LogReport, context: ExportContext) => string;

const notAvailable: ReportWriter = () => {
  throw new Error('not available');
};

export const reportWriters: Record<ExportKind, ReportWriter> = { markdown: notAvailable, csv: notAvailable };
