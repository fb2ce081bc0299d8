// The eleven top lists of a report: their order, titles and the query field a click filters on.
import type { LogCount, LogReport } from '../../../base/loganalyze/aggregate';

export type TopListKey =
  | 'statusCodes'
  | 'ips'
  | 'paths'
  | 'methods'
  | 'userAgents'
  | 'bots'
  | 'routers'
  | 'backends'
  | 'referrers'
  | 'levels'
  | 'errorMessages';

export interface TopList {
  key: TopListKey;
  /** The query field a click on an entry filters by. */
  field: string;
}

/** The order of the display. */
export const TOP_LISTS: readonly TopList[] = [
  { key: 'statusCodes', field: 'status' },
  { key: 'ips', field: 'ip' },
  { key: 'paths', field: 'path' },
  { key: 'methods', field: 'method' },
  { key: 'userAgents', field: 'ua' },
  { key: 'bots', field: 'ua' },
  { key: 'routers', field: 'router' },
  { key: 'backends', field: 'backend' },
  { key: 'referrers', field: 'referrer' },
  { key: 'levels', field: 'level' },
  { key: 'errorMessages', field: 'pattern' },
];

/** The order of the exports, which lists referrers before routers and backends. */
export const EXPORT_LISTS: readonly TopListKey[] = [
  'statusCodes',
  'ips',
  'paths',
  'methods',
  'userAgents',
  'bots',
  'referrers',
  'routers',
  'backends',
  'levels',
  'errorMessages',
];

export const listTitleKey = (key: TopListKey) => `loganalyzer:report.list.${key}`;

export const listOf = (report: LogReport, key: TopListKey): readonly LogCount[] => report[key];

/** What an entry's share is taken of: parsed lines for levels and messages, else the requests. */
export function shareBase(report: LogReport, key: TopListKey): number {
  if (key === 'levels' || key === 'errorMessages') return report.parsedLines;
  return report.requests > 0 ? report.requests : report.parsedLines;
}
