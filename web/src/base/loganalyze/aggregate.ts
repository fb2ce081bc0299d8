// The statistics of an analysis and its report. Texts held in memory are small enough to be
// counted exactly, so nothing here prunes or estimates and the report's "approximate" flags stay false.
import type { Entry, LogFormat } from './formats';
import { isBot, normalizeMessage, stripQuery } from './normalize';

export interface LogCount {
  key: string;
  count: number;
  firstLine: number;
}
export interface LogTimeBucket {
  start: number;
  total: number;
  s2xx: number;
  s3xx: number;
  s4xx: number;
  s5xx: number;
  warn: number;
  error: number;
}
export interface LogStatusClasses {
  c1xx: number;
  c2xx: number;
  c3xx: number;
  c4xx: number;
  c5xx: number;
  other: number;
}
export interface LogLatency {
  count: number;
  minMs: number;
  avgMs: number;
  p50Ms: number;
  p95Ms: number;
  p99Ms: number;
  maxMs: number;
  approximate: boolean;
}
export interface LogSlowRequest {
  line: number;
  durationMs: number;
  time?: number;
  method?: string;
  path?: string;
  status?: number;
  ip?: string;
}
export type TimeUnit = 'minute' | 'hour' | 'day';
export interface LogReport {
  format: LogFormat;
  totalLines: number;
  parsedLines: number;
  unparsedLines: number;
  firstUnparsedLine?: number;
  requests: number;
  timeStart?: number;
  timeEnd?: number;
  bucket: TimeUnit;
  timeline: LogTimeBucket[];
  statusClasses: LogStatusClasses;
  statusCodes: LogCount[];
  methods: LogCount[];
  ips: LogCount[];
  paths: LogCount[];
  userAgents: LogCount[];
  bots: LogCount[];
  botRequests: number;
  referrers: LogCount[];
  routers: LogCount[];
  backends: LogCount[];
  levels: LogCount[];
  errorMessages: LogCount[];
  uniqueIps: number;
  uniqueIpsApprox: boolean;
  bytesTotal: number;
  latency?: LogLatency;
  slowest: LogSlowRequest[];
  approximate: boolean;
}

export interface AggregateSettings {
  topN: number;
  slowest: number;
  pathWithQuery: boolean;
}

const UNIT_MS: Record<TimeUnit, number> = { minute: 60_000, hour: 3_600_000, day: 86_400_000 };
const ERROR_LEVELS = new Set(['ERROR', 'ALERT', 'FATAL', 'CRITICAL', 'EMERGENCY']);
const DENSE_LIMIT = 1999;

/** Count descending, then key ascending in code-unit order. */
const byCountThenKey = (a: [string, { count: number }], b: [string, { count: number }]) =>
  b[1].count - a[1].count || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0);

class KeyCounter {
  private readonly counts = new Map<string, { count: number; firstLine: number }>();
  add(key: string, line: number): void {
    const c = this.counts.get(key);
    if (c) {
      c.count++;
      c.firstLine = Math.min(c.firstLine, line);
    } else {
      this.counts.set(key, { count: 1, firstLine: line });
    }
  }
  top(n: number): LogCount[] {
    return [...this.counts]
      .sort(byCountThenKey)
      .slice(0, n)
      .map(([key, c]) => ({ key, count: c.count, firstLine: c.firstLine }));
  }
}

type BucketCounts = Omit<LogTimeBucket, 'start'>;
const emptyBucket = (): BucketCounts => ({ total: 0, s2xx: 0, s3xx: 0, s4xx: 0, s5xx: 0, warn: 0, error: 0 });

interface Slow {
  line: number;
  durationUs: number;
  time?: number;
  method?: string;
  path?: string;
  status?: number;
  ip?: string;
}

