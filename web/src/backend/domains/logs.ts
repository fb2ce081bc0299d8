// The log analyzer's scans, over a file on disk or over text the page holds.
import { arg, command } from '../contract';
import type { LogReport } from '../../base/loganalyze/aggregate';
import type { LogFilterResult, LogFilterSummary, LogRow } from '../../base/loganalyze/run';
import type { JsonObject, ProgressOptions } from './common';

export type { LogFilterResult, LogFilterSummary, LogReport, LogRow };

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
  logAnalyze(source: LogSource, options: JsonObject, opts?: ProgressOptions<LogFilterProgress>): Promise<LogReport>;
  logFilter(
    source: LogSource,
    options: JsonObject,
    onRows: (rows: LogRow[]) => void,
    opts?: ProgressOptions<LogFilterProgress>,
  ): Promise<LogFilterSummary>;
}

export const logsCommands = {
  log_analyze: command<LogReport, LogFilterProgress>()(
    { id: arg.string, path: arg.path, options: arg.any<JsonObject>(), onProgress: arg.channel },
    { cancel: 'log_cancel' },
  ),
  /** The body is the text in UTF-8. */
  log_analyze_text: command<LogReport>()(
    { id: arg.string, options: arg.any<JsonObject>() },
    { body: true, cancel: 'log_cancel' },
  ),
  log_filter: command<LogFilterSummary, LogFilterEvent>()(
    { id: arg.string, path: arg.path, options: arg.any<JsonObject>(), onEvent: arg.channel },
    { cancel: 'log_cancel' },
  ),
  /** The body is the text in UTF-8. */
  log_filter_text: command<LogFilterResult>()(
    { id: arg.string, options: arg.any<JsonObject>() },
    { body: true, cancel: 'log_cancel' },
  ),
  log_cancel: command<null>()({ id: arg.string }),
};
