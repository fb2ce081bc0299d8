// One project panel's tree: virtual rows, keys, context menus and drag and drop.
import {
  useEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type DragEvent,
  type KeyboardEvent,
  type MouseEvent,
} from 'react';
import {
  handleNavigationKey,
  TREE_ROW_HEIGHT,
  useTypeAhead,
  useVirtualRows,
} from '../../services/ui/react/virtual-tree';
import { dropPositionAt, dropTarget, isContainer, type DropPosition, type ProjectNode } from './model';
import type { ProjectPanel } from './panel';
import { inlineArrowKey } from '../../services/ui/direction';

const ROW_HEIGHT = TREE_ROW_HEIGHT;
export const NODE_MIME = 'application/x-vantorel-project-node';

export interface TreeActions {
  run(command: string, node: ProjectNode): void;
  contextMenu(node: ProjectNode, x: number, y: number, anchor: Element): void;
  /** File nodes that expanding newly showed. */
  shown(nodes: ProjectNode[]): void;
  focusChanged(focused: boolean): void;
  t(key: string, values?: Record<string, unknown>): string;
  locale(): string;
}

/** The drag payload "panel:node" of a node of this panel, or null. */
export function draggedNode(panel: ProjectPanel, data: string): ProjectNode | null {
  const at = data.indexOf(':');
  if (at < 0 || data.slice(0, at) !== String(panel.number)) return null;
  return panel.find(data.slice(at + 1));
}