export class Aggregator {
  totalLines = 0;
  parsedLines = 0;
  unparsedLines = 0;
  firstUnparsed: number | undefined;
  private requests = 0;
  private timeMin: number | undefined;
  private timeMax: number | undefined;
  private readonly statusClasses = [0, 0, 0, 0, 0, 0];
  private botRequests = 0;
  private bytesTotal = 0;
  private readonly statusCodes = new KeyCounter();
  private readonly methods = new KeyCounter();
  private readonly ips = new KeyCounter();
  private readonly paths = new KeyCounter();
  private readonly userAgents = new KeyCounter();
  private readonly bots = new KeyCounter();
  private readonly referrers = new KeyCounter();
  private readonly routers = new KeyCounter();
  private readonly backends = new KeyCounter();
  private readonly levels = new KeyCounter();
  private readonly errorMessages = new KeyCounter();
  private readonly unique = new Set<string>();
  private readonly durations: number[] = [];
  private durationSum = 0;
  private readonly slow: Slow[] = [];
  /** Minute buckets; the report widens them by the time span. */
  private readonly minutes = new Map<number, BucketCounts>();

  constructor(private readonly settings: AggregateSettings) {}

  blank(): void {
    this.totalLines++;
  }

  unparsed(line: number): void {
    this.totalLines++;
    this.unparsedLines++;
    if (this.firstUnparsed === undefined || line < this.firstUnparsed) this.firstUnparsed = line;
  }

  add(e: Entry, line: number): void {
    this.totalLines++;
    this.parsedLines++;
    const delta = emptyBucket();
    delta.total = 1;
    if (e.status !== undefined || e.method !== undefined) this.requests++;
    if (e.status !== undefined) {
      const s = e.status;
      this.statusClasses[s >= 100 && s <= 599 ? Math.floor(s / 100) - 1 : 5]!++;
      const cls = Math.floor(s / 100);
      if (cls === 2) delta.s2xx = 1;
      else if (cls === 3) delta.s3xx = 1;
      else if (cls === 4) delta.s4xx = 1;
      else if (cls === 5) delta.s5xx = 1;
      this.statusCodes.add(String(s), line);
    }
    if (e.method !== undefined) this.methods.add(e.method, line);
    if (e.client !== undefined) {
      this.ips.add(e.client, line);
      this.unique.add(e.client);
    }
    if (e.path !== undefined) this.paths.add(this.settings.pathWithQuery ? e.path : stripQuery(e.path), line);
    if (e.userAgent !== undefined) {
      this.userAgents.add(e.userAgent, line);
      if (isBot(e.userAgent)) {
        this.botRequests++;
        this.bots.add(e.userAgent, line);
      }
    }
    if (e.referrer !== undefined) this.referrers.add(e.referrer, line);
    if (e.router !== undefined) this.routers.add(e.router, line);
    if (e.backend !== undefined) this.backends.add(e.backend, line);
    if (e.bytes !== undefined) this.bytesTotal += e.bytes;
    if (e.level !== undefined) {
      this.levels.add(e.level, line);
      if (e.level === 'WARN') delta.warn = 1;
      if (ERROR_LEVELS.has(e.level)) {
        delta.error = 1;
        if (e.message !== undefined) this.errorMessages.add(normalizeMessage(e.message), line);
      }
    }
    if (e.durationUs !== undefined) {
      this.durations.push(e.durationUs);
      this.durationSum += e.durationUs;
      if (this.settings.slowest > 0) {
        this.slow.push({
          line,
          durationUs: e.durationUs,
          time: e.timeMs,
          method: e.method,
          path: e.path,
          status: e.status,
          ip: e.client,
        });
      }
    }
    if (e.timeMs !== undefined) {
      const t = e.timeMs;
      this.timeMin = this.timeMin === undefined ? t : Math.min(this.timeMin, t);
      this.timeMax = this.timeMax === undefined ? t : Math.max(this.timeMax, t);
      const start = Math.floor(t / UNIT_MS.minute) * UNIT_MS.minute;
      const b = this.minutes.get(start) ?? emptyBucket();
      for (const k of Object.keys(delta) as (keyof BucketCounts)[]) b[k] += delta[k];
      this.minutes.set(start, b);
    }
  }

