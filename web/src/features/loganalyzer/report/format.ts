// Figures derived from a report and the number, time and size formats of the report display and
// its exports. Every time is shown in UTC.
import type { LogCount, LogReport, TimeUnit } from '../../../base/loganalyze/aggregate';

export interface ReportFigures {
  withRequests: boolean;
  total: number;
  rate4xx: number;
  rate5xx: number;
  errors: number;
  warnings: number;
  uniqueIps: number;
  uniqueIpsApprox: boolean;
}

const ERROR_LEVELS = new Set(['ERROR', 'CRITICAL', 'ALERT', 'EMERGENCY', 'FATAL']);

const countOf = (list: readonly LogCount[], keys: ReadonlySet<string>) =>
  list.reduce((sum, entry) => (keys.has(entry.key) ? sum + entry.count : sum), 0);

export function reportFigures(report: LogReport): ReportFigures {
  const withRequests = report.requests > 0;
  const c = report.statusClasses;
  const classes = c.c1xx + c.c2xx + c.c3xx + c.c4xx + c.c5xx + c.other;
  return {
    withRequests,
    total: withRequests ? report.requests : report.parsedLines,
    rate4xx: classes === 0 ? 0 : c.c4xx / classes,
    rate5xx: classes === 0 ? 0 : c.c5xx / classes,
    errors: countOf(report.levels, ERROR_LEVELS),
    warnings: countOf(report.levels, new Set(['WARN'])),
    uniqueIps: report.uniqueIps,
    uniqueIpsApprox: report.uniqueIpsApprox,
  };
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

function civil(ms: number) {
  const d = new Date(ms);
  if (Number.isNaN(d.getTime())) return undefined;
  const year = d.getUTCFullYear();
  return {
    date: `${year < 0 ? '-' + pad(-year, 4) : pad(year, 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`,
    clock: `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`,
  };
}

/** «YYYY-MM-DD HH:MM:SS»; a time outside the calendar's range is shown as its number. */
export function formatTime(ms: number): string {
  const c = civil(ms);
  return c ? `${c.date} ${c.clock}` : String(ms);
}

/** «YYYY-MM-DDTHH:MM:SSZ», as the filter query reads it. */
export function queryTime(ms: number): string {
  const c = civil(ms);
  return c ? `${c.date}T${c.clock}Z` : String(ms);
}

/** Start and end to the minute; on one day the end gives only its time of day. */
export function formatRange(start: number, end: number): string {
  const from = formatTime(start).slice(0, 16);
  const to = formatTime(end).slice(0, 16);
  return from.slice(0, 10) === to.slice(0, 10) ? `${from}–${to.slice(11)}` : `${from} – ${to}`;
}

export function formatDuration(ms: number): string {
  if (ms >= 1000) return `${(ms / 1000).toFixed(ms >= 10000 ? 1 : 2)} s`;
  if (ms >= 1 || ms === 0) return `${ms >= 100 ? Math.round(ms) : Number(ms.toFixed(1))} ms`;
  return `${Math.round(ms * 1000)} µs`;
}

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatBytes(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  if (unit === 0) return `${value} B`;
  return `${value >= 100 ? Math.round(value) : value.toFixed(1)} ${BYTE_UNITS[unit]}`;
}

export function formatPercent(rate: number): string {
  return `${(rate * 100).toFixed(rate > 0 && rate < 0.001 ? 2 : 1)}%`;
}

export const BUCKET_MS: Record<TimeUnit, number> = { minute: 60_000, hour: 3_600_000, day: 86_400_000 };

export function bucketLabel(start: number, unit: TimeUnit): string {
  return formatTime(start).slice(0, unit === 'day' ? 10 : 16);
}

/** Whether the report's first and last times fall on one day, so rows show the time of day only. */
export function sameDay(report: LogReport | null): boolean {
  if (report?.timeStart === undefined || report.timeEnd === undefined) return false;
  return formatTime(report.timeStart).slice(0, 10) === formatTime(report.timeEnd).slice(0, 10);
}

export function rowTime(ms: number, timeOfDayOnly: boolean): string {
  const text = formatTime(ms);
  return timeOfDayOnly && text.length === 19 ? text.slice(11) : text;
}

const numberFormats = new Map<string, Intl.NumberFormat>();

/** A count with the locale's digit grouping. */
export function formatCount(n: number, locale: string): string {
  let format = numberFormats.get(locale);
  if (!format) {
    try {
      format = new Intl.NumberFormat(locale);
    } catch {
      format = new Intl.NumberFormat('en');
    }
    numberFormats.set(locale, format);
  }
  return format.format(n);
}
