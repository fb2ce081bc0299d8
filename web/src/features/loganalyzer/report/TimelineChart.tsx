// The stacked timeline chart: one bar per bucket; hovering shows the bucket's figures, a click
// or Enter filters the lines to it.
import { useMemo, useState, type KeyboardEvent } from 'react';
import type { LogReport } from '../../../base/loganalyze/aggregate';
import { useWorkbench } from '../../../services/ui/react/context';
import { axisIndexes, BASE_LINE, chartLayout, CHART_HEIGHT, CHART_WIDTH, seriesValues, tooltipLeft } from './chart';
import { bucketLabel, formatCount } from './format';

export interface TimelineChartProps {
  report: LogReport;
  locale: string;
  /** Runs the filter for the bucket at this index. */
  onBucket(index: number): void;
}

export function TimelineChart({ report, locale, onBucket }: TimelineChartProps) {
  const { t } = useWorkbench();
  const withRequests = report.requests > 0;
  const timeline = report.timeline;
  const layout = useMemo(() => chartLayout(timeline, withRequests), [timeline, withRequests]);
  const [hover, setHover] = useState<number | null>(null);
  const n = timeline.length;
  const seriesLabel = (key: string) => t(`loganalyzer:report.chart.series.${key}`);

  const onKeyDown = (event: KeyboardEvent<SVGSVGElement>) => {
    const current = hover ?? -1;
    let next: number | null = null;
    if (event.key === 'ArrowRight') next = Math.min(n - 1, current + 1);
    else if (event.key === 'ArrowLeft') next = Math.max(0, current - 1);
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = n - 1;
    else if (event.key === 'Enter' && hover !== null) onBucket(hover);
    else return;
    if (next !== null) setHover(next);
    event.preventDefault();
  };

  const hovered = hover !== null && hover < n ? timeline[hover]! : null;
  const values = hovered ? seriesValues(hovered, withRequests) : null;
  return (
    <div className="vl-la-chart">
      <div className="vl-la-chart-head">
        <span className="vl-la-chart-title">{t('loganalyzer:report.chart.title')}</span>
        <span className="vl-la-chart-unit">{t(`loganalyzer:report.chart.${report.bucket}`)}</span>
        <span className="vl-la-legend">
          {layout.legend.map((key) => (
            <span key={key} className="vl-la-legend-item" data-series={key}>
              <span className={`vl-la-swatch vl-la-series-${key}`} />
              {seriesLabel(key)}
            </span>
          ))}
        </span>
      </div>
      <div className="vl-la-chart-body">
        <span className="vl-la-chart-max">{formatCount(layout.max, locale)}</span>
        <div className="vl-la-chart-plot">
          <svg
            viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`}
            preserveAspectRatio="none"
            tabIndex={0}
            role="img"
            aria-label={t('loganalyzer:report.chart.title')}
            onKeyDown={onKeyDown}
            onBlur={() => setHover(null)}
            onMouseLeave={() => setHover(null)}
          >
            <line className="vl-la-chart-base" x1={0} x2={CHART_WIDTH} y1={BASE_LINE} y2={BASE_LINE} />
            {layout.bars.map((bar, i) => (
              <g
                key={i}
                className={i === hover ? 'vl-la-bucket vl-la-bucket-hover' : 'vl-la-bucket'}
                data-index={i}
                onMouseEnter={() => setHover(i)}
                onClick={() => onBucket(i)}
              >
                <rect className="vl-la-bucket-hit" x={bar.slotX} y={0} width={bar.slotWidth} height={CHART_HEIGHT} />
                {bar.segments.map((segment) => (
                  <rect
                    key={segment.series}
                    className={`vl-la-series-${segment.series}`}
                    x={bar.x}
                    y={segment.y}
                    width={bar.width}
                    height={segment.height}
                  />
                ))}
              </g>
            ))}
          </svg>
          {hovered && values && (
            <div className="vl-la-tooltip" role="tooltip" style={{ left: `${tooltipLeft(hover!, n)}%` }}>
              <div>{t('loganalyzer:report.chart.utc', { label: bucketLabel(hovered.start, report.bucket) })}</div>
              <div>{t('loganalyzer:report.chart.total', { total: formatCount(hovered.total, locale) })}</div>
              {layout.series
                .filter((key) => values[key] > 0)
                .map((key) => (
                  <div key={key}>
                    <span className={`vl-la-swatch vl-la-series-${key}`} />
                    {seriesLabel(key)}: {formatCount(values[key], locale)}
                  </div>
                ))}
            </div>
          )}
        </div>
      </div>
      <div className="vl-la-chart-axis">
        {axisIndexes(n).map((i) => (
          <span key={i}>{bucketLabel(timeline[i]!.start, report.bucket)}</span>
        ))}
      </div>
    </div>
  );
}
