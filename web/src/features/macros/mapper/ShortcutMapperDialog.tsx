// The Shortcut Mapper: every command's, macro's and listed entry's keys, changed in place.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { keyLabelFor } from '../../../services/keybindings/keys';
import type { DialogClose } from '../../../services/ui/dialogs';
import { DialogFrame } from '../../../services/ui/react/DialogFrame';
import { useWorkbench } from '../../../services/ui/react/context';
import type { MapperActions } from './actions';
import { filterRows, MAPPER_TABS, type MapperRow, type MapperTabId } from './model';

const PAGE = 10;
const EMPTY_TEXT: Partial<Record<MapperTabId, string>> = {
  macros: 'macros:mapper.emptyMacros',
  run: 'macros:mapper.emptyRun',
  plugins: 'macros:mapper.emptyPlugins',
};

/** A counter that moves whenever the rows may have changed. */
function useVersion(actions: MapperActions): number {
  const version = useRef(0);
  const subscribe = useMemo(
    () => (listener: () => void) => {
      const watch = actions.watch();
      const change = actions.onDidChange(() => {
        version.current++;
        listener();
      });
      return () => {
        change.dispose();
        watch.dispose();
      };
    },
    [actions],
  );
  return useSyncExternalStore(subscribe, () => version.current);
}

export function ShortcutMapperDialog({
  actions,
  initialTab,
  close,
}: {
  actions: MapperActions;
  initialTab: MapperTabId;
  close: DialogClose<void>;
}) {
  const { t } = useWorkbench();
  const [tab, setTab] = useState<MapperTabId>(initialTab);
  const [query, setQuery] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const version = useVersion(actions);
  const listRef = useRef<HTMLDivElement>(null);

  const all = useMemo(() => actions.rows(tab), [actions, tab, version]);
  const rows = useMemo(() => filterRows(all, query, actions.locale), [all, query, actions.locale]);
  const index = rows.findIndex((r) => r.id === selectedId);
  const selected: MapperRow | null = index >= 0 ? rows[index] : null;

  useEffect(() => {
    listRef.current?.querySelector('[aria-selected="true"]')?.scrollIntoView({ block: 'nearest' });
  }, [selectedId]);

  const run = (action: (row: MapperRow) => Promise<void>) => {
    if (!selected || busy) return;
    setBusy(true);
    void action(selected).finally(() => {
      setBusy(false);
      listRef.current?.focus();
    });
  };
  const canClear = !!selected && selected.keys.length > 0;
  const canRename = selected?.target.kind === 'entry' && selected.target.tab.rename !== undefined;
  const canDelete = selected?.target.kind === 'entry';
  const canReset = selected?.target.kind === 'command' && selected.changed;

  const onListKey = (event: KeyboardEvent) => {
    const moves: Record<string, (at: number) => number> = {
      ArrowDown: (at) => at + 1,
      ArrowUp: (at) => at - 1,
      PageDown: (at) => at + PAGE,
      PageUp: (at) => at - PAGE,
      Home: () => 0,
      End: () => rows.length - 1,
    };
    const move = moves[event.key];
    if (move) {
      event.preventDefault();
      if (rows.length) setSelectedId(rows[Math.max(0, Math.min(rows.length - 1, move(index)))].id);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      run(actions.modify);
    } else if (event.key === 'Delete') {
      event.preventDefault();
      if (canClear) run(actions.clear);
    }
  };

  const empty =
    all.length === 0
      ? t(EMPTY_TEXT[tab] ?? 'macros:mapper.noMatch')
      : rows.length === 0
        ? t('macros:mapper.noMatch')
        : null;
  return (
    <DialogFrame
      title={t('macros:mapper.title')}
      className="vl-shortcut-mapper"
      onClose={() => close()}
      closeOnBackdrop={false}
      footer={
        <>
          <button type="button" className="vl-btn" disabled={!selected || busy} onClick={() => run(actions.modify)}>
            {t('macros:mapper.modify')}
          </button>
          <button type="button" className="vl-btn" disabled={!canClear || busy} onClick={() => run(actions.clear)}>
            {t('macros:mapper.clear')}
          </button>
          <button type="button" className="vl-btn" disabled={!canRename || busy} onClick={() => run(actions.rename)}>
            {t('macros:mapper.rename')}
          </button>
          <button
            type="button"
            className="vl-btn vl-btn-danger"
            disabled={!canDelete || busy}
            onClick={() => run(actions.remove)}
          >
            {t('macros:mapper.delete')}
          </button>
          <button type="button" className="vl-btn" disabled={!canReset || busy} onClick={() => run(actions.reset)}>
            {t('macros:mapper.reset')}
          </button>
          <button type="button" className="vl-btn vl-btn-primary" onClick={() => close()}>
            {t('macros:mapper.close')}
          </button>
        </>
      }
    >
      <div className="vl-mapper-tabs" role="tablist">
        {MAPPER_TABS.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-tab={id}
            aria-selected={id === tab}
            className={`vl-mapper-tab${id === tab ? ' active' : ''}`}
            onClick={() => {
              setTab(id);
              setSelectedId(null);
            }}
          >
            {t(`macros:mapper.tabs.${id}`)}
          </button>
        ))}
      </div>
      <input
        type="search"
        className="vl-mapper-filter vl-prompt-input"
        placeholder={t('macros:mapper.filter')}
        aria-label={t('macros:mapper.filter')}
        value={query}
        autoFocus
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'ArrowDown' || event.key === 'PageDown') {
            onListKey(event);
            listRef.current?.focus();
          }
        }}
      />
      <div ref={listRef} className="vl-mapper-list" role="listbox" tabIndex={0} onKeyDown={onListKey}>
        {empty !== null ? (
          <p className="vl-mapper-empty">{empty}</p>
        ) : (
          rows.map((row) => (
            <div
              key={row.id}
              role="option"
              aria-selected={row.id === selectedId}
              className={`vl-mapper-row${row.id === selectedId ? ' selected' : ''}${row.conflicts.length ? ' conflict' : ''}`}
              data-command={row.command}
              onMouseDown={() => setSelectedId(row.id)}
              onDoubleClick={() => run(actions.modify)}
            >
              <span className="vl-mapper-name">
                {row.name}
                {row.changed && (
                  <span className="vl-mapper-changed" aria-hidden="true">
                    {' '}
                    *
                  </span>
                )}
              </span>
              <span className="vl-mapper-keys">{row.keys.map((k) => keyLabelFor(k, actions.os)).join(', ')}</span>
              <span className="vl-mapper-category">{row.category}</span>
              {row.conflicts.length > 0 && (
                <span className="vl-mapper-conflict">
                  {t('macros:mapper.conflictWith', { names: row.conflicts.join(', ') })}
                </span>
              )}
            </div>
          ))
        )}
      </div>
      <p className="vl-mapper-status">
        {selected ? `${selected.name} — ${selected.command}` : t('macros:mapper.hint')}
      </p>
    </DialogFrame>
  );
}