export function ProjectTree({ panel, actions }: { panel: ProjectPanel; actions: TreeActions }) {
  useSyncExternalStore(
    (listener) => {
      const d = panel.onDidChange(listener);
      return () => d.dispose();
    },
    () => panel.version,
  );
  const rows = panel.rows();
  const selected = panel.selected();
  const { boxRef, first, last, page, scrollToRow, onScroll } = useVirtualRows(rows.length);
  const [drop, setDrop] = useState<{ id: string; position: DropPosition } | null>(null);
  const dragging = useRef<ProjectNode | null>(null);
  const typeAhead = useTypeAhead();

  const revealCount = panel.revealCount;
  useEffect(() => {
    const node = panel.selected();
    if (revealCount > 0 && node) scrollToRow(panel.rowOf(node));
    // Only a new reveal request scrolls.
  }, [revealCount]);

  const selectRow = (index: number) => {
    const row = rows[Math.max(0, Math.min(rows.length - 1, index))];
    if (!row) return;
    panel.select(row.node);
    scrollToRow(panel.rowOf(row.node));
  };

  const toggle = (node: ProjectNode) => {
    if (panel.expanded.has(node.id)) panel.collapse(node);
    else actions.shown(panel.expand(node));
  };
  const activate = (node: ProjectNode) => {
    if (node.kind === 'file') actions.run('project.open', node);
    else toggle(node);
  };

  const openMenuBelow = (node: ProjectNode) => {
    const element = boxRef.current?.querySelector(`[data-id="${node.id}"]`);
    if (!element) return;
    const box = element.getBoundingClientRect();
    actions.contextMenu(node, box.left, box.bottom, element);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = selected ? panel.rowOf(selected) : -1;
    const mod = event.ctrlKey || event.metaKey || event.altKey;
    // Bound keys (moving, removing) reach their commands through the key bindings.
    if (mod && (event.key === 'ArrowUp' || event.key === 'ArrowDown')) return;
    if (handleNavigationKey(event, index, rows.length, page(), selectRow)) return;
    let handled = true;
    switch (inlineArrowKey(event.key)) {
      case 'ArrowRight':
        if (selected && isContainer(selected)) {
          if (!panel.expanded.has(selected.id)) actions.shown(panel.expand(selected));
          else if (selected.children[0]) selectRow(index + 1);
        }
        break;
      case 'ArrowLeft':
        if (selected && selected.kind !== 'root' && panel.expanded.has(selected.id)) panel.collapse(selected);
        else if (selected?.parent) selectRow(panel.rowOf(selected.parent));
        break;
      case 'Enter':
        if (selected) activate(selected);
        break;
      case 'F2':
        if (selected && selected.kind !== 'root') actions.run('project.rename', selected);
        break;
      case 'ContextMenu':
        if (selected) openMenuBelow(selected);
        break;
      case 'F10':
        if (event.shiftKey && selected) openMenuBelow(selected);
        else handled = false;
        break;
      default: {
        const found =
          !mod && event.key.length === 1 && rows.length > 0
            ? typeAhead(event.key, rows.length, (i) => rows[i]!.node.name, index, actions.locale())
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

  const positionOver = (event: DragEvent, node: ProjectNode): DropPosition => {
    const box = event.currentTarget.getBoundingClientRect();
    return dropPositionAt(node, box.height > 0 ? (event.clientY - box.top) / box.height : 0.5);
  };
  const onDragOver = (event: DragEvent, node: ProjectNode) => {
    const source = dragging.current;
    if (!source || !event.dataTransfer.types.includes(NODE_MIME)) return;
    const position = positionOver(event, node);
    if (!dropTarget(source, node, position)) {
      if (drop) setDrop(null);
      return;
    }
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    if (drop?.id !== node.id || drop.position !== position) setDrop({ id: node.id, position });
  };
  const onDrop = (event: DragEvent, node: ProjectNode) => {
    const source = draggedNode(panel, event.dataTransfer.getData(NODE_MIME));
    setDrop(null);
    dragging.current = null;
    if (!source) return;
    event.preventDefault();
    panel.drop(source, node, positionOver(event, node));
  };

  const onContextMenu = (event: MouseEvent, node: ProjectNode) => {
    event.preventDefault();
    event.stopPropagation();
    panel.select(node);
    actions.contextMenu(node, event.clientX, event.clientY, event.currentTarget);
  };

  const items = [];
  for (let i = first; i < last; i++) {
    const { node, depth } = rows[i]!;
    const classes = ['vl-proj-row', `kind-${node.kind}`];
    if (node === selected) classes.push('selected');
    if (panel.missing.has(node.id)) classes.push('missing');
    if (drop?.id === node.id) classes.push(`drop-${drop.position}`);
    const open = panel.expanded.has(node.id);
    const tooltip =
      node.kind === 'file'
        ? panel.missing.has(node.id)
          ? actions.t('tree.notFound', { path: node.path })
          : node.path
        : node.kind === 'root'
          ? (panel.file ?? undefined)
          : undefined;
    items.push(
      <div
        key={node.id}
        className={classes.join(' ')}
        role="treeitem"
        aria-level={depth + 1}
        aria-selected={node === selected}
        aria-expanded={isContainer(node) ? open : undefined}
        data-id={node.id}
        data-name={node.kind === 'root' ? panel.displayName() : node.name}
        title={tooltip}
        draggable={node.kind !== 'root'}
        style={{ top: i * ROW_HEIGHT, height: ROW_HEIGHT, paddingInlineStart: 4 + 14 * depth }}
        onMouseDown={(event) => {
          if (event.button === 0 || event.button === 2) panel.select(node);
        }}
        onDoubleClick={() => activate(node)}
        onContextMenu={(event) => onContextMenu(event, node)}
        onDragStart={(event) => {
          dragging.current = node;
          event.dataTransfer.setData(NODE_MIME, `${panel.number}:${node.id}`);
          event.dataTransfer.effectAllowed = 'move';
        }}
        onDragEnd={() => {
          dragging.current = null;
          setDrop(null);
        }}
        onDragOver={(event) => onDragOver(event, node)}
        onDragLeave={() => drop?.id === node.id && setDrop(null)}
        onDrop={(event) => onDrop(event, node)}
      >
        <span
          className={`vl-proj-twisty vl-mirror-rtl${isContainer(node) && node.children.length > 0 ? (open ? ' open' : ' closed') : ''}`}
          onMouseDown={(event) => {
            if (!isContainer(node) || event.button !== 0) return;
            event.stopPropagation();
            toggle(node);
          }}
        />
        <span className={`vl-proj-icon icon-${node.kind}`} aria-hidden="true" />
        <span className="vl-proj-name">{node.kind === 'root' ? panel.displayName() : node.name}</span>
        {node.kind === 'root' && panel.dirty ? (
          <span className="vl-proj-dirty" title={actions.t('tree.unsaved')}>
            *
          </span>
        ) : null}
      </div>,
    );
  }

  return (
    <div
      ref={boxRef}
      className="vl-proj-tree"
      role="tree"
      tabIndex={0}
      onKeyDown={onKeyDown}
      onFocus={() => {
        actions.focusChanged(true);
        if (!panel.selected()) panel.select(panel.root);
      }}
      onBlur={() => actions.focusChanged(false)}
      onScroll={(event) => {
        onScroll(event);
        panel.firstRow = Math.floor(event.currentTarget.scrollTop / ROW_HEIGHT);
      }}
    >
      <div className="vl-proj-rows" style={{ height: rows.length * ROW_HEIGHT }}>
        {items}
      </div>
    </div>
  );
}
