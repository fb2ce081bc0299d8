// The Document List panel: every tab of both panes, sortable, with keyboard and mouse actions.
import { Lock } from 'lucide-react';
import { useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { BidiText } from '../../services/ui/react/BidiText';
import { useObservable } from '../../services/ui/react/hooks';
import { useFrameApp, useEvents } from '../../frame/app-context';
import type { FrameApp } from '../../frame/deps';
import { docListRows, sortDocListRows, type DocListColumn, type DocListRow } from './doclist-rows';
import { setDocListMenuTarget } from './doclist-menu';

function closeRow(app: FrameApp, row: DocListRow): void {
  void app.commands.execute('file.close', { docId: row.docId, pane: row.pane }, 'menu');
}

export function DocumentList() {
  const app = useFrameApp();
  const { t } = app;
  const state = useObservable(app.docs.state);
  useEvents(app.settings.onDidChange);
  const showExt = app.settings.get('documentList.showExtension') !== false;
  const showView = state.panes.sub.tabs.length > 0;
  const [sort, setSort] = useState<{ column: DocListColumn; descending: boolean } | null>(null);
  const [picked, setPicked] = useState<{ key: string; active: string | null } | null>(null);
  const collator = useMemo(() => app.i18n.collator({ sensitivity: 'base', numeric: true }), [app.i18n]);
  const listRef = useRef<HTMLDivElement>(null);

  const visible = (column: DocListColumn) => (column === 'ext' ? showExt : column === 'view' ? showView : true);
  const rows = sortDocListRows(docListRows(state, showExt), sort, collator, visible);
  const activeKey = state.panes[state.activePane].active
    ? `${state.activePane}:${state.panes[state.activePane].active}`
    : null;
  const activeId = state.panes[state.activePane].active;
  const selectedKey =
    picked && picked.active === activeId && rows.some((r) => r.key === picked.key) ? picked.key : activeKey;
  const columns: DocListColumn[] = [
    'name',
    ...(showExt ? (['ext'] as const) : []),
    'path',
    ...(showView ? (['view'] as const) : []),
  ];

  const activateRow = (row: DocListRow) => app.docs.activate(row.docId, row.pane);
  const onHeader = (column: DocListColumn) =>
    setSort((current) =>
      current?.column === column ? { column, descending: !current.descending } : { column, descending: false },
    );
  const onKeyDown = (event: KeyboardEvent) => {
    const at = rows.findIndex((r) => r.key === selectedKey);
    const row = rows[at];
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (rows.length === 0) return;
      const next = Math.max(0, Math.min(rows.length - 1, at + (event.key === 'ArrowDown' ? 1 : -1)));
      setPicked({ key: rows[next]!.key, active: activeId });
    } else if (event.key === 'Enter' && row) {
      event.preventDefault();
      activateRow(row);
    } else if (event.key === 'Delete' && row) {
      event.preventDefault();
      closeRow(app, row);
    }
  };
  const onContextMenu = (event: MouseEvent, row: DocListRow | null) => {
    event.preventDefault();
    event.stopPropagation();
    setDocListMenuTarget(app, row ? { docId: row.docId, pane: row.pane } : null);
    app.contextMenu.show('documentList/context', event.clientX, event.clientY);
  };

  return (
    <div
      ref={listRef}
      className="vl-doclist"
      tabIndex={0}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => onContextMenu(e, null)}
    >
      <div className="vl-doclist-head" role="row">
        {columns.map((column) => {
          const sorted = sort?.column === column;
          return (
            <button
              key={column}
              type="button"
              className={`vl-doclist-col ${column}`}
              data-column={column}
              data-tooltip={
                sorted
                  ? t(sort!.descending ? 'split:documentList.sortedDesc' : 'split:documentList.sortedAsc')
                  : undefined
              }
              onClick={() => onHeader(column)}
            >
              {t(`split:documentList.${column}`)}
              {sorted ? (sort!.descending ? ' ▼' : ' ▲') : ''}
            </button>
          );
        })}
      </div>
      {rows.length === 0 ? <div className="vl-doclist-empty">{t('split:documentList.empty')}</div> : null}
      {rows.map((row) => {
        const classes = ['vl-doclist-row'];
        if (row.key === selectedKey) classes.push('selected');
        if (row.key === activeKey) classes.push('active');
        if (row.dirty) classes.push('dirty');
        if (row.clone) classes.push('clone');
        const tip = `${row.path || row.name}${row.dirty ? ` (${t('split:documentList.modified')})` : ''}`;
        return (
          <div
            key={row.key}
            className={classes.join(' ')}
            data-key={row.key}
            data-doc-id={row.docId}
            data-tooltip={tip}
            role="row"
            onMouseDown={(event) => {
              if (event.button === 0) activateRow(row);
              else if (event.button === 1) {
                event.preventDefault();
                closeRow(app, row);
              }
            }}
            onContextMenu={(event) => onContextMenu(event, row)}
          >
            <span className="vl-doclist-cell name">
              {row.readOnly ? <Lock className="vl-doclist-mark" size={12} aria-hidden="true" /> : null}
              <BidiText text={row.name} />
              {row.clone ? <span className="vl-doclist-tag">{t('split:documentList.clone')}</span> : null}
            </span>
            {showExt ? <span className="vl-doclist-cell ext">{row.ext}</span> : null}
            <span className="vl-doclist-cell path">
              <BidiText text={row.path} />
            </span>
            {showView ? (
              <span className="vl-doclist-cell view">
                {t(row.pane === 'main' ? 'split:documentList.main' : 'split:documentList.sub')}
              </span>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}
