// The TODO & Annotations panel.
import { useEffect } from 'react';
import { useObservable } from '../../services/ui/react/hooks';
import { useWorkbench } from '../../services/ui/react/context';
import type { TodoModel } from './model';
import { filterAnnotations, TAGS } from './scan';

export function TodoPanel({ model }: { model: TodoModel }) {
  const { t } = useWorkbench();
  useEffect(() => {
    const attached = model.attach();
    return () => attached.dispose();
  }, [model]);
  const state = useObservable(model.state);
  const shown = filterAnnotations(state.found, state.tag, state.text);
  const counts = new Map<string, number>();
  for (const item of state.found) counts.set(item.tag, (counts.get(item.tag) ?? 0) + 1);
  return (
    <div className="vl-todo">
      <div className="vl-todo-toolbar">
        <select
          aria-label={t('todopanel:scope.label')}
          value={state.scope}
          onChange={(event) => model.setScope(event.target.value as 'active' | 'all')}
        >
          <option value="active">{t('todopanel:scope.active')}</option>
          <option value="all">{t('todopanel:scope.all')}</option>
        </select>
        <button
          type="button"
          className="vl-todo-chip"
          aria-pressed={state.tag === 'ALL'}
          onClick={() => model.setTag('ALL')}
        >
          {t('todopanel:all', { count: state.found.length })}
        </button>
        {TAGS.filter((tag) => (counts.get(tag) ?? 0) > 0 || state.tag === tag).map((tag) => (
          <button
            key={tag}
            type="button"
            className={`vl-todo-chip vl-todo-tag-${tag.toLowerCase()}`}
            data-tag={tag}
            aria-pressed={state.tag === tag}
            onClick={() => model.setTag(tag)}
          >
            {tag} {counts.get(tag) ?? 0}
          </button>
        ))}
        <input
          type="search"
          className="vl-todo-search"
          placeholder={t('todopanel:filter')}
          aria-label={t('todopanel:filter')}
          value={state.text}
          onChange={(event) => model.setText(event.target.value)}
        />
        <button type="button" className="vl-btn" disabled={shown.length === 0} onClick={() => model.exportMarkdown()}>
          {t('todopanel:export')}
        </button>
      </div>
      {state.found.length === 0 ? (
        <div className="vl-todo-empty">{t('todopanel:empty')}</div>
      ) : shown.length === 0 ? (
        <div className="vl-todo-empty">{t('todopanel:noMatch')}</div>
      ) : (
        <ul className="vl-todo-list">
          {shown.map((item) => (
            <li key={item.key} className="vl-todo-row" onClick={() => model.jump(item)}>
              <span className={`vl-todo-badge vl-todo-tag-${item.tag.toLowerCase()}`}>{item.tag}</span>
              {item.owner && <span className="vl-todo-owner">@{item.owner}</span>}
              <span className="vl-todo-text">{item.text}</span>
              <span className="vl-todo-where">
                {item.docTitle}:{item.line}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
