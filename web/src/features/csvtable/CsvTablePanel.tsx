// The table panel: delimiter and header choices, filter, actions, summary, statistics and rows.
import { ArrowDown, ArrowUp, Trash2 } from 'lucide-react';
import { useEffect, type KeyboardEvent } from 'react';
import { useObservable } from '../../services/ui/react/hooks';
import { useWorkbench } from '../../services/ui/react/context';
import type { Delimiter } from '../../services/text/csv';
import type { CsvTableModel, CsvTableState, DelimiterChoice } from './model';

const DELIMITER_LABELS: ReadonlyArray<[Delimiter, string]> = [
  [',', 'csvtable:comma'],
  ['\t', 'csvtable:tab'],
  [';', 'csvtable:semicolon'],
  ['|', 'csvtable:pipe'],
];

type Translate = (key: string, values?: Record<string, unknown>) => string;

function StatsLine({ state, t }: { state: CsvTableState; t: Translate }) {
  const stats = state.stats;
  if (!stats || state.statsColumn === null) return null;
  return (
    <div className="vl-csvtable-stats">
      <span className="vl-csvtable-stats-column">{state.headers[state.statsColumn]}</span>
      <span>{t('csvtable:filled', { n: stats.nonEmpty, total: stats.total })}</span>
      <span>{t('csvtable:unique', { n: stats.unique })}</span>
      {stats.numericCount > 0 && (
        <>
          <span>{t('csvtable:sum', { n: stats.sum })}</span>
          <span>{t('csvtable:avg', { n: stats.avg })}</span>
          <span>{t('csvtable:minMax', { min: stats.min, max: stats.max })}</span>
        </>
      )}
      {state.parse?.truncated && <span className="vl-csvtable-stats-partial">{t('csvtable:statsLoadedOnly')}</span>}
    </div>
  );
}

export function CsvTablePanel({ model }: { model: CsvTableModel }) {
  const { t } = useWorkbench();
  useEffect(() => {
    const attached = model.attach();
    return () => attached.dispose();
  }, [model]);
  const state = useObservable(model.state);
  const parse = state.parse;
  if (!parse) return <div className="vl-csvtable vl-csvtable-empty">{t('csvtable:noDocument')}</div>;

  const detectedName = state.detected === '\t' ? t('csvtable:tabName') : state.detected;
  const { rows, limit, editing, sort, headers, editable } = state;
  const shown = rows.slice(0, limit);
  const columns = parse.columnCount;
  const onEditorKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      model.commitEdit();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      model.cancelEdit();
    }
  };

  return (
    <div className="vl-csvtable">
      <div className="vl-csvtable-toolbar">
        <select
          className="vl-csvtable-delimiter"
          aria-label={t('csvtable:delimiter')}
          value={state.delimiter}
          onChange={(event) => model.setDelimiter(event.target.value as DelimiterChoice)}
        >
          <option value="auto">{t('csvtable:auto', { delimiter: detectedName })}</option>
          {DELIMITER_LABELS.map(([value, label]) => (
            <option key={label} value={value}>
              {t(label)}
            </option>
          ))}
        </select>
        <label className="vl-csvtable-header-toggle">
          <input
            type="checkbox"
            checked={state.headerRow}
            onChange={(event) => model.setHeaderRow(event.target.checked)}
          />
          {t('csvtable:headerRow')}
        </label>
        <input
          type="search"
          className="vl-csvtable-filter"
          placeholder={t('csvtable:filter')}
          aria-label={t('csvtable:filter')}
          value={state.filter}
          onChange={(event) => model.setFilter(event.target.value)}
        />
        <button type="button" className="vl-btn" disabled={!editable} onClick={() => model.addRow()}>
          {t('csvtable:addRow')}
        </button>
        <button type="button" className="vl-btn" disabled={columns === 0} onClick={() => void model.copyMarkdown()}>
          {t('csvtable:markdown')}
        </button>
        <button type="button" className="vl-btn" disabled={columns === 0} onClick={() => void model.copyJson()}>
          {t('csvtable:json')}
        </button>
        <span className="vl-csvtable-summary">
          {t('csvtable:summary', { shown: rows.length, total: state.total, cols: columns })}
          {parse.truncated && ` · ${t('csvtable:capped')}`}
        </span>
      </div>
      <StatsLine state={state} t={t} />
      <div className="vl-csvtable-status" role="status" aria-live="polite">
        {state.announcement}
      </div>
      {columns === 0 ? (
        <div className="vl-csvtable-empty">{t('csvtable:noRows')}</div>
      ) : (
        <div className="vl-csvtable-scroll">
          <table className="vl-csvtable-table">
            <thead>
              <tr>
                <th className="vl-csvtable-index">#</th>
                {headers.map((header, column) => {
                  const sorted = sort?.column === column ? sort.direction : undefined;
                  return (
                    <th key={column} aria-sort={sorted ?? 'none'} data-type={state.types[column]}>
                      <button type="button" className="vl-csvtable-sort" onClick={() => model.sortBy(column)}>
                        {header}
                        {sorted === 'ascending' && <ArrowUp size={11} aria-hidden />}
                        {sorted === 'descending' && <ArrowDown size={11} aria-hidden />}
                      </button>
                    </th>
                  );
                })}
                {editable && <th className="vl-csvtable-actions" />}
              </tr>
            </thead>
            <tbody>
              {shown.map((row, index) => (
                <tr key={row.sourceIndex} data-row={row.sourceIndex}>
                  <td className="vl-csvtable-index">{index + 1}</td>
                  {headers.map((_, column) => {
                    const open = editing?.row === row.sourceIndex && editing.column === column;
                    return (
                      <td
                        key={column}
                        className={state.types[column] === 'number' ? 'vl-csvtable-number' : undefined}
                        onDoubleClick={() => model.startEdit(row.sourceIndex, column)}
                      >
                        {open ? (
                          <input
                            className="vl-csvtable-editor"
                            autoFocus
                            value={editing.value}
                            onChange={(event) => model.changeEdit(event.target.value)}
                            onKeyDown={onEditorKey}
                            onBlur={() => model.commitEdit()}
                          />
                        ) : (
                          (row.cells[column] ?? '')
                        )}
                      </td>
                    );
                  })}
                  {editable && (
                    <td className="vl-csvtable-actions">
                      <button
                        type="button"
                        className="vl-csvtable-delete"
                        title={t('csvtable:deleteRow')}
                        aria-label={t('csvtable:deleteRow')}
                        onClick={() => model.deleteRow(row.sourceIndex)}
                      >
                        <Trash2 size={12} aria-hidden />
                      </button>
                    </td>
                  )}
                </tr>
              ))}
            </tbody>
          </table>
          {rows.length > limit && (
            <button type="button" className="vl-btn vl-csvtable-more" onClick={() => model.showMore()}>
              {t('csvtable:showMore', { remaining: rows.length - limit })}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
