// The log analyzer's scans, over a file on disk or over text the page holds.
import { arg, command, shape, type TypeOf } from '../contract';
import type { LogReport } from '../../base/loganalyze/aggregate';
import type { LogFilterResult, LogFilterSummary, LogRow } from '../../base/loganalyze/run';
import type { ProgressOptions } from './common';

export type { LogFilterResult, LogFilterSummary, LogReport, LogRow };

const logFormatFields = {
  format: shape.optional(shape.string),
  customPattern: shape.optional(shape.nullable(shape.string)),
  defaultYear: shape.optional(shape.nullable(shape.integer)),
};

/** How an analysis reads the log and what its report keeps. */
export const logAnalyzeOptionsShape = shape.record('LogAnalyzeOptions', {
  ...logFormatFields,
  topN: shape.optional(shape.nullable(shape.integer)),
  pathWithQuery: shape.optional(shape.nullable(shape.boolean)),
  slowest: shape.optional(shape.nullable(shape.integer)),
});
export type LogAnalyzeOptions = TypeOf<typeof logAnalyzeOptionsShape>;

/** A filter's query over the log read as its analysis read it. */
export const logFilterOptionsShape = shape.record('LogFilterOptions', {
  ...logFormatFields,
  query: shape.optional(shape.string),
  limit: shape.optional(shape.nullable(shape.integer)),
  withText: shape.optional(shape.nullable(shape.boolean)),
});
export type LogFilterOptions = TypeOf<typeof logFilterOptionsShape>;

export type LogSource = { text: string } | { path: string };

export interface LogFilterProgress {
  bytes: number;
  total: number;
  lines: number;
}

/** What a filter over a file sends while it reads: rows found, or how far it is. */
export type LogFilterEvent =
  { type: 'rows'; rows: LogRow[] } | { type: 'progress'; bytes: number; total: number; lines: number; matched: number };

export interface LogsBackend {
  logAnalyze(
    source: LogSource,
    options: LogAnalyzeOptions,
    opts?: ProgressOptions<LogFilterProgress>,
  ): Promise<LogReport>;
  logFilter(
    source: LogSource,
    options: LogFilterOptions,
    onRows: (rows: LogRow[]) => void,
    opts?: ProgressOptions<LogFilterProgress>,
  ): Promise<LogFilterSummary>;
}

export const logsCommands = {
  log_analyze: command<LogReport, LogFilterProgress>()(
    { id: arg.string, path: arg.path, options: arg.value(logAnalyzeOptionsShape), onProgress: arg.channel },
    { cancel: 'log_cancel' },
  ),
  /** The body is the text in UTF-8. */
  log_analyze_text: command<LogReport>()(
    { id: arg.string, options: arg.value(logAnalyzeOptionsShape) },
    { body: true, cancel: 'log_cancel' },
  ),
  log_filter: command<LogFilterSummary, LogFilterEvent>()(
    { id: arg.string, path: arg.path, options: arg.value(logFilterOptionsShape), onEvent: arg.channel },
    { cancel: 'log_cancel' },
  ),
  /** The body is the text in UTF-8. */
  log_filter_text: command<LogFilterResult>()(
    { id: arg.string, options: arg.value(logFilterOptionsShape) },
    { body: true, cancel: 'log_cancel' },
  ),
  log_cancel: command<null>()({ id: arg.string }),
};
