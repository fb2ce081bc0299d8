// The log analyzer's scans, over a file on disk or over text the page holds.
import { arg, replying, shape, type TypeOf } from '../contract';
import type { LogReport } from '../../base/loganalyze/aggregate';
import { LOG_FORMATS } from '../../base/loganalyze/formats';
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

/** How far an analysis or a filter has read. */
const logFilterProgressShape = shape.record('LogProgress', {
  bytes: shape.integer,
  total: shape.integer,
  lines: shape.integer,
});
export type LogFilterProgress = TypeOf<typeof logFilterProgressShape>;

const logCountShape = shape.record('LogCount', { key: shape.string, count: shape.integer, firstLine: shape.integer });

/** What an analysis reports; a figure the log does not give is left out. */
const logReportShape = shape.record('LogReport', {
  format: shape.literal(...LOG_FORMATS),
  totalLines: shape.integer,
  parsedLines: shape.integer,
  unparsedLines: shape.integer,
  firstUnparsedLine: shape.optional(shape.integer),
  requests: shape.integer,
  timeStart: shape.optional(shape.integer),
  timeEnd: shape.optional(shape.integer),
  bucket: shape.literal('minute', 'hour', 'day'),
  timeline: shape.array(
    shape.record('LogTimeBucket', {
      start: shape.integer,
      total: shape.integer,
      s2xx: shape.integer,
      s3xx: shape.integer,
      s4xx: shape.integer,
      s5xx: shape.integer,
      warn: shape.integer,
      error: shape.integer,
    }),
  ),
  statusClasses: shape.record('LogStatusClasses', {
    c1xx: shape.integer,
    c2xx: shape.integer,
    c3xx: shape.integer,
    c4xx: shape.integer,
    c5xx: shape.integer,
    other: shape.integer,
  }),
  statusCodes: shape.array(logCountShape),
  methods: shape.array(logCountShape),
  ips: shape.array(logCountShape),
  paths: shape.array(logCountShape),
  userAgents: shape.array(logCountShape),
  bots: shape.array(logCountShape),
  botRequests: shape.integer,
  referrers: shape.array(logCountShape),
  routers: shape.array(logCountShape),
  backends: shape.array(logCountShape),
  levels: shape.array(logCountShape),
  errorMessages: shape.array(logCountShape),
  uniqueIps: shape.integer,
  uniqueIpsApprox: shape.boolean,
  bytesTotal: shape.integer,
  latency: shape.optional(
    shape.record('LogLatency', {
      count: shape.integer,
      minMs: shape.number,
      avgMs: shape.number,
      p50Ms: shape.number,
      p95Ms: shape.number,
      p99Ms: shape.number,
      maxMs: shape.number,
      approximate: shape.boolean,
    }),
  ),
  slowest: shape.array(
    shape.record('LogSlowRequest', {
      line: shape.integer,
      durationMs: shape.number,
      time: shape.optional(shape.integer),
      method: shape.optional(shape.string),
      path: shape.optional(shape.string),
      status: shape.optional(shape.integer),
      ip: shape.optional(shape.string),
    }),
  ),
  approximate: shape.boolean,
});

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
  Same<TypeOf<typeof logReportShape>, LogReport>,
] = [true, true, true, true];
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
  log_analyze: replying(logReportShape, logFilterProgressShape)(
    { id: arg.string, path: arg.path, options: arg.value(logAnalyzeOptionsShape), onProgress: arg.channel },
    { cancel: 'log_cancel' },
  ),
  /** The body is the text in UTF-8. */
  log_analyze_text: replying(logReportShape)(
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
