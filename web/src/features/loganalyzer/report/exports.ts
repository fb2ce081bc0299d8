// The two exports of a report: a Markdown document of tables and CSV rows. Numbers are written
// plainly; titles and headers are the UI texts of the current language.
import type { LogReport } from '../../../base/loganalyze/aggregate';
import { formatBytes, formatDuration, formatPercent, formatTime, reportFigures } from './format';
import { EXPORT_LISTS, listTitleKey } from './lists';

/** What a writer needs besides the report: the analyzed document's title and the UI texts. */
export interface ExportContext {
  name: string;
  t(key: string, values?: Record<string, unknown>): string;
}

type Lookup = ExportContext['t'];

const ex = (t: Lookup, key: string, options?: Record<string, unknown>) =>
  t(`loganalyzer:report.export.${key}`, options);

const cell = (value: string | number) =>
  String(value)
    .replaceAll('|', '\\|')
    .replace(/\r\n|[\r\n]/g, ' ');
const row = (...cells: (string | number)[]) => `| ${cells.map(cell).join(' | ')} |`;

/** The format picker's label, which also names "custom" and "unknown". */
const formatName = (report: LogReport, t: Lookup) => t(`loganalyzer:format.${report.format}`);

const request = (method: string | undefined, path: string | undefined) => `${method ?? ''} ${path ?? ''}`.trim();

export function markdownReport(report: LogReport, { name, t }: ExportContext): string {
  const figures = reportFigures(report);
  const lines = [`# ${ex(t, 'title', { name })}`, '', row(ex(t, 'metric'), ex(t, 'value')), '|---|---|'];
  lines.push(row(ex(t, 'format'), formatName(report, t)));
  lines.push(row(ex(t, 'lines'), report.totalLines));
  lines.push(row(ex(t, 'recognized'), `${report.parsedLines} / ${report.unparsedLines}`));
  if (report.timeStart !== undefined && report.timeEnd !== undefined) {
    lines.push(row(ex(t, 'timeRange'), `${formatTime(report.timeStart)} – ${formatTime(report.timeEnd)} UTC`));
  }
  if (figures.withRequests) {
    lines.push(
      row(ex(t, 'requests'), report.requests),
      row(ex(t, 'rate4xx'), formatPercent(figures.rate4xx)),
      row(ex(t, 'rate5xx'), formatPercent(figures.rate5xx)),
      row(ex(t, 'uniqueIps'), report.uniqueIps),
      row(ex(t, 'bytes'), formatBytes(report.bytesTotal)),
      row(ex(t, 'bots'), report.botRequests),
    );
  } else {
    lines.push(row(ex(t, 'errors'), figures.errors), row(ex(t, 'warnings'), figures.warnings));
  }
  const latency = report.latency;
  if (latency) {
    const d = formatDuration;
    lines.push(
      row(
        ex(t, 'latency'),
        `min ${d(latency.minMs)} · avg ${d(latency.avgMs)} · p50 ${d(latency.p50Ms)} · p95 ${d(latency.p95Ms)}` +
          ` · p99 ${d(latency.p99Ms)} · max ${d(latency.maxMs)}`,
      ),
    );
  }
  for (const key of EXPORT_LISTS) {
    const list = report[key];
    if (list.length === 0) continue;
    lines.push('', `## ${t(listTitleKey(key))}`, '', row(ex(t, 'value'), ex(t, 'count')), '|---|---:|');
    for (const entry of list) lines.push(row(entry.key, entry.count));
  }
  if (report.slowest.length > 0) {
    lines.push(
      '',
      `## ${ex(t, 'slowest')}`,
      '',
      row(ex(t, 'line'), ex(t, 'duration'), ex(t, 'status'), ex(t, 'request')),
      '|---:|---:|---:|---|',
    );
    for (const slow of report.slowest) {
      lines.push(row(slow.line, formatDuration(slow.durationMs), slow.status ?? '', request(slow.method, slow.path)));
    }
  }
  if (report.approximate) lines.push('', ex(t, 'approximate'));
  return lines.join('\n') + '\n';
}

/**
 * A spreadsheet opening the CSV runs a cell that begins with "=", "+", "-", "@", a tab or a
 * carriage return as a formula, and keys come from the log (paths, user agents): such a text cell
 * gets a leading "'" so that it stays text. A lone "-" (a log's empty value) is no formula and
 * stays as it is; numbers the report computed are written as numbers.
 */
const csvField = (value: string | number) => {
  let text = String(value);
  if (typeof value === 'string' && /^[=+\-@\t\r]/.test(text) && text !== '-') text = `'${text}`;
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
};

export function csvReport(report: LogReport, { t }: ExportContext): string {
  const rows: (string | number)[][] = [[ex(t, 'section'), ex(t, 'key'), ex(t, 'count')]];
  const summary = ex(t, 'summary');
  const add = (key: string, value: number) => rows.push([summary, key, value]);
  add('lines', report.totalLines);
  add('parsed', report.parsedLines);
  add('unparsed', report.unparsedLines);
  if (report.requests > 0) {
    add('requests', report.requests);
    add('4xx', report.statusClasses.c4xx);
    add('5xx', report.statusClasses.c5xx);
    add('uniqueIps', report.uniqueIps);
    add('bytes', report.bytesTotal);
    add('bots', report.botRequests);
  }
  const latency = report.latency;
  if (latency) {
    add('minMs', latency.minMs);
    add('avgMs', latency.avgMs);
    add('p50Ms', latency.p50Ms);
    add('p95Ms', latency.p95Ms);
    add('p99Ms', latency.p99Ms);
    add('maxMs', latency.maxMs);
  }
  for (const key of EXPORT_LISTS) {
    const title = t(listTitleKey(key));
    for (const entry of report[key]) rows.push([title, entry.key, entry.count]);
  }
  const overTime = ex(t, 'overTime');
  for (const bucket of report.timeline) rows.push([overTime, formatTime(bucket.start), bucket.total]);
  return rows.map((r) => r.map(csvField).join(',')).join('\n') + '\n';
}
