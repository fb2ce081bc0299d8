// The Remote panel: its toolbar, the sites connecting, the tree of connected sites (only the
// rows in view are drawn) and the transfers under way.
import { useEffect, useMemo, type KeyboardEvent, type MouseEvent } from 'react';
import type { App } from '../../../services/app';
import { FileTypeIcon } from '../../../services/ui/react/file-icons';
import { useObservable } from '../../../services/ui/react/hooks';
import {
  handleNavigationKey,
  TREE_ROW_HEIGHT,
  useTypeAhead,
  useVirtualRows,
} from '../../../services/ui/react/virtual-tree';
import type { RemotePanelService } from './service';
import { transferPercent } from './transfers';
import type { RemoteNode } from './tree';
import './remote-panel.css';
import { inlineArrowKey } from '../../../services/ui/direction';

export const TOOLBAR_COMMANDS = [
  'remote.connect',
  'remote.siteManager',
  'remote.refresh',
  'remote.disconnect',
] as const;

/** A command's title as a button label: translated, without a final ellipsis. */
function buttonLabel(app: App, id: string): string {
  return app.i18n.label(app.commands.get(id)?.title ?? id).replace(/(…|\.\.\.)$/, '');
}

/** Opens the connect menu under a button. */
function openConnectMenu(app: App, button: Element): void {
  const box = button.getBoundingClientRect();
  app.contextMenu.show('remote/connect', box.left, box.bottom, button);
}

function rowKind(node: RemoteNode): 'site' | 'folder' | 'file' {
  return node.isRoot ? 'site' : node.isDir ? 'folder' : 'file';
}

function Toolbar({ app }: { app: App }) {
  return (
    <div className="vl-remote-toolbar" role="toolbar" aria-label={app.t('remote:panel.toolbar')}>
      {TOOLBAR_COMMANDS.map((id) => {
        const label = buttonLabel(app, id);
        return (
          <button
            key={id}
            type="button"
            className={`vl-remote-tool vl-remote-tool-${id.slice('remote.'.length)}`}
            data-command={id}
            title={label}
            aria-label={label}
            disabled={!app.commands.has(id) || !app.commands.isEnabled(id)}
            onMouseDown={(event) => event.preventDefault()}
            onClick={(event) => {
              if (id === 'remote.connect') openConnectMenu(app, event.currentTarget);
              else void app.commands.execute(id, undefined, 'toolbar');
            }}
          />
        );
      })}
    </div>
  );
}

function Transfers({ app, panel }: { app: App; panel: RemotePanelService }) {
  const transfers = useObservable(panel.transfers.items);
  if (transfers.length === 0) return null;
  return (
    <ul className="vl-remote-transfers" aria-live="polite">
      {transfers.map((transfer) => {
        const percent = transferPercent(transfer.done, transfer.total);
        const label = app.t(`remote:transfer.${transfer.kind}`, { name: transfer.name });
        return (
          <li key={transfer.id} className="vl-remote-transfer" data-transfer={transfer.id}>
            <span className="vl-remote-transfer-label">{percent === null ? label : `${label} ${percent}%`}</span>
            {percent === null ? (
              <progress className="vl-remote-transfer-bar" />
            ) : (
              <progress className="vl-remote-transfer-bar" value={transfer.done} max={transfer.total ?? 0} />
            )}
            <button
              type="button"
              className="vl-remote-transfer-cancel"
              title={app.t('common:actions.cancel')}
              aria-label={app.t('common:actions.cancel')}
              onClick={() => panel.cancelTransfer(transfer.id)}
            />
          </li>
        );
      })}
    </ul>
  );
}

