// The text writers of the report exports.
import type { LogReport } from '../../base/loganalyze/aggregate';
import { csvReport, markdownReport, type ExportContext } from './report/exports';

export type { ExportContext };

export type ExportKind = 'markdown' | 'csv';

export type ReportWriter = (report: LogReport, context: ExportContext) => string;

export const reportWriters: Record<ExportKind, ReportWriter> = { markdown: markdownReport, csv: csvReport };
