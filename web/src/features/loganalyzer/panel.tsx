// The Log Analyzer panel: the toolbar with the format picker, the analysis states and the filter bar.
import { useEffect, useState, type KeyboardEvent, type MouseEvent } from 'react';
import type { LogReport } from '../../base/loganalyze/aggregate';
import { useEventCount, useObservable } from '../../services/ui/react/hooks';
import type { App } from '../../services/app';
import { BUILTIN_FORMATS, type AnalyzerState, type FormatChoice, type LogAnalyzerModel } from './model';
import type { LogAnalyzerActions } from './actions';
import { MatchingLines } from './report/MatchingLines';
import { ReportView } from './report/ReportView';
import { featureEvents } from '../../services/contributions/registry';

type Translate = (key: string, values?: Record<string, unknown>) => string;

const MORE = 'custom…';

export const CHIPS = [
  { id: 'c5xx', query: 'status=5xx', shown: (r: LogReport) => r.requests > 0 },
  { id: 'c4xx', query: 'status=4xx', shown: (r: LogReport) => r.requests > 0 },
  { id: 'errors', query: 'level=ERROR,CRITICAL,ALERT,EMERGENCY,FATAL', shown: (r: LogReport) => r.levels.length > 0 },
  { id: 'warnings', query: 'level=WARN', shown: (r: LogReport) => r.levels.length > 0 },
  { id: 'slow', query: 'duration>=1s', shown: (r: LogReport) => r.requests > 0 },
  { id: 'bots', query: 'bot=true', shown: (r: LogReport) => r.requests > 0 },
  { id: 'humans', query: 'bot=false', shown: (r: LogReport) => r.requests > 0 },
] as const;

/** The label of a report's format as the picker names it. */
export function formatLabel(format: string, t: Translate): string {
  if ((BUILTIN_FORMATS as readonly string[]).includes(format) || format === 'custom' || format === 'unknown') {
    return t(`loganalyzer:format.${format}`);
  }
  return format;
}

function choiceValue(choice: FormatChoice): string {
  if (choice.kind === 'auto') return 'auto';
  if (choice.kind === 'builtin') return choice.format;
  return choice.name === null ? 'custom' : `custom:${choice.name}`;
}

export function progressPercent(progress: AnalyzerState['progress']): number | null {
  if (!progress || !(progress.total > 0)) return null;
  return Math.min(100, Math.round((progress.bytes / progress.total) * 100));
}

export function LogAnalyzerPanel({ actions }: { actions: LogAnalyzerActions }) {
  const { app, model } = actions;
  const state = useObservable(model.state);
  const filter = useObservable(model.filter);
  const selectedLine = useObservable(model.selectedLine);
  useEventCount(app.i18n.onDidChangeLocale);
  const t: Translate = app.t;
  return (
    <div className="vl-la" data-status={state.status}>
      <Toolbar actions={actions} state={state} running={model.running} t={t} />
      {state.error !== null && (
        <div className="vl-la-error" role="alert">
          {state.error}
        </div>
      )}
      <div className="vl-la-body">
        <ReportArea actions={actions} state={state} query={filter.query} t={t} />
        {state.report !== null && (
          <div className="vl-la-side" data-status={filter.status}>
            <FilterBar model={model} report={state.report} t={t} />
            <MatchingLines
              filter={filter}
              report={state.report}
              selectedLine={selectedLine}
              jumpTo={(line) => model.jumpTo(line)}
            />
          </div>
        )}
      </div>
    </div>
  );
}

/** The report display, or the hint and button before the first analysis. */
function ReportArea(props: { actions: LogAnalyzerActions; state: AnalyzerState; query: string; t: Translate }) {
  const { actions, state, t } = props;
  const { app, model } = actions;
  if (state.report !== null) {
    return (
      <ReportView
        report={state.report}
        query={props.query}
        locale={app.i18n.locale}
        addTerm={(field, value) => void model.addTerm(field, value)}
        runFilter={(query) => void model.runFilter(query)}
        jumpTo={(line) => model.jumpTo(line)}
      />
    );
  }
  if (state.status === 'running' || state.error !== null) return null;
  return (
    <div className="vl-la-empty">
      <p className="vl-la-hint">{t('loganalyzer:body.hint')}</p>
      <button type="button" className="vl-btn" data-action="analyze" onClick={() => void actions.analyze()}>
        {t('loganalyzer:body.analyze')}
      </button>
    </div>
  );
}

