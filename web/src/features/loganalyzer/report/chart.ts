// The geometry of the timeline chart and the filter a click on one of its buckets runs.
import type { LogTimeBucket, TimeUnit } from '../../../base/loganalyze/aggregate';
import { BUCKET_MS, queryTime } from './format';

export type SeriesKey = 's2xx' | 's3xx' | 's4xx' | 's5xx' | 'other' | 'warn' | 'error';

export const REQUEST_SERIES: readonly SeriesKey[] = ['s2xx', 's3xx', 's4xx', 's5xx', 'other'];
export const LEVEL_SERIES: readonly SeriesKey[] = ['other', 'warn', 'error'];

export const CHART_WIDTH = 1000;
export const CHART_HEIGHT = 120;
export const BASE_LINE = 119.5;
const BAR_SPACE = 116;

/** A bucket's value per series, stacked from the bottom in the series' order. */
export function seriesValues(bucket: LogTimeBucket, withRequests: boolean): Record<SeriesKey, number> {
  if (withRequests) {
    const known = bucket.s2xx + bucket.s3xx + bucket.s4xx + bucket.s5xx;
    return { ...bucket, other: Math.max(0, bucket.total - known), warn: 0, error: 0 };
  }
  const other = Math.max(0, bucket.total - bucket.warn - bucket.error);
  return { s2xx: 0, s3xx: 0, s4xx: 0, s5xx: 0, other, warn: bucket.warn, error: bucket.error };
}

export interface ChartSegment {
  series: SeriesKey;
  value: number;
  y: number;
  height: number;
}

export interface ChartBar {
  /** The bucket's slot: [slotX, slotX + slotWidth). */
  slotX: number;
  slotWidth: number;
  x: number;
  width: number;
  total: number;
  segments: ChartSegment[];
}

export interface ChartLayout {
  series: readonly SeriesKey[];
  /** The series the legend names: "other" only when some bucket has a part of it. */
  legend: SeriesKey[];
  max: number;
  bars: ChartBar[];
}

export function chartLayout(timeline: readonly LogTimeBucket[], withRequests: boolean): ChartLayout {
  const series = withRequests ? REQUEST_SERIES : LEVEL_SERIES;
  const n = timeline.length;
  const max = timeline.reduce((m, b) => Math.max(m, b.total), 1);
  const slotWidth = n === 0 ? CHART_WIDTH : CHART_WIDTH / n;
  const gap = slotWidth <= 4 ? 0 : Math.min(2, slotWidth * 0.2);
  const width = Math.max(0.5, slotWidth - gap);
  let hasOther = false;
  const bars = timeline.map((bucket, i): ChartBar => {
    const values = seriesValues(bucket, withRequests);
    if (values.other > 0) hasOther = true;
    let top = BASE_LINE;
    const segments: ChartSegment[] = [];
    for (const key of series) {
      const value = values[key];
      if (value <= 0) continue;
      const height = (value / max) * BAR_SPACE;
      top -= height;
      segments.push({ series: key, value, y: top, height });
    }
    const slotX = i * slotWidth;
    return { slotX, slotWidth, x: slotX + (slotWidth - width) / 2, width, total: bucket.total, segments };
  });
  return { series, legend: series.filter((s) => s !== 'other' || hasOther), max, bars };
}

/** The tooltip's left edge: the bucket's centre in percent of the width, kept within 0-85 %. */
export function tooltipLeft(index: number, count: number): number {
  const centre = ((index + 0.5) / Math.max(1, count)) * 100;
  return Math.min(85, Math.max(0, centre));
}

/** The buckets labelled under the chart: the first, the middle one when more than two, the last. */
export function axisIndexes(count: number): number[] {
  if (count === 0) return [];
  if (count === 1) return [0];
  if (count === 2) return [0, 1];
  return [0, Math.floor(count / 2), count - 1];
}

/** Splits a query at blanks outside double quotes, keeping each term as written. */
function rawTerms(query: string): string[] {
  const terms: string[] = [];
  let current = '';
  let quoted = false;
  for (let i = 0; i < query.length; i++) {
    const c = query[i]!;
    if (quoted && c === '\\' && i + 1 < query.length) {
      current += c + query[++i];
      continue;
    }
    if (c === '"') quoted = !quoted;
    if (!quoted && /\s/.test(c)) {
      if (current !== '') terms.push(current);
      current = '';
      continue;
    }
    current += c;
  }
  if (current !== '') terms.push(current);
  return terms;
}

const TIME_BOUND = /^time(<|>)/i;

/** The query that shows one bucket: its time bounds replace any the query already had. */
export function bucketQuery(query: string, start: number, unit: TimeUnit): string {
  const kept = rawTerms(query).filter((term) => !TIME_BOUND.test(term));
  const end = start + BUCKET_MS[unit];
  return `${kept.join(' ')} time>=${queryTime(start)} time<${queryTime(end)}`.trim();
}
