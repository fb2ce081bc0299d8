// The Function List panel: a filter, a toolbar, and the symbol tree drawn virtually.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { App } from '../../services/app';
import { matchSegments } from '../../services/quickopen/fuzzy';
import { useObservable } from '../../services/ui/react/hooks';
import {
  handleNavigationKey,
  TREE_ROW_HEIGHT,
  useTypeAhead,
  useVirtualRows,
} from '../../services/ui/react/virtual-tree';
import { buildRows, type Row } from './rows';
import type { FunctionListService } from './service';
import { iconGroup } from './symbols';
import { SORT_SETTING } from './ids';
import { inlineArrowKey } from '../../services/ui/direction';
import { featureEvents } from '../../services/contributions/registry';

export const ROW_HEIGHT = TREE_ROW_HEIGHT;
const TOOLS = ['functionList.toggleSort', 'functionList.collapseAll', 'functionList.expandAll', 'functionList.reload'];

function useSetting<V>(app: App, key: string): V {
  const [value, setValue] = useState(() => app.settings.get<V>(key));
  useEffect(() => {
    const d = featureEvents(app, 'functionlist').on('configurationChanged', () => setValue(app.settings.get<V>(key)));
    return () => d.dispose();
  }, [app, key]);
  return value;
}

function useContextVersion(app: App): number {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const d = app.context.onDidChange(() => setVersion((n) => n + 1));
    return () => d.dispose();
  }, [app]);
  return version;
}

