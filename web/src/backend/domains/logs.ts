// The log analyzer's scans, over a file on disk or over text the page holds.
import type { JsonObject, ProgressOptions } from './common';

export type LogSource = { text: string } | { path: string };

export interface LogFilterProgress {
  bytes: number;
  total: number;
  lines: number;
}

export interface LogsBackend {
  logAnalyze(source: LogSource, options: JsonObject, opts?: ProgressOptions<unknown>): Promise<unknown>;
  logFilter(
    source: LogSource,
    options: JsonObject,
    onRows: (rows: unknown[]) => void,
    opts?: ProgressOptions<LogFilterProgress>,
  ): Promise<unknown>;
}
