// The Problems panel: the findings of the active document or of every open tab.
import { useEffect, useSyncExternalStore } from 'react';
import { SeverityIcon } from './SeverityIcon';
import { useObservable } from '../../services/ui/react/hooks';
import { useWorkbench } from '../../services/ui/react/context';
import type { ProblemsModel, Scope } from './problems';
import type { Severity } from './types';

export function ProblemsPanel({ model }: { model: ProblemsModel }) {
  const { t } = useWorkbench();
  const state = useObservable(model.state);
  const version = useSyncExternalStore(model.service.version.subscribe, model.service.version.get);
  useEffect(() => model.checkUnchecked(), [model, state.scope, version]);
  const { rows, counts } = model.view();
  const chip = (severity: Severity | 'all', label: string) => (
    <button
      type="button"
      className="vl-problems-chip"
      data-severity={severity}
      aria-pressed={state.severity === severity}
      onClick={() => model.setSeverity(severity)}
    >
      {label}
    </button>
  );
  return (
    <div className="vl-problems">
      <div className="vl-problems-toolbar">
        <select
          aria-label={t('diagnostics:panel.scope.label')}
          value={state.scope}
          onChange={(event) => model.setScope(event.target.value as Scope)}
        >
          <option value="active">{t('diagnostics:panel.scope.active')}</option>
          <option value="all">{t('diagnostics:panel.scope.all')}</option>
        </select>
        {chip('all', t('diagnostics:panel.all', { count: counts.all }))}
        {chip('error', t('diagnostics:panel.errors', { count: counts.error }))}
        {chip('warning', t('diagnostics:panel.warnings', { count: counts.warning }))}
        <input
          type="search"
          className="vl-problems-filter"
          placeholder={t('diagnostics:panel.filter')}
          aria-label={t('diagnostics:panel.filter')}
          value={state.filter}
          onChange={(event) => model.setFilter(event.target.value)}
        />
      </div>
      {rows.length === 0 ? (
        <div className="vl-problems-empty">{t('diagnostics:panel.empty')}</div>
      ) : (
        <ul className="vl-problems-list">
          {rows.map(({ key, doc, title, item }) => (
            <li
              key={key}
              className={`vl-problems-row vl-problems-${item.severity}`}
              onClick={() => model.service.reveal(doc, item)}
            >
              <SeverityIcon severity={item.severity} />
              <span className="vl-problems-message">{item.message}</span>
              <span className="vl-problems-source">{item.source}</span>
              <span className="vl-problems-where">
                {state.scope === 'all' ? `${title}:` : ''}
                {item.line}:{item.col}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
