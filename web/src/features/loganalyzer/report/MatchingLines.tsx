// The lines a filter matched: a status line and a virtual listbox of fixed-height rows.
import { useEffect, useLayoutEffect, useState, type KeyboardEvent } from 'react';
import type { LogReport } from '../../../base/loganalyze/aggregate';
import type { LogFilterSummary, LogRow } from '../../../base/loganalyze/run';
import { useWorkbench } from '../../../services/ui/react/context';
import { navigationTarget, TREE_ROW_HEIGHT, useVirtualRows } from '../../../services/ui/react/virtual-tree';
import { formatDuration, formatTime, rowTime, sameDay } from './format';
import './report.css';

/** The most rows a filter lists. */
export const LISTED_ROWS = 100_000;

export interface FilterView {
  status: 'idle' | 'running' | 'done' | 'cancelled' | 'error';
  rows: readonly LogRow[];
  summary: LogFilterSummary | null;
}

export interface MatchingLinesProps {
  filter: FilterView;
  report: LogReport | null;
  selectedLine: number | null;
  jumpTo(line: number): void;
}

function statusText(filter: FilterView, t: (key: string, options?: Record<string, unknown>) => string): string {
  const l = (key: string, options?: Record<string, unknown>) => t(`loganalyzer:report.lines.${key}`, options);
  switch (filter.status) {
    case 'idle':
      return l('idle');
    case 'running':
      return l('running', { count: filter.rows.length });
    case 'cancelled':
      return l('stopped');
    case 'error':
      return '';
    case 'done': {
      const summary = filter.summary;
      if (!summary) return '';
      return summary.truncated
        ? l('first', { shown: filter.rows.length, count: summary.matched })
        : l('matched', { count: summary.matched });
    }
  }
}

/** The status cell: a status styled by its class, else a level styled by its name. */
function statusCell(row: LogRow): { text: string; className: string } {
  if (row.status !== undefined) return { text: String(row.status), className: `s${Math.floor(row.status / 100)}xx` };
  if (row.level !== undefined) return { text: row.level, className: `l-${row.level.toLowerCase()}` };
  return { text: '', className: '' };
}

export function MatchingLines({ filter, report, selectedLine, jumpTo }: MatchingLinesProps) {
  const { t } = useWorkbench();
  const rows = filter.rows;
  const count = rows.length;
  const virtual = useVirtualRows(count);
  const [active, setActive] = useState(-1);
  useEffect(() => setActive((a) => (a >= count ? count - 1 : a)), [count]);

  const withIp = !report || report.ips.length > 0;
  const withDuration = !report || report.latency !== undefined;
  const columns = [
    '48px',
    `${formatTime(0).length + 1}ch`,
    '64px',
    'minmax(0, 1fr)',
    // Wide enough for a whole IPv4 address in any face: 15 characters and a spare.
    ...(withIp ? ['16ch'] : []),
    ...(withDuration ? ['58px'] : []),
  ].join(' ');
  const timeOfDay = sameDay(report);
  const c = (key: string) => t(`loganalyzer:report.columns.${key}`);

  const select = (index: number) => {
    const target = Math.max(0, Math.min(count - 1, index));
    setActive(target);
    virtual.scrollToRow(target);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (count === 0) return;
    if (event.key === 'Enter') {
      if (active >= 0) jumpTo(rows[active]!.line);
      event.preventDefault();
      return;
    }
    const target = navigationTarget(event.key, active, count, virtual.page());
    if (target === null) return;
    event.preventDefault();
    select(target);
  };

  const showList = filter.status !== 'idle' && count > 0;
  // Every new filter starts without rows, which hides the list; a hidden box forgets its scroll
  // position without telling, so the rows of the next filter are listed from the top.
  useLayoutEffect(() => {
    if (!showList) return;
    setActive(-1);
    virtual.scrollToRow(0);
  }, [showList]);
  const built = [];
  // Rows keep their elements by their slot in the window, so scrolling rewrites texts instead of
  // building new elements.
  const slots = Math.max(1, virtual.last - virtual.first);
  if (showList) {
    for (let i = virtual.first; i < virtual.last; i++) {
      const row = rows[i]!;
      const status = statusCell(row);
      const request =
        row.method !== undefined || row.path !== undefined
          ? `${row.method ?? ''} ${row.path ?? ''}`.trim()
          : (row.message ?? '');
      built.push(
        <div
          key={i % slots}
          id={`vl-la-row-${i}`}
          role="option"
          aria-selected={row.line === selectedLine}
          className={`vl-la-row${i === active ? ' vl-la-row-active' : ''}`}
          data-line={row.line}
          style={{ top: i * TREE_ROW_HEIGHT, gridTemplateColumns: columns }}
          onMouseDown={() => setActive(i)}
          onClick={() => jumpTo(row.line)}
        >
          <span className="vl-la-cell-line">{row.line}</span>
          <span>{row.time === undefined ? '' : rowTime(row.time, timeOfDay)}</span>
          <span className={status.className}>{status.text}</span>
          <span className="vl-la-cell-request" title={request}>
            {request}
          </span>
          {withIp && <span>{row.ip ?? ''}</span>}
          {withDuration && <span>{row.durationMs === undefined ? '' : formatDuration(row.durationMs)}</span>}
        </div>,
      );
    }
  }

  return (
    <div className="vl-la-results" data-status={filter.status}>
      <div className="vl-la-results-status" role="status">
        {statusText(filter, t)}
      </div>
      {filter.status === 'done' && count === 0 && (
        <div className="vl-la-results-empty">{t('loganalyzer:report.lines.none')}</div>
      )}
      {filter.summary?.truncated && count >= LISTED_ROWS && (
        <div className="vl-la-results-limit">{t('loganalyzer:report.lines.atMost', { count: LISTED_ROWS })}</div>
      )}
      {/* The box stays in the page so that its height is known before the first rows arrive. */}
      <div className="vl-la-rows-frame" hidden={!showList}>
        <div className="vl-la-row vl-la-row-head" style={{ gridTemplateColumns: columns }}>
          <span>{c('line')}</span>
          <span>{c('time')}</span>
          <span>{c('status')}</span>
          <span>{c('request')}</span>
          {withIp && <span>{c('ip')}</span>}
          {withDuration && <span>{c('duration')}</span>}
        </div>
        <div
          ref={virtual.boxRef}
          className="vl-la-rows"
          role="listbox"
          tabIndex={0}
          aria-label={t('loganalyzer:report.lines.list')}
          aria-activedescendant={active >= 0 && active < count ? `vl-la-row-${active}` : undefined}
          onKeyDown={onKeyDown}
          onScroll={virtual.onScroll}
        >
          <div className="vl-la-rows-space" style={{ height: count * TREE_ROW_HEIGHT }}>
            {built}
          </div>
        </div>
      </div>
    </div>
  );
}
