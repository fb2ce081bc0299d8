// A test page that shows the log report display and the matching lines on reports and rows
// made by the front end's own log engine, and records what a click asks of the analyzer.
import { useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { Observable } from '../../../src/base/events';
import type { LogReport } from '../../../src/base/loganalyze/aggregate';
import { analyzeText, filterText, type LogRow } from '../../../src/base/loganalyze/run';
import english from '../../../src/features/loganalyzer/locales/en.json';
import { MatchingLines, type FilterView } from '../../../src/features/loganalyzer/report/MatchingLines';
import { ReportView } from '../../../src/features/loganalyzer/report/ReportView';
import { I18nService } from '../../../src/i18n/i18n';
import { englishViewTexts } from '../../../src/i18n/view-texts';
import { WorkbenchServicesContext } from '../../../src/services/ui/react/context';
import { createWorkbenchServices } from '../../../src/services/workbench-services';

const i18n = new I18nService();
i18n.addBundle('loganalyzer', { en: english });
const services = createWorkbenchServices({ os: 'linux', t: i18n.t, plainTextOnly: true });

interface View {
  report: LogReport | null;
  query: string;
  filter: FilterView;
  selectedLine: number | null;
}
const IDLE: FilterView = { status: 'idle', rows: [], summary: null };
const view = new Observable<View>({ report: null, query: '', filter: IDLE, selectedLine: null });
const calls: unknown[][] = [];

function Harness() {
  const state = useSyncExternalStore(view.subscribe, view.get);
  return (
    <>
      <div className="report">
        {state.report && (
          <ReportView
            report={state.report}
            query={state.query}
            locale="en"
            addTerm={(field, value) => calls.push(['addTerm', field, value])}
            runFilter={(query) => calls.push(['runFilter', query])}
            jumpTo={(line) => calls.push(['jumpTo', line])}
          />
        )}
      </div>
      <div className="side">
        <MatchingLines
          filter={state.filter}
          report={state.report}
          selectedLine={state.selectedLine}
          jumpTo={(line) => {
            calls.push(['jumpTo', line]);
            view.update((v) => ({ ...v, selectedLine: line }));
          }}
        />
      </div>
    </>
  );
}

// The app shows these views only after their texts have come (`lazyView`); so does this page.
await englishViewTexts();
createRoot(document.getElementById('root')!).render(
  <WorkbenchServicesContext.Provider value={services}>
    <Harness />
  </WorkbenchServicesContext.Provider>,
);

/** A combined access log of `n` lines over an hour, with every list filled. */
function accessLog(n: number): string {
  const statuses = [200, 200, 200, 301, 304, 404, 500, 503];
  const agents = ['Mozilla/5.0 (X11; Linux x86_64)', 'curl/8.5.0', 'Googlebot/2.1 (+http://www.google.com/bot.html)'];
  const lines: string[] = [];
  for (let i = 0; i < n; i++) {
    const second = Math.floor((i * 3600) / n);
    const mm = String(Math.floor(second / 60)).padStart(2, '0');
    const ss = String(second % 60).padStart(2, '0');
    lines.push(
      `10.${i % 7}.${i % 13}.${i % 251} - - [07/Oct/2026:18:${mm}:${ss} +0000] "${i % 5 ? 'GET' : 'POST'} /api/item/${i % 97}?q=${i} HTTP/1.1" ` +
        `${statuses[i % statuses.length]} ${(i * 37) % 50000} "https://ref${i % 11}.example/" "${agents[i % agents.length]}"`,
    );
  }
  return lines.join('\n') + '\n';
}

const make = {
  access: accessLog,
  /** JSON lines with durations; every third has no request. */
  timed(n: number) {
    return Array.from({ length: n }, (_, i) => {
      const request = i % 3 ? `"method":"GET","path":"/slow/${i}","status":${i % 2 ? 200 : 504},` : '';
      return `{"time":"2026-10-07T18:00:${String(i % 60).padStart(2, '0')}Z",${request}"level":"info","duration":${(i + 1) * 10}}`;
    }).join('\n');
  },
  /** An application log without requests. */
  levels(n: number) {
    const levels = ['INFO', 'INFO', 'WARN', 'ERROR', 'DEBUG'];
    return Array.from(
      { length: n },
      (_, i) =>
        `2026-10-07 18:${String(Math.floor(i / 60) % 60).padStart(2, '0')}:${String(i % 60).padStart(2, '0')} ${levels[i % levels.length]} job ${i % 9} finished`,
    ).join('\n');
  },
};

let texts = new Map<string, string>();
let rows: LogRow[] = [];

const api = {
  calls,
  /** Analyzes a generated log and filters all its lines, without showing anything yet. */
  prepare(kind: keyof typeof make, n: number) {
    const text = make[kind](n);
    texts.set(kind, text);
    const report = analyzeText(text, { format: 'auto', defaultYear: 2026 });
    rows = filterText(text, { query: '', limit: 100_000 }).rows;
    return { format: report.format, rows: rows.length };
  },
  showReport(kind: keyof typeof make, query = '') {
    const report = analyzeText(texts.get(kind)!, { format: 'auto', defaultYear: 2026 });
    view.set({ report, query, filter: IDLE, selectedLine: null });
  },
  /** Shows the prepared rows as a finished filter. */
  showRows(truncated = false) {
    const summary = {
      matched: truncated ? rows.length + 5 : rows.length,
      returned: rows.length,
      truncated,
      lines: rows.length,
    };
    view.update((v) => ({ ...v, filter: { status: 'done', rows, summary } }));
  },
  setFilter(filter: FilterView) {
    view.update((v) => ({ ...v, filter }));
  },
  select(line: number | null) {
    view.update((v) => ({ ...v, selectedLine: line }));
  },
  reset() {
    calls.length = 0;
    texts = new Map();
    rows = [];
    view.set({ report: null, query: '', filter: IDLE, selectedLine: null });
    document.getElementById('reference')!.hidden = true;
  },

  /**
   * Streams the prepared rows in batches, as a filter's events bring them, each batch a task of
   * its own; resolves with the time from the first batch to the frame that shows the first rows.
   */
  stream(batch: number): Promise<{ firstPaint: number; done: number }> {
    return new Promise((resolve) => {
      const started = performance.now();
      let firstPaint = -1;
      let sent = 0;
      view.update((v) => ({ ...v, filter: { status: 'running', rows: [], summary: null } }));
      const watch = () => {
        // Seen at the start of a frame: the frame paints it, and the next task runs after the paint.
        if (document.getElementById('vl-la-row-0')) setTimeout(() => (firstPaint = performance.now() - started), 0);
        else requestAnimationFrame(watch);
      };
      const step = () => {
        const next = rows.slice(sent, sent + batch);
        sent += next.length;
        view.update((v) => ({ ...v, filter: { ...v.filter, rows: v.filter.rows.concat(next) } }));
        if (sent < rows.length) {
          setTimeout(step, 0);
          return;
        }
        const summary = { matched: rows.length, returned: rows.length, truncated: false, lines: rows.length };
        view.update((v) => ({ ...v, filter: { status: 'done', rows: v.filter.rows, summary } }));
        const wait = () =>
          firstPaint < 0 ? requestAnimationFrame(wait) : resolve({ firstPaint, done: performance.now() - started });
        wait();
      };
      requestAnimationFrame(watch);
      step();
    });
  },

  /** The same rows as a plain HTML table, built at once; the time to the frame that shows it. */
  plainTable(): Promise<{ firstPaint: number }> {
    const box = document.getElementById('reference')!;
    box.replaceChildren();
    box.hidden = false;
    const started = performance.now();
    const table = document.createElement('table');
    const body = document.createElement('tbody');
    for (const row of rows) {
      const tr = document.createElement('tr');
      for (const value of [
        row.line,
        row.time,
        row.status,
        `${row.method ?? ''} ${row.path ?? ''}`,
        row.ip,
        row.durationMs,
      ])
        tr.insertCell().textContent = value === undefined ? '' : String(value);
      body.append(tr);
    }
    table.append(body);
    box.append(table);
    box.scrollTop = 0;
    return new Promise((resolve) =>
      requestAnimationFrame(() => setTimeout(() => resolve({ firstPaint: performance.now() - started }), 0)),
    );
  },

  /**
   * Scrolls a box to its end, `pages` pages a frame (each step shows rows not built before);
   * collects the long tasks seen.
   */
  scrollToEnd(selector: string, pages = 1): Promise<{ steps: number; longest: number; longTasks: number }> {
    const box = document.querySelector<HTMLElement>(selector)!;
    const longTasks: number[] = [];
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longTasks.push(entry.duration);
    });
    observer.observe({ type: 'longtask', buffered: false });
    return new Promise((resolve) => {
      let steps = 0;
      const frame = () => {
        box.scrollTop += box.clientHeight * pages;
        steps++;
        if (box.scrollTop + box.clientHeight < box.scrollHeight - 1) requestAnimationFrame(frame);
        else
          setTimeout(() => {
            observer.disconnect();
            resolve({ steps, longest: Math.max(0, ...longTasks), longTasks: longTasks.length });
          }, 100);
      };
      requestAnimationFrame(frame);
    });
  },
};

(globalThis as unknown as { __la: typeof api }).__la = api;
document.body.dataset.ready = 'true';