function Toolbar({
  actions,
  state,
  running,
  t,
}: {
  actions: LogAnalyzerActions;
  state: AnalyzerState;
  running: boolean;
  t: Translate;
}) {
  const { app, model } = actions;
  const percent = state.status === 'running' ? progressPercent(state.progress) : null;
  const status =
    state.status === 'running'
      ? percent !== null
        ? t('loganalyzer:toolbar.analyzingPercent', { percent })
        : t('loganalyzer:toolbar.analyzing')
      : state.status === 'cancelled'
        ? t('loganalyzer:toolbar.stopped')
        : '';
  const report = state.report;
  const run = (command: string) => void app.commands.execute(command, undefined, 'toolbar');
  const openExport = (event: MouseEvent<HTMLButtonElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    app.contextMenu.show('logAnalyzer/export', box.left, box.bottom, event.currentTarget);
  };
  return (
    <div className="vl-la-toolbar">
      <span className="vl-la-title" title={state.docTitle}>
        {state.docId === null ? t('loganalyzer:toolbar.noLog') : state.docTitle}
      </span>
      <FormatPicker app={app} model={model} state={state} t={t} />
      <span className="vl-la-status" data-status={state.status} aria-live="polite">
        {status}
      </span>
      {percent !== null && <progress className="vl-la-progress" max={100} value={percent} />}
      <span className="vl-la-gap" />
      {running ? (
        <button
          type="button"
          className="vl-btn"
          data-action="cancel"
          title={t('loganalyzer:cmd.cancel')}
          aria-label={t('loganalyzer:cmd.cancel')}
          onClick={() => run('logAnalyzer.cancel')}
        >
          ■
        </button>
      ) : (
        <button type="button" className="vl-btn" data-action="analyze" onClick={() => run('logAnalyzer.analyze')}>
          {report ? t('loganalyzer:toolbar.analyzeAgain') : t('loganalyzer:toolbar.analyzeActive')}
        </button>
      )}
      <button type="button" className="vl-btn" data-action="export" disabled={!report} onClick={openExport}>
        {t('loganalyzer:toolbar.export')}
      </button>
      <button
        type="button"
        className="vl-btn"
        data-action="copyIps"
        disabled={!report || report.ips.length === 0}
        onClick={() => run('logAnalyzer.copyIps')}
      >
        {t('loganalyzer:cmd.copyIps')}
      </button>
      <button
        type="button"
        className="vl-btn"
        data-action="filterToNewTab"
        disabled={!report || running}
        onClick={() => run('logAnalyzer.filterToNewTab')}
      >
        {t('loganalyzer:cmd.filterToNewTab')}
      </button>
    </div>
  );
}

