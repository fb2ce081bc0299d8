// The JSON / YAML Tree panel: header, filter, tree rows and the error block.
import { ChevronDown, ChevronRight, Copy, Route } from 'lucide-react';
import { useEffect, type KeyboardEvent } from 'react';
import type { App } from '../../services/app';
import { useObservable } from '../../services/ui/react/hooks';
import { useWorkbench } from '../../services/ui/react/context';
import { MAX_TREE_NODES, type TreeNode } from '../../services/datatree/tree-node';
import type { JsonTreeModel } from './model';

const INDENT_BASE = 8;
const INDENT_STEP = 14;

export function JsonTreePanel({ app, model }: { app: App; model: JsonTreeModel }) {
  const { t } = useWorkbench();
  useEffect(() => {
    const attached = model.attach();
    return () => attached.dispose();
  }, [model]);
  const state = useObservable(model.state);
  const parsed = state.parsed;
  // Keeps the row the keys moved to in sight.
  useEffect(() => {
    document.querySelector('.vl-jsontree-row.selected')?.scrollIntoView?.({ block: 'nearest' });
  }, [state.selected]);

  if (!parsed) return <div className="vl-jsontree vl-jsontree-empty">{t('jsontree:noDocument')}</div>;

  if (!parsed.ok && (state.notJsonOrYaml || parsed.tooLarge)) {
    return (
      <div className="vl-jsontree vl-jsontree-empty">
        {state.notJsonOrYaml && <div className="vl-jsontree-not-data">{t('jsontree:notJsonOrYaml')}</div>}
        {parsed.tooLarge && <div className="vl-jsontree-too-large">{parsed.message}</div>}
      </div>
    );
  }

  if (!parsed.ok) {
    return (
      <div className="vl-jsontree">
        <div className="vl-jsontree-error" role="alert">
          <div className="vl-jsontree-error-title">
            {t('jsontree:syntaxError', { format: parsed.format.toUpperCase(), line: parsed.line, col: parsed.col })}
          </div>
          <div className="vl-jsontree-error-message">{parsed.message}</div>
          <button type="button" className="vl-btn" onClick={() => model.jumpToError()}>
            {t('jsontree:jumpToError')}
          </button>
        </div>
      </div>
    );
  }

  const { rows, limit, filtered, selected, expanded } = state;
  const shown = rows.slice(0, limit);
  const onKeyDown = (event: KeyboardEvent) => {
    const actions: Record<string, () => void> = {
      ArrowDown: () => model.move(1),
      ArrowUp: () => model.move(-1),
      ArrowRight: () => model.right(),
      ArrowLeft: () => model.left(),
      Enter: () => {
        const node = model.selectedNode();
        if (node) model.jump(node);
      },
    };
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  };
  const isOpen = (node: TreeNode) =>
    filtered ? node.children.some((child) => filtered.shown.has(child.id)) : expanded.has(node.id);
  const json = parsed.format === 'json';

  return (
    <div className="vl-jsontree">
      <div className="vl-jsontree-header">
        <span className="vl-jsontree-format">{parsed.format.toUpperCase()}</span>
        <span className="vl-jsontree-count">{t('jsontree:nodes', { count: parsed.nodeCount })}</span>
        {filtered && (
          <span className="vl-jsontree-pill">
            {t(filtered.mode === 'jsonpath' ? 'jsontree:pathMatches' : 'jsontree:textMatches', {
              count: filtered.matches.length,
            })}
          </span>
        )}
      </div>
      {parsed.truncated && (
        <div className="vl-jsontree-cut" role="status">
          {t(state.wholeSearch ? 'jsontree:cutFiltered' : 'jsontree:cut', {
            kept: MAX_TREE_NODES,
            count: parsed.nodeCount,
          })}
        </div>
      )}
      <div className="vl-jsontree-toolbar">
        <input
          type="search"
          className="vl-jsontree-filter"
          placeholder={t('jsontree:filter')}
          aria-label={t('jsontree:filter')}
          value={state.filter}
          onChange={(event) => model.setFilter(event.target.value)}
        />
        <button type="button" className="vl-btn" onClick={() => model.expandAll()}>
          {t('jsontree:expandAll')}
        </button>
        <button type="button" className="vl-btn" onClick={() => model.collapseAll()}>
          {t('jsontree:collapseAll')}
        </button>
        {json && (
          <>
            <button
              type="button"
              className="vl-btn"
              disabled={state.readOnly}
              onClick={() => void app.commands.execute('tools.jsonFormat', undefined, 'toolbar')}
            >
              {t('jsontree:cmd.format')}
            </button>
            <button
              type="button"
              className="vl-btn"
              disabled={state.readOnly}
              onClick={() => void app.commands.execute('tools.jsonSortKeys', undefined, 'toolbar')}
            >
              {t('jsontree:cmd.sortKeys')}
            </button>
          </>
        )}
      </div>
      {filtered && filtered.matches.length === 0 ? (
        <div className="vl-jsontree-empty">{t('jsontree:noMatch')}</div>
      ) : (
        <div className="vl-jsontree-rows" role="tree" tabIndex={0} onKeyDown={onKeyDown}>
          {shown.map(({ node, depth }) => (
            <div
              key={node.id}
              role="treeitem"
              aria-selected={node.id === selected}
              aria-expanded={node.children.length > 0 ? isOpen(node) : undefined}
              className={`vl-jsontree-row${node.id === selected ? ' selected' : ''}`}
              data-path={node.path}
              style={{ paddingInlineStart: INDENT_BASE + INDENT_STEP * depth }}
              onClick={() => model.jump(node)}
            >
              <span
                className="vl-jsontree-twisty"
                onClick={(event) => {
                  event.stopPropagation();
                  model.toggle(node);
                }}
              >
                {node.children.length > 0 &&
                  (isOpen(node) ? (
                    <ChevronDown size={12} aria-hidden />
                  ) : (
                    <ChevronRight className="vl-mirror-rtl" size={12} aria-hidden />
                  ))}
              </span>
              <span className="vl-jsontree-key" title={node.path}>
                {node.key}
              </span>
              <span className={`vl-jsontree-preview vl-jsontree-${node.kind}`}>{node.preview}</span>
              <span className="vl-jsontree-line">:{node.line}</span>
              <span className="vl-jsontree-actions">
                <button
                  type="button"
                  className="vl-jsontree-action"
                  title={t('jsontree:copyPath')}
                  aria-label={t('jsontree:copyPath')}
                  onClick={(event) => {
                    event.stopPropagation();
                    void model.copyPath(node);
                  }}
                >
                  <Route size={12} aria-hidden />
                </button>
                <button
                  type="button"
                  className="vl-jsontree-action"
                  title={t('jsontree:copyValue')}
                  aria-label={t('jsontree:copyValue')}
                  onClick={(event) => {
                    event.stopPropagation();
                    void model.copyValue(node);
                  }}
                >
                  <Copy size={12} aria-hidden />
                </button>
              </span>
            </div>
          ))}
          {rows.length > limit && (
            <button type="button" className="vl-btn vl-jsontree-more" onClick={() => model.showMore()}>
              {t('jsontree:showMore', { remaining: rows.length - limit })}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
