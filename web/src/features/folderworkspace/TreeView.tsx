import { useEffect, useSyncExternalStore, type KeyboardEvent, type MouseEvent } from 'react';
import {
  handleNavigationKey,
  TREE_ROW_HEIGHT,
  useTypeAhead,
  useVirtualRows,
} from '../../services/ui/react/virtual-tree';
import { FileTypeIcon } from '../../services/ui/react/file-icons';
import type { WorkspaceService } from './service';
import type { WorkspaceNode } from './tree';
import { inlineArrowKey } from '../../services/ui/direction';

export const ROW_HEIGHT = TREE_ROW_HEIGHT;

export interface TreeViewActions {
  openFile(path: string): void;
  rename(path: string): void;
  trash(path: string): void;
  contextMenu(menuId: string, x: number, y: number, anchor: Element): void;
  t(key: string, options?: Record<string, unknown>): string;
  os: string;
  locale: () => string;
}

function rowKind(node: WorkspaceNode): 'root' | 'folder' | 'file' {
  return node.isRoot ? 'root' : node.isDir ? 'folder' : 'file';
}

/** The virtual tree: only rows in view, plus a margin, are in the page. */
export function TreeView({ service, actions }: { service: WorkspaceService; actions: TreeViewActions }) {
  const tree = service.tree;
  useSyncExternalStore(
    (listener) => {
      const d = tree.onDidChange(listener);
      return () => d.dispose();
    },
    () => tree.version,
  );
  const rows = tree.rows();
  const selected = tree.selected;
  const { boxRef, first, last, page, scrollToRow, onScroll } = useVirtualRows(rows.length);
  const typeAhead = useTypeAhead();

  useEffect(() => {
    const d = service.onReveal(({ focus }) => {
      const node = tree.selected;
      if (node) scrollToRow(tree.rowOf(node));
      if (focus) boxRef.current?.focus();
    });
    return () => d.dispose();
  });

  const selectRow = (index: number) => {
    const node = rows[Math.max(0, Math.min(rows.length - 1, index))];
    if (!node) return;
    service.select(node);
    scrollToRow(tree.rowOf(node));
  };

  const activate = (node: WorkspaceNode) => {
    if (node.isDir) void service.toggle(node);
    else actions.openFile(node.path);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = selected ? tree.rowOf(selected) : -1;
    const mod = event.ctrlKey || event.metaKey || event.altKey;
    if (handleNavigationKey(event, index, rows.length, page(), selectRow)) return;
    let handled = true;
    switch (inlineArrowKey(event.key)) {
      case 'ArrowRight':
        if (selected?.isDir) {
          if (!selected.expanded) void service.expand(selected);
          else if (selected.children?.[0]) selectRow(index + 1);
        }
        break;
      case 'ArrowLeft':
        if (selected?.isDir && selected.expanded) service.collapse(selected);
        else if (selected?.parent) selectRow(tree.rowOf(selected.parent));
        break;
      case 'Enter':
        if (selected) activate(selected);
        break;
      case 'F2':
        if (selected && !selected.isRoot) actions.rename(selected.path);
        break;
      case 'Delete':
        if (selected && !selected.isRoot) actions.trash(selected.path);
        break;
      case 'Backspace':
        if (actions.os === 'macos' && event.metaKey && selected && !selected.isRoot) actions.trash(selected.path);
        else handled = false;
        break;
      default: {
        const found =
          !mod && event.key.length === 1 && rows.length > 0
            ? typeAhead(event.key, rows.length, (i) => rows[i]!.name, index, actions.locale())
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

  const onContextMenu = (event: MouseEvent, node: WorkspaceNode | null) => {
    event.preventDefault();
    event.stopPropagation();
    if (node) service.select(node);
    const menu = node === null ? 'workspace/empty' : `workspace/${rowKind(node)}`;
    actions.contextMenu(menu, event.clientX, event.clientY, event.currentTarget);
  };

  const items = [];
  for (let i = first; i < last; i++) {
    const node = rows[i]!;
    const classes = ['vl-ws-row'];
    if (node === selected) classes.push('selected');
    if (node.isRoot) classes.push('root');
    if (node.hidden) classes.push('hidden');
    if (node.error !== null) classes.push('error');
    items.push(
      <div
        key={node.key}
        className={classes.join(' ')}
        role="treeitem"
        aria-level={node.depth + 1}
        aria-selected={node === selected}
        aria-expanded={node.isDir ? node.expanded : undefined}
        data-path={node.path}
        data-kind={rowKind(node)}
        data-name={node.name}
        title={node.isRoot ? node.path : undefined}
        style={{ top: i * ROW_HEIGHT, height: ROW_HEIGHT, paddingInlineStart: 4 + 14 * node.depth }}
        onMouseDown={(event) => {
          if (event.button === 0 || event.button === 2) service.select(node);
        }}
        onDoubleClick={() => activate(node)}
        onContextMenu={(event) => onContextMenu(event, node)}
      >
        <span
          className={`vl-ws-twisty vl-mirror-rtl${node.isDir ? (node.expanded ? ' open' : ' closed') : ''}`}
          onMouseDown={(event) => {
            if (!node.isDir || event.button !== 0) return;
            event.stopPropagation();
            void service.toggle(node);
          }}
        />
        <FileTypeIcon
          name={node.name}
          isDir={node.isDir}
          isRoot={node.isRoot}
          isLink={node.kind === 'symlink'}
          open={node.expanded}
        />
        <span className="vl-ws-name">{node.name}</span>
        {node.loading ? <span className="vl-ws-note">{actions.t('workspace:tree.loading')}</span> : null}
        {node.error !== null ? (
          <span
            className="vl-ws-note"
            title={actions.t(`workspace:errors.${node.error}`, { name: node.name, path: node.path })}
          >
            {actions.t('workspace:tree.unavailable')}
          </span>
        ) : null}
      </div>,
    );
  }

  return (
    <div
      ref={boxRef}
      className="vl-ws-tree"
      role="tree"
      tabIndex={0}
      onKeyDown={onKeyDown}
      onScroll={onScroll}
      onContextMenu={(event) => onContextMenu(event, null)}
    >
      <div className="vl-ws-rows" style={{ height: rows.length * ROW_HEIGHT }}>
        {items}
      </div>
    </div>
  );
}