function FormatPicker({
  app,
  model,
  state,
  t,
}: {
  app: App;
  model: LogAnalyzerModel;
  state: AnalyzerState;
  t: Translate;
}) {
  useEventCount(featureEvents(app, 'loganalyzer').event('configurationChanged'));
  const { choice, report } = state;
  const saved = model.customFormats();
  if (choice.kind === 'custom' && choice.name !== null && !saved.some((f) => f.name === choice.name)) {
    saved.push({ name: choice.name, pattern: choice.pattern });
  }
  const autoLabel =
    choice.kind === 'auto' && report
      ? t('loganalyzer:format.autoDetected', { label: formatLabel(report.format, t) })
      : t('loganalyzer:format.auto');

  const askPattern = async () => {
    const current = choice.kind === 'custom' ? choice.pattern : '';
    const pattern = await app.dialogs.prompt({
      title: t('loganalyzer:custom.title'),
      label: t('loganalyzer:custom.label'),
      placeholder: t('loganalyzer:custom.placeholder'),
      value: current,
      validate: (value) => {
        const problem = model.patternProblem(value);
        return problem === null ? null : t('loganalyzer:custom.problem', { message: problem });
      },
    });
    if (pattern === null) return;
    const name = (
      (await app.dialogs.prompt({
        title: t('loganalyzer:custom.saveTitle'),
        label: t('loganalyzer:custom.saveLabel'),
        okLabel: t('loganalyzer:custom.use'),
      })) ?? ''
    ).trim();
    if (name !== '') model.saveCustomFormat(name, pattern);
    void model.setFormat({ kind: 'custom', name: name === '' ? null : name, pattern });
  };

  const choose = (value: string) => {
    if (value === MORE) return void askPattern();
    if (value === 'auto') return void model.setFormat({ kind: 'auto' });
    if (value === 'custom') return void model.setFormat(choice);
    if (value.startsWith('custom:')) {
      const format = saved.find((f) => `custom:${f.name}` === value);
      if (format) void model.setFormat({ kind: 'custom', name: format.name, pattern: format.pattern });
      return;
    }
    const builtin = BUILTIN_FORMATS.find((f) => f === value);
    if (builtin) void model.setFormat({ kind: 'builtin', format: builtin });
  };

  return (
    <select
      className="vl-la-format"
      aria-label={t('loganalyzer:toolbar.format')}
      disabled={state.docId === null}
      value={choiceValue(choice)}
      onChange={(event) => choose(event.target.value)}
    >
      <option value="auto">{autoLabel}</option>
      {BUILTIN_FORMATS.map((format) => (
        <option key={format} value={format}>
          {t(`loganalyzer:format.${format}`)}
        </option>
      ))}
      {saved.map((format) => (
        <option key={format.name} value={`custom:${format.name}`}>
          {format.name}
        </option>
      ))}
      {choice.kind === 'custom' && choice.name === null && (
        <option value="custom">{t('loganalyzer:format.custom')}</option>
      )}
      <option value={MORE}>{t('loganalyzer:format.customMore')}</option>
    </select>
  );
}

function FilterBar({ model, report, t }: { model: LogAnalyzerModel; report: LogReport; t: Translate }) {
  const filter = useObservable(model.filter);
  const [text, setText] = useState(filter.query);
  useEffect(() => setText(filter.query), [filter.query]);
  const problem = text.trim() === '' ? null : model.queryProblem(text);
  const alert = problem ?? filter.error;
  const run = (query: string) => void model.runFilter(query);
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      run(text);
    } else if (event.key === 'Escape' && text !== '') {
      event.preventDefault();
      event.stopPropagation();
      setText('');
      run('');
    }
  };
  return (
    <div className="vl-la-filter">
      <div className="vl-la-filter-row">
        <label className="vl-la-filter-label" htmlFor="vl-la-filter-input">
          {t('loganalyzer:filter.label')}
        </label>
        <input
          id="vl-la-filter-input"
          className="vl-la-filter-input"
          type="text"
          spellCheck={false}
          placeholder={t('loganalyzer:filter.placeholder')}
          title={t('loganalyzer:filter.tooltip')}
          value={text}
          aria-invalid={alert !== null}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="vl-btn" data-action="filter" onClick={() => run(text)}>
          {t('loganalyzer:filter.run')}
        </button>
        <button
          type="button"
          className="vl-btn vl-la-filter-clear"
          data-action="clearFilter"
          title={t('loganalyzer:filter.clear')}
          aria-label={t('loganalyzer:filter.clear')}
          disabled={text === '' && filter.query === ''}
          onClick={() => {
            setText('');
            run('');
          }}
        >
          ×
        </button>
      </div>
      <div className="vl-la-chips">
        {CHIPS.filter((chip) => chip.shown(report)).map((chip) => {
          const active = filter.query === chip.query;
          return (
            <button
              key={chip.id}
              type="button"
              className="vl-la-chip"
              data-chip={chip.id}
              aria-pressed={active}
              onClick={() => run(active ? '' : chip.query)}
            >
              {t(`loganalyzer:chip.${chip.id}`)}
            </button>
          );
        })}
      </div>
      {alert !== null && (
        <div className="vl-la-filter-error" role="alert">
          {alert}
        </div>
      )}
    </div>
  );
}