function Tree({ app, panel }: { app: App; panel: RemotePanelService }) {
  const version = useObservable(panel.remote.version);
  const reveal = useObservable(panel.remote.reveal);
  const scrollRequest = useObservable(panel.scrollRequest);
  const tree = panel.tree;
  // The rows and the selection change only with the version: scrolling redraws without walking
  // the tree again.
  const rows = useMemo(() => tree.rows(), [tree, version]);
  const selected = useMemo(() => tree.selectedNode(), [tree, version]);
  const selectedIndex = useMemo(() => (selected ? rows.indexOf(selected) : -1), [rows, selected]);
  const { boxRef, first, last, page, scrollToRow, onScroll } = useVirtualRows(rows.length);
  const typeAhead = useTypeAhead();

  // A reveal raised before the tree was drawn (the panel opening on connect) counts too.
  useEffect(() => {
    if (panel.revealHandled === reveal) return;
    panel.revealHandled = reveal;
    if (selectedIndex >= 0) scrollToRow(selectedIndex);
    if (!app.dialogs.isOpen) boxRef.current?.focus();
  });
  useEffect(() => {
    if (selectedIndex >= 0) scrollToRow(selectedIndex);
    // Only when asked: a redraw must not pull the view back to the selection.
  }, [scrollRequest]);

  const selectRow = (index: number) => {
    const node = rows[Math.max(0, Math.min(rows.length - 1, index))];
    if (!node) return;
    panel.select(node);
    scrollToRow(rows.indexOf(node));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    const mod = event.ctrlKey || event.metaKey || event.altKey;
    if (!mod && handleNavigationKey(event, selectedIndex, rows.length, page(), selectRow)) {
      typeAhead.reset();
      return;
    }
    let handled = true;
    switch (mod ? '' : inlineArrowKey(event.key)) {
      case 'ArrowRight':
        typeAhead.reset();
        if (selected?.isDir) {
          if (!selected.expanded) void panel.expand(selected);
          else if (selected.children?.[0] && rows[selectedIndex + 1] === selected.children[0])
            selectRow(selectedIndex + 1);
        }
        break;
      case 'ArrowLeft':
        typeAhead.reset();
        if (selected?.isDir && selected.expanded) panel.collapse(selected);
        else if (selected?.parent) selectRow(rows.indexOf(selected.parent));
        break;
      case 'Enter':
        if (selected) void panel.activate(selected);
        break;
      case 'F2':
        if (selected && !selected.isRoot) void panel.rename(selected.siteId, selected.path);
        break;
      case 'Delete':
        if (selected && !selected.isRoot) void panel.delete(selected.siteId, selected.path);
        break;
      case 'F5':
        if (!selected) void panel.refresh();
        else if (selected.isDir) void panel.refresh(selected.siteId, selected.path);
        else void panel.refresh(selected.siteId);
        break;
      default: {
        if (
          app.os === 'macos' &&
          event.metaKey &&
          !event.ctrlKey &&
          !event.altKey &&
          event.key === 'Backspace' &&
          selected &&
          !selected.isRoot
        ) {
          void panel.delete(selected.siteId, selected.path);
          break;
        }
        const found =
          !mod && event.key.length === 1 && rows.length > 0
            ? typeAhead(event.key, rows.length, (i) => rows[i]!.name, selectedIndex, app.i18n.locale)
            : false;
        if (typeof found === 'number') selectRow(found);
        handled = found !== false;
      }
    }
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  const onContextMenu = (event: MouseEvent, node: RemoteNode | null) => {
    event.preventDefault();
    event.stopPropagation();
    if (node) panel.select(node);
    panel.menuTarget = node;
    const menu = node === null ? 'remote/empty' : `remote/${rowKind(node)}`;
    app.contextMenu.show(menu, event.clientX, event.clientY);
  };

  const items = [];
  for (let i = first; i < last; i++) {
    const node = rows[i]!;
    const classes = ['vl-remote-row'];
    if (node === selected) classes.push('selected');
    if (node.isRoot) classes.push('root');
    if (node.error !== null) classes.push('error');
    const link = node.entry?.kind === 'symlink';
    const tooltip = node.isRoot
      ? panel.rootAddress(node)
      : link && node.entry?.linkTarget
        ? `→ ${node.entry.linkTarget}`
        : undefined;
    const twisty = node.isDir ? (node.loading ? ' loading' : node.expanded ? ' open' : ' closed') : ' leaf';
    items.push(
      <div
        key={node.key}
        id={`vl-remote-row-${i}`}
        className={classes.join(' ')}
        role="treeitem"
        aria-level={node.depth + 1}
        aria-selected={node === selected}
        aria-expanded={node.isDir ? node.expanded : undefined}
        data-path={node.path}
        data-kind={rowKind(node)}
        data-name={node.name}
        title={tooltip}
        style={{ top: i * TREE_ROW_HEIGHT, height: TREE_ROW_HEIGHT, paddingInlineStart: 4 + 14 * node.depth }}
        onMouseDown={(event) => {
          if (event.button === 0 || event.button === 2) panel.select(node);
        }}
        onDoubleClick={(event) => {
          if ((event.target as Element).closest('.vl-remote-twisty')) return;
          void panel.activate(node);
        }}
        onContextMenu={(event) => onContextMenu(event, node)}
      >
        <span
          className={`vl-remote-twisty vl-mirror-rtl${twisty}`}
          onMouseDown={(event) => {
            if (!node.isDir || event.button !== 0) return;
            event.stopPropagation();
            panel.select(node);
            void panel.toggle(node);
          }}
        />
        {node.isRoot ? (
          <span className="vl-remote-site-icon" aria-hidden="true" />
        ) : (
          <FileTypeIcon name={node.name} isDir={node.isDir} isLink={link} open={node.expanded} />
        )}
        <span className="vl-remote-name">{node.name}</span>
        {node.isRoot ? (
          <span className="vl-remote-note">{node.path}</span>
        ) : node.entry?.permissions ? (
          <span className="vl-remote-note vl-remote-permissions-text">{node.entry.permissions}</span>
        ) : null}
        {node.error !== null ? (
          <span className="vl-remote-unavailable" title={node.error}>
            {app.t('remote:panel.unavailable')}
          </span>
        ) : null}
      </div>,
    );
  }

  return (
    <div
      ref={boxRef}
      className="vl-remote-tree"
      role="tree"
      tabIndex={0}
      aria-label={app.t('remote:panel.title')}
      aria-activedescendant={
        selectedIndex >= first && selectedIndex < last ? `vl-remote-row-${selectedIndex}` : undefined
      }
      onKeyDown={onKeyDown}
      onScroll={onScroll}
      onContextMenu={(event) => onContextMenu(event, null)}
    >
      <div className="vl-remote-rows" style={{ height: rows.length * TREE_ROW_HEIGHT }}>
        {items}
      </div>
    </div>
  );
}

export function RemotePanel({ app, panel }: { app: App; panel: RemotePanelService }) {
  useObservable(panel.remote.version);
  const connections = useObservable(panel.remote.connections);
  const connecting = [...connections].filter(([, entry]) => entry.status === 'connecting');
  const empty = panel.tree.roots.length === 0;
  return (
    <div className="vl-remote-panel">
      <Toolbar app={app} />
      {connecting.map(([siteId]) => (
        <div key={siteId} className="vl-remote-connecting" role="status">
          {app.t('remote:panel.connecting', { name: panel.remote.store.get(siteId)?.name ?? siteId })}
        </div>
      ))}
      {empty ? (
        <div
          className="vl-remote-empty"
          onContextMenu={(event) => {
            event.preventDefault();
            panel.menuTarget = null;
            app.contextMenu.show('remote/empty', event.clientX, event.clientY);
          }}
        >
          <p>{app.t('remote:panel.empty')}</p>
          <button type="button" className="vl-btn" onClick={(event) => openConnectMenu(app, event.currentTarget)}>
            {app.t('remote:panel.connect')}
          </button>
          <button type="button" className="vl-btn" onClick={() => void app.commands.execute('remote.siteManager')}>
            {app.t('remote:panel.siteManager')}
          </button>
        </div>
      ) : (
        <Tree app={app} panel={panel} />
      )}
      <Transfers app={app} panel={panel} />
    </div>
  );
}