  private timeline(min: number, max: number): { unit: TimeUnit; buckets: LogTimeBucket[] } {
    const span = max - min;
    const unit: TimeUnit = span <= 10_800_000 ? 'minute' : span <= 259_200_000 ? 'hour' : 'day';
    const w = UNIT_MS[unit];
    const widened = new Map<number, BucketCounts>();
    for (const [start, counts] of this.minutes) {
      const s = Math.floor(start / w) * w;
      const b = widened.get(s) ?? emptyBucket();
      for (const k of Object.keys(counts) as (keyof BucketCounts)[]) b[k] += counts[k];
      widened.set(s, b);
    }
    const starts = [...widened.keys()].sort((a, b) => a - b);
    const first = starts[0]!;
    const last = starts[starts.length - 1]!;
    const bucket = (start: number): LogTimeBucket => ({ start, ...(widened.get(start) ?? emptyBucket()) });
    if ((last - first) / w <= DENSE_LIMIT) {
      const dense: LogTimeBucket[] = [];
      for (let s = first; s <= last; s += w) dense.push(bucket(s));
      return { unit, buckets: dense };
    }
    return { unit, buckets: starts.map(bucket) };
  }

  private latency(): LogLatency | undefined {
    const count = this.durations.length;
    if (count === 0) return undefined;
    const sorted = Float64Array.from(this.durations).sort();
    const at = (p: number) => sorted[Math.max(Math.ceil((count * p) / 100) - 1, 0)]! / 1000;
    return {
      count,
      minMs: sorted[0]! / 1000,
      avgMs: this.durationSum / count / 1000,
      p50Ms: at(50),
      p95Ms: at(95),
      p99Ms: at(99),
      maxMs: sorted[count - 1]! / 1000,
      approximate: false,
    };
  }

  private slowest(): LogSlowRequest[] {
    return [...this.slow]
      .sort((a, b) => b.durationUs - a.durationUs || a.line - b.line)
      .slice(0, this.settings.slowest)
      .map((s) => {
        const out: LogSlowRequest = { line: s.line, durationMs: s.durationUs / 1000 };
        if (s.time !== undefined) out.time = s.time;
        if (s.method !== undefined) out.method = s.method;
        if (s.path !== undefined) out.path = s.path;
        if (s.status !== undefined) out.status = s.status;
        if (s.ip !== undefined) out.ip = s.ip;
        return out;
      });
  }

  /** The report, with its keys in the order the back end writes them. */
  report(format: LogFormat): LogReport {
    const { topN } = this.settings;
    const hasTime = this.timeMin !== undefined && this.timeMax !== undefined;
    const timeline = hasTime ? this.timeline(this.timeMin!, this.timeMax!) : { unit: 'minute' as const, buckets: [] };
    const [c1xx, c2xx, c3xx, c4xx, c5xx, other] = this.statusClasses as [
      number,
      number,
      number,
      number,
      number,
      number,
    ];
    const latency = this.latency();
    return {
      format,
      totalLines: this.totalLines,
      parsedLines: this.parsedLines,
      unparsedLines: this.unparsedLines,
      ...(this.firstUnparsed !== undefined ? { firstUnparsedLine: this.firstUnparsed } : {}),
      requests: this.requests,
      ...(hasTime ? { timeStart: this.timeMin!, timeEnd: this.timeMax! } : {}),
      bucket: timeline.unit,
      timeline: timeline.buckets,
      statusClasses: { c1xx, c2xx, c3xx, c4xx, c5xx, other },
      statusCodes: this.statusCodes.top(100),
      methods: this.methods.top(topN),
      ips: this.ips.top(topN),
      paths: this.paths.top(topN),
      userAgents: this.userAgents.top(topN),
      bots: this.bots.top(topN),
      botRequests: this.botRequests,
      referrers: this.referrers.top(topN),
      routers: this.routers.top(topN),
      backends: this.backends.top(topN),
      levels: this.levels.top(20),
      errorMessages: this.errorMessages.top(topN),
      uniqueIps: this.unique.size,
      uniqueIpsApprox: false,
      bytesTotal: this.bytesTotal,
      ...(latency ? { latency } : {}),
      slowest: this.slowest(),
      approximate: false,
    };
  }
}
