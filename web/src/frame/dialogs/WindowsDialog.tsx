// The Windows dialog: every open document in a sortable table, with multi-selection and the
// buttons that activate, save, close and sort the tabs.
import { useMemo, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { useObservable } from '../../services/ui/react/hooks';
import { FrameAppProvider, useFrameApp } from '../app-context';
import type { FrameApp, PaneId } from '../deps';
import { frameServices } from '../frame-services';
import { clickSelection, sortWindowsRows, windowsRowIds, type WindowsColumn, type WindowsRow } from './windows-rows';

const COLUMNS: WindowsColumn[] = ['name', 'path', 'type', 'size', 'modified'];

export function openWindowsDialog(app: FrameApp): Promise<void> {
  return app.dialogs.show<void>(
    (close) => (
      <FrameAppProvider app={app}>
        <WindowsDialog close={() => close()} />
      </FrameAppProvider>
    ),
    undefined,
  );
}

function languageName(app: FrameApp, id: string): string {
  if (id === 'text') return app.t('common:status.normalText');
  return app.languages.get(id)?.name ?? id;
}

function WindowsDialog({ close }: { close: () => void }) {
  const app = useFrameApp();
  const { t, docs } = app;
  const state = useObservable(docs.state);
  const [sort, setSort] = useState<{ column: WindowsColumn; descending: boolean } | null>(null);
  const [selected, setSelected] = useState<Set<string>>(() => new Set(docs.active() ? [docs.active()!.id] : []));
  const [anchor, setAnchor] = useState<string | null>(docs.active()?.id ?? null);
  const format = useMemo(() => new Intl.NumberFormat(app.i18n.locale), [app.i18n.locale]);
  const collator = useMemo(() => app.i18n.collator({ sensitivity: 'base', numeric: true }), [app.i18n]);

  const rows: WindowsRow[] = windowsRowIds(state).map((id, position) => {
    const info = state.docs[id]!;
    const doc = docs.get(id);
    return {
      id,
      name: info.title,
      path: info.path ?? '',
      type: languageName(app, info.languageId),
      size: doc ? doc.state.doc.length : 0,
      modified: info.dirty,
      position,
    };
  });
  const shown = sortWindowsRows(rows, sort, collator);
  const order = shown.map((row) => row.id);
  const live = new Set([...selected].filter((id) => state.docs[id]));
  const selectedIds = order.filter((id) => live.has(id));

  const activate = (id: string) => {
    close();
    docs.activate(id);
  };
  const onHeader = (column: WindowsColumn) =>
    setSort((current) =>
      current?.column === column ? { column, descending: !current.descending } : { column, descending: false },
    );
  const onRowClick = (event: MouseEvent, id: string) => {
    const next = clickSelection(order, live, anchor, id, {
      shift: event.shiftKey,
      toggle: event.ctrlKey || event.metaKey,
    });
    setSelected(next.selected);
    setAnchor(next.anchor);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a') {
      event.preventDefault();
      setSelected(new Set(order));
      return;
    }
    if (event.key === 'Enter') {
      event.preventDefault();
      if (selectedIds.length === 1) activate(selectedIds[0]!);
      return;
    }
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    if (order.length === 0) return;
    const focus =
      anchor !== null && event.shiftKey
        ? (selectedIds.at(event.key === 'ArrowDown' ? -1 : 0) ?? anchor)
        : (selectedIds.at(-1) ?? anchor);
    const at = focus === null ? -1 : order.indexOf(focus);
    const to = Math.max(0, Math.min(order.length - 1, at < 0 ? 0 : at + (event.key === 'ArrowDown' ? 1 : -1)));
    const id = order[to]!;
    if (event.shiftKey && anchor !== null) {
      setSelected(clickSelection(order, live, anchor, id, { shift: true, toggle: false }).selected);
    } else {
      setSelected(new Set([id]));
      setAnchor(id);
    }
  };
  const saveSelected = async () => {
    for (const id of selectedIds) {
      const doc = docs.get(id);
      if (doc) await docs.save(doc);
    }
  };
  const closeSelected = async () => {
    const list = selectedIds.map((id) => docs.get(id)).filter((doc) => doc !== undefined);
    await docs.closeMany(list);
  };
  const sortTabs = () => {
    const { switcher } = frameServices(app);
    switcher.withMruPreserved(() => {
      const before = docs.state.get();
      const activePane = before.activePane;
      const remembered: Record<PaneId, string | null> = {
        main: before.panes.main.active,
        sub: before.panes.sub.active,
      };
      for (const pane of ['main', 'sub'] as const) {
        const tabs = docs.state.get().panes[pane].tabs;
        const inDisplay = order.filter((id) => tabs.includes(id));
        const rest = tabs.filter((id) => !inDisplay.includes(id));
        [...inDisplay, ...rest].forEach((id, index) => {
          if (docs.state.get().panes[pane].tabs.indexOf(id) !== index) docs.moveTab(id, pane, index, pane);
        });
      }
      const inactive: PaneId = activePane === 'main' ? 'sub' : 'main';
      for (const pane of [inactive, activePane]) {
        const id = remembered[pane];
        if (id && docs.get(id) && docs.state.get().panes[pane].tabs.includes(id)) docs.activate(id, pane, false);
      }
      docs.setActivePane(activePane);
    });
  };

  const mark = (column: WindowsColumn) => (sort?.column === column ? (sort.descending ? ' ▼' : ' ▲') : '');
  const count = rows.length;
  return (
    <DialogFrame
      title={t('workbench:windows.title')}
      className="vl-wb-windows"
      width={760}
      onClose={close}
      footer={
        <>
          <span className="vl-wb-windows-count">
            {t('workbench:windows.count', { count })}
            {selectedIds.length > 1 ? ` · ${t('workbench:windows.selected', { count: selectedIds.length })}` : ''}
          </span>
          <button
            type="button"
            className="vl-btn"
            disabled={selectedIds.length !== 1}
            onClick={() => activate(selectedIds[0]!)}
          >
            {t('workbench:windows.activate')}
          </button>
          <button
            type="button"
            className="vl-btn"
            disabled={selectedIds.length === 0}
            onClick={() => void saveSelected()}
          >
            {t('workbench:windows.save')}
          </button>
          <button
            type="button"
            className="vl-btn"
            disabled={selectedIds.length === 0}
            onClick={() => void closeSelected()}
          >
            {t('workbench:windows.close')}
          </button>
          <button type="button" className="vl-btn" disabled={sort === null} onClick={sortTabs}>
            {t('workbench:windows.sortTabs')}
          </button>
          <button type="button" className="vl-btn vl-btn-primary" data-primary="true" onClick={close}>
            {t('common:actions.ok')}
          </button>
        </>
      }
    >
      <div className="vl-wb-windows-table" role="grid" tabIndex={0} onKeyDown={onKeyDown} data-autofocus="true">
        <div className="vl-wb-windows-head" role="row">
          {COLUMNS.map((column) => (
            <button
              key={column}
              type="button"
              role="columnheader"
              className="vl-wb-windows-col"
              data-column={column}
              onClick={() => onHeader(column)}
            >
              {t(`workbench:windows.${column}`)}
              {mark(column)}
            </button>
          ))}
        </div>
        {shown.map((row) => (
          <div
            key={row.id}
            role="row"
            className={`vl-wb-windows-row${live.has(row.id) ? ' selected' : ''}`}
            data-doc-id={row.id}
            aria-selected={live.has(row.id)}
            onClick={(event) => onRowClick(event, row.id)}
            onDoubleClick={() => activate(row.id)}
          >
            <span role="gridcell">{row.name}</span>
            <span role="gridcell">{row.path}</span>
            <span role="gridcell">{row.type}</span>
            <span role="gridcell">{format.format(row.size)}</span>
            <span role="gridcell">{row.modified ? '*' : ''}</span>
          </div>
        ))}
      </div>
    </DialogFrame>
  );
}
