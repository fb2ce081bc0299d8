// The log analyzer's scans, over a file on disk or over text the page holds.
import { arg, command, replying, shape, type TypeOf } from '../contract';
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

/** One row a filter found; a value the line does not have is left out. */
const logRowShape = shape.record('LogRow', {
  line: shape.integer,
  time: shape.optional(shape.integer),
  ip: shape.optional(shape.string),
  method: shape.optional(shape.string),
  path: shape.optional(shape.string),
  status: shape.optional(shape.integer),
  durationMs: shape.optional(shape.number),
  level: shape.optional(shape.string),
  message: shape.optional(shape.string),
  text: shape.optional(shape.string),
});

const logFilterSummaryShape = shape.record('LogFilterSummary', {
  matched: shape.integer,
  returned: shape.integer,
  truncated: shape.boolean,
  lines: shape.integer,
});

const logFilterResultShape = shape.record('LogFilterResult', {
  rows: shape.array(logRowShape),
  summary: logFilterSummaryShape,
});

/** What a filter over a file sends while it reads: rows found, or how far it is. */
const logFilterEventShape = shape.variants(
  'LogFilterEvent',
  shape.record('LogFilterRows', { type: shape.literal('rows'), rows: shape.array(logRowShape) }),
  shape.record('LogFilterProgressEvent', {
    type: shape.literal('progress'),
    bytes: shape.integer,
    total: shape.integer,
    lines: shape.integer,
    matched: shape.integer,
  }),
);
export type LogFilterEvent = TypeOf<typeof logFilterEventShape>;

// The rows and summaries are the shared log engine's own types: the records above must stay them.
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
const recordsAreTheEngines: [
  Same<TypeOf<typeof logRowShape>, LogRow>,
  Same<TypeOf<typeof logFilterSummaryShape>, LogFilterSummary>,
  Same<TypeOf<typeof logFilterResultShape>, LogFilterResult>,
] = [true, true, true];
void recordsAreTheEngines;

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
  log_filter: replying(logFilterSummaryShape, logFilterEventShape)(
    { id: arg.string, path: arg.path, options: arg.value(logFilterOptionsShape), onEvent: arg.channel },
    { cancel: 'log_cancel' },
  ),
  /** The body is the text in UTF-8. */
  log_filter_text: replying(logFilterResultShape)(
    { id: arg.string, options: arg.value(logFilterOptionsShape) },
    { body: true, cancel: 'log_cancel' },
  ),
  log_cancel: replying(shape.null)({ id: arg.string }),
};
