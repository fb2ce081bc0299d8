// The find bar of the paged viewer: its query, find and count through the search commands,
// cancel while busy, and the status of the last scan.
import { useEffect, useRef } from 'react';
import type { App } from '../../services/app';
import type { FindState } from './find';
import type { PagedViewerModel } from './model';

export function PagedFindBar({ app, model, state }: { app: App; model: PagedViewerModel; state: FindState }) {
  const inputRef = useRef<HTMLInputElement>(null);
  const t = (key: string, values?: Record<string, unknown>) => app.t(`largefile:${key}`, values);
  const run = (id: string) => void app.commands.execute(id, undefined, 'api');
  const { query } = state;

  useEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, [state.focusSeq]);

  const option = (name: 'matchCase' | 'wholeWord' | 'regex', disabled = false) => (
    <label className="vl-paged-find-option" data-option={name}>
      <input
        type="checkbox"
        checked={query[name]}
        disabled={disabled}
        onChange={(e) => model.finder.setQuery({ [name]: e.target.checked })}
      />
      {t(`find.${name}`)}
    </label>
  );

  const statusText = state.busy
    ? t('find.searching', { percent: Math.round((state.progress ?? 0) * 100) })
    : (state.status?.text ?? '');
  return (
    <div className="vl-paged-findbar" role="search" aria-label={t('find.title')}>
      <input
        ref={inputRef}
        className="vl-paged-find-input"
        type="text"
        value={query.search}
        placeholder={t('find.placeholder')}
        aria-label={t('find.placeholder')}
        onChange={(e) => model.finder.setQuery({ search: e.target.value })}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            run(e.shiftKey ? 'search.findPrevious' : 'search.findNext');
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            model.finder.close();
          }
        }}
      />
      <button
        type="button"
        className="vl-paged-find-button"
        data-action="previous"
        onClick={() => run('search.findPrevious')}
      >
        {t('find.previous')}
      </button>
      <button type="button" className="vl-paged-find-button" data-action="next" onClick={() => run('search.findNext')}>
        {t('find.next')}
      </button>
      {option('matchCase')}
      {option('wholeWord', query.regex)}
      {option('regex')}
      <button type="button" className="vl-paged-find-button" data-action="count" onClick={() => run('search.count')}>
        {t('find.countButton')}
      </button>
      {state.busy ? (
        <button
          type="button"
          className="vl-paged-find-button"
          data-action="cancel"
          onClick={() => model.finder.cancel()}
        >
          {t('find.cancel')}
        </button>
      ) : null}
      <span
        className="vl-paged-find-status"
        data-kind={state.busy ? 'busy' : (state.status?.kind ?? '')}
        title={state.busy ? undefined : state.status?.detail}
        role="status"
      >
        <span className="vl-paged-find-text">{statusText}</span>
      </span>
      <button
        type="button"
        className="vl-paged-find-button"
        data-action="close"
        aria-label={t('find.close')}
        title={t('find.close')}
        onClick={() => model.finder.close()}
      >
        ×
      </button>
    </div>
  );
}
