// The report display: overview cards, the timeline chart, the top lists and the slowest requests.
import type { KeyboardEvent, ReactNode } from 'react';
import type { LogReport } from '../../../base/loganalyze/aggregate';
import { useWorkbench } from '../../../services/ui/react/context';
import { bucketQuery } from './chart';
import {
  formatBytes,
  formatCount,
  formatDuration,
  formatPercent,
  formatRange,
  reportFigures,
  type ReportFigures,
} from './format';
import { listTitleKey, shareBase, TOP_LISTS, type TopList } from './lists';
import { TimelineChart } from './TimelineChart';
import './report.css';

export interface ReportViewProps {
  report: LogReport;
  /** The filter's current query, which a click on the chart narrows to a bucket. */
  query: string;
  locale: string;
  addTerm(field: string, value: string): void;
  runFilter(query: string): void;
  jumpTo(line: number): void;
}

/** Runs the action on a click or on one of the keys, as a button does. */
function activation(run: () => void, keys: readonly string[]) {
  return {
    tabIndex: 0,
    role: 'button',
    onClick: run,
    onKeyDown: (event: KeyboardEvent) => {
      if (!keys.includes(event.key)) return;
      event.preventDefault();
      run();
    },
  };
}

function Card(props: { card: string; label: string; value: string; note: string }) {
  return (
    <div className="vl-la-card" data-card={props.card}>
      <div className="vl-la-card-label">{props.label}</div>
      <div className="vl-la-card-value">{props.value}</div>
      <div className="vl-la-card-note">{props.note}</div>
    </div>
  );
}

function Cards({ report, figures, locale }: { report: LogReport; figures: ReportFigures; locale: string }) {
  const { t } = useWorkbench();
  const c = (key: string, options?: Record<string, unknown>) => t(`loganalyzer:report.cards.${key}`, options);
  const n = (value: number) => formatCount(value, locale);
  const cards: ReactNode[] = [
    <Card
      key="total"
      card="total"
      label={c(figures.withRequests ? 'requests' : 'entries')}
      value={n(figures.total)}
      note={c('lines', { lines: n(report.totalLines), unparsed: n(report.unparsedLines) })}
    />,
  ];
  if (figures.withRequests) {
    cards.push(
      <Card
        key="errorRate"
        card="errorRate"
        label={c('errorRate')}
        value={`${formatPercent(figures.rate4xx)} / ${formatPercent(figures.rate5xx)}`}
        note={c('errorRateNote', { c4xx: n(report.statusClasses.c4xx), c5xx: n(report.statusClasses.c5xx) })}
      />,
      <Card
        key="uniqueIps"
        card="uniqueIps"
        label={c('uniqueIps')}
        value={`${figures.uniqueIpsApprox ? '≈ ' : ''}${n(figures.uniqueIps)}`}
        note={c('uniqueIpsNote', { bots: n(report.botRequests), bytes: formatBytes(report.bytesTotal) })}
      />,
    );
  } else {
    cards.push(
      <Card key="errors" card="errors" label={c('errors')} value={n(figures.errors)} note="" />,
      <Card key="warnings" card="warnings" label={c('warnings')} value={n(figures.warnings)} note="" />,
    );
  }
  const hasTimes = report.timeStart !== undefined && report.timeEnd !== undefined;
  cards.push(
    <Card
      key="timeRange"
      card="timeRange"
      label={c('timeRange')}
      value={hasTimes ? formatRange(report.timeStart!, report.timeEnd!) : c('noTimes')}
      note={c('utc')}
    />,
  );
  const latency = report.latency;
  if (latency) {
    cards.push(
      <Card
        key="p95"
        card="p95"
        label={c('p95')}
        value={formatDuration(latency.p95Ms)}
        note={c('p95Note', {
          p50: formatDuration(latency.p50Ms),
          p99: formatDuration(latency.p99Ms),
          max: formatDuration(latency.maxMs),
        })}
      />,
    );
  }
  return <div className="vl-la-cards">{cards}</div>;
}

function TopListTable(props: {
  report: LogReport;
  list: TopList;
  locale: string;
  addTerm(f: string, v: string): void;
}) {
  const { t } = useWorkbench();
  const { report, list, locale } = props;
  const entries = report[list.key];
  const largest = entries.reduce((m, e) => Math.max(m, e.count), 0);
  const base = shareBase(report, list.key);
  return (
    <section className="vl-la-table" data-table={list.key}>
      <h3 className="vl-la-table-title">{t(listTitleKey(list.key))}</h3>
      {entries.map((entry) => (
        <div
          key={entry.key}
          className="vl-la-entry"
          data-key={entry.key}
          title={t('loganalyzer:report.list.filterTo', { value: entry.key })}
          {...activation(() => props.addTerm(list.field, entry.key), ['Enter', ' '])}
        >
          <span className="vl-la-entry-key">{entry.key}</span>
          <span className="vl-la-entry-count">{formatCount(entry.count, locale)}</span>
          <span className="vl-la-entry-share">{base > 0 ? formatPercent(entry.count / base) : ''}</span>
          <span className="vl-la-bar">
            <span style={{ width: `${largest > 0 ? (entry.count / largest) * 100 : 0}%` }} />
          </span>
        </div>
      ))}
    </section>
  );
}

function SlowestTable({ report, jumpTo }: { report: LogReport; jumpTo(line: number): void }) {
  const { t } = useWorkbench();
  return (
    <section className="vl-la-table" data-table="slowest">
      <h3 className="vl-la-table-title">{t('loganalyzer:report.slowest.title')}</h3>
      {report.slowest.map((slow) => {
        const request = `${slow.method ?? ''} ${slow.path ?? ''}`.trim();
        return (
          <div
            key={slow.line}
            className="vl-la-entry vl-la-slow"
            data-line={slow.line}
            title={t('loganalyzer:report.slowest.goTo', { line: slow.line })}
            {...activation(() => jumpTo(slow.line), ['Enter'])}
          >
            <span className="vl-la-entry-key">
              {slow.method === undefined && slow.path === undefined
                ? t('loganalyzer:report.slowest.line', { line: slow.line })
                : request}
            </span>
            <span className="vl-la-entry-count">{formatDuration(slow.durationMs)}</span>
            <span className="vl-la-entry-share">{slow.status ?? ''}</span>
          </div>
        );
      })}
    </section>
  );
}

export function ReportView(props: ReportViewProps) {
  const { t } = useWorkbench();
  const { report, locale } = props;
  const figures = reportFigures(report);
  return (
    <div className="vl-la-report" data-format={report.format}>
      <Cards report={report} figures={figures} locale={locale} />
      {report.timeline.length > 0 && (
        <TimelineChart
          report={report}
          locale={locale}
          onBucket={(i) => props.runFilter(bucketQuery(props.query, report.timeline[i]!.start, report.bucket))}
        />
      )}
      {report.approximate && <p className="vl-la-note">{t('loganalyzer:report.approximate')}</p>}
      <div className="vl-la-tables">
        {TOP_LISTS.filter((list) => report[list.key].length > 0).map((list) => (
          <TopListTable key={list.key} report={report} list={list} locale={locale} addTerm={props.addTerm} />
        ))}
        {report.slowest.length > 0 && <SlowestTable report={report} jumpTo={props.jumpTo} />}
      </div>
    </div>
  );
}