export function FunctionListPanel({ app, service }: { app: App; service: FunctionListService }) {
  const t = (key: string, options?: Record<string, unknown>) => app.t(`funclist:${key}`, options);
  const model = useObservable(service.model);
  const filter = useObservable(service.filter);
  const selectedId = useObservable(service.selected);
  useObservable(service.collapsedVersion);
  useContextVersion(app);
  const sort = useSetting<'name' | 'document'>(app, SORT_SETTING);
  const collator = useMemo(
    () => new Intl.Collator(app.i18n.locale, { sensitivity: 'base', numeric: true }),
    [app.i18n.locale],
  );
  const rows = useMemo(
    () => buildRows(model.symbols, { collapsed: service.collapsedSet(), sort, filter, collator }),
    // The collapsed set changes with its version counter.
    [model.symbols, sort, filter, collator, service, service.collapsedVersion.get()],
  );
  const filterRef = useRef<HTMLInputElement>(null);
  const virtual = useVirtualRows(rows.length);
  const treeRef = virtual.boxRef;
  const typeAhead = useTypeAhead();
  const composing = useRef(false);

  useEffect(() => {
    const focus = () => {
      filterRef.current?.focus();
      filterRef.current?.select();
    };
    focusFilterHooks.add(focus);
    return () => void focusFilterHooks.delete(focus);
  }, []);

  const currentId = useMemo(() => {
    const listed = new Set(rows.map((r) => r.id));
    for (let i = model.currentPath.length - 1; i >= 0; i--)
      if (listed.has(model.currentPath[i])) return model.currentPath[i];
    return null;
  }, [rows, model.currentPath]);

  const scrollToRow = virtual.scrollToRow;

  useEffect(() => {
    if (currentId)
      scrollToRow(
        rows.findIndex((r) => r.id === currentId),
        true,
      );
    // Only a new current row scrolls.
  }, [currentId]);

  const selectedIndex = rows.findIndex((r) => r.id === selectedId);
  const selectRow = (index: number) => {
    const row = rows[Math.max(0, Math.min(rows.length - 1, index))];
    if (!row) return;
    service.selected.set(row.id);
    scrollToRow(rows.indexOf(row));
  };

  const typeAheadKey = (key: string): boolean => {
    const index = typeAhead(key, rows.length, (i) => rows[i]!.node.name, selectedIndex, app.i18n.locale);
    if (index === false) return false;
    if (index !== null) selectRow(index);
    return true;
  };

  const onTreeKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (composing.current || event.nativeEvent.isComposing || event.ctrlKey || event.metaKey || event.altKey) return;
    const index = selectedIndex;
    if (handleNavigationKey(event, index, rows.length, virtual.page(), selectRow)) return;
    const row = rows[index];
    let handled = true;
    switch (inlineArrowKey(event.key)) {
      case 'ArrowRight':
        if (row?.hasChildren && !row.open) service.toggleCollapsed(row.id);
        else if (row?.hasChildren) selectRow(index + 1);
        break;
      case 'ArrowLeft':
        if (row?.hasChildren && row.open && !filter.trim()) service.toggleCollapsed(row.id);
        else if (row && row.parent >= 0) selectRow(row.parent);
        break;
      case 'Enter':
        if (row) service.reveal(row.node, true);
        break;
      case 'Escape':
        app.docs.activeView()?.focus();
        break;
      case ' ':
        if (!typeAheadKey(' ') && row) service.reveal(row.node, false);
        break;
      default:
        handled = event.key.length === 1 && rows.length > 0 && typeAheadKey(event.key);
    }
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  const onFilterKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.nativeEvent.isComposing) return;
    const first = rows.findIndex((r) => !r.context);
    if (event.key === 'ArrowDown' && first >= 0) {
      selectRow(first);
      treeRef.current?.focus();
    } else if (event.key === 'Enter' && first >= 0) {
      service.reveal(rows[first].node, true);
    } else if (event.key === 'Escape') {
      if (filter !== '') service.filter.set('');
      else app.docs.activeView()?.focus();
    } else return;
    event.preventDefault();
    event.stopPropagation();
  };

  const toolTitle = (id: string) => {
    const command = app.commands.get(id);
    const title = command ? app.i18n.label(command.title).replace(/…$/, '') : id;
    const key = app.keybindings.labelFor(id);
    return key ? `${title} (${key})` : title;
  };

  const status = model.status;
  let empty: string | null = null;
  if (status === 'noDocument') empty = t('state.noDocument');
  else if (status === 'paged') empty = t('state.paged');
  else if (status === 'unsupported') empty = t('state.unsupported', { language: model.languageName });
  else if (status === 'loading') empty = t('state.loading');
  else if (status === 'error') empty = t(model.error === 'timeout' ? 'state.timeout' : 'state.failed');
  else if (model.symbols.length === 0) empty = t('state.empty');
  else if (rows.length === 0) empty = t('state.noMatch');
  const note =
    status !== 'ready'
      ? null
      : model.partial
        ? t('note.partial')
        : model.truncated
          ? t('note.truncated', { count: 20000 })
          : model.engine === 'user' && model.parserName
            ? t('note.parser', { name: model.parserName })
            : null;

  const { first, last } = virtual;
  const items = [];
  for (let i = first; i < last; i++) items.push(renderRow(rows[i], i));

  function renderRow(row: Row, index: number) {
    const classes = ['vl-fl-row'];
    if (row.id === selectedId) classes.push('selected');
    if (row.id === currentId) classes.push('current');
    if (row.context) classes.push('context');
    const twisty = ['vl-fl-twisty', 'vl-mirror-rtl', row.hasChildren ? (row.open ? 'open' : '') : 'leaf']
      .filter(Boolean)
      .join(' ');
    const { node } = row;
    return (
      <div
        key={row.id}
        id={`vl-fl-row-${index}`}
        className={classes.join(' ')}
        role="treeitem"
        aria-level={row.depth + 1}
        aria-selected={row.id === selectedId}
        aria-expanded={row.hasChildren ? row.open : undefined}
        data-id={row.id}
        data-kind={node.kind}
        data-name={node.name}
        title={node.detail ? `${node.name} — ${node.detail}` : node.name}
        style={{
          position: 'absolute',
          top: index * ROW_HEIGHT,
          height: ROW_HEIGHT,
          insetInlineStart: 0,
          insetInlineEnd: 0,
          paddingInlineStart: 4 + 14 * row.depth,
        }}
        onMouseDown={(event) => event.preventDefault()}
        onClick={() => service.reveal(node, true)}
      >
        <span
          className={twisty}
          onClick={(event) => {
            event.stopPropagation();
            if (row.hasChildren && !filter.trim()) service.toggleCollapsed(row.id);
          }}
        />
        <span className={`vl-fl-icon vl-fl-icon-${iconGroup(node.kind)}`} aria-hidden="true" />
        <span className="vl-fl-name">
          {matchSegments(node.name, row.matches).map((seg, k) =>
            seg.match ? (
              <mark key={k} className="vl-fl-match">
                {seg.text}
              </mark>
            ) : (
              <span key={k}>{seg.text}</span>
            ),
          )}
        </span>
        {node.detail ? <span className="vl-fl-detail">{node.detail}</span> : null}
      </div>
    );
  }

  return (
    <div className="vl-fl" data-status={status} data-engine={model.engine ?? ''}>
      <div className="vl-fl-toolbar">
        <div className="vl-fl-filter">
          <span className="vl-fl-filter-icon" aria-hidden="true" />
          <input
            ref={filterRef}
            className="vl-fl-filter-input"
            placeholder={t('filter.placeholder')}
            spellCheck={false}
            autoComplete="off"
            value={filter}
            onChange={(event) => service.filter.set(event.target.value)}
            onKeyDown={onFilterKey}
          />
          {filter !== '' ? (
            <button
              type="button"
              className="vl-fl-filter-clear"
              title={t('filter.clear')}
              onClick={() => service.filter.set('')}
            />
          ) : null}
        </div>
        {TOOLS.map((id) => (
          <button
            key={id}
            type="button"
            className={`vl-fl-tool${id === 'functionList.toggleSort' && sort === 'name' ? ' pressed' : ''}`}
            data-command={id}
            title={toolTitle(id)}
            disabled={!app.commands.isEnabled(id)}
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => void app.commands.execute(id, undefined, 'toolbar')}
          />
        ))}
      </div>
      {note ? <div className="vl-fl-note">{note}</div> : null}
      {empty ? (
        <div className="vl-fl-empty">{empty}</div>
      ) : (
        <div
          ref={treeRef}
          className="vl-fl-tree"
          tabIndex={0}
          role="tree"
          aria-label={t('tree')}
          onScroll={virtual.onScroll}
          onKeyDown={onTreeKey}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
          onFocus={(event) => {
            if (event.target === event.currentTarget && selectedIndex < 0 && rows.length > 0) {
              const current = rows.findIndex((r) => r.id === currentId);
              selectRow(current >= 0 ? current : 0);
            }
          }}
        >
          <div className="vl-fl-spacer" style={{ position: 'relative', height: rows.length * ROW_HEIGHT }}>
            {items}
          </div>
        </div>
      )}
    </div>
  );
}

/** The mounted panels' filter focusers, for `functionList.focusFilter`. */
export const focusFilterHooks = new Set<() => void>();
