// The Search results panel: result sets with their files and hit rows.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import type { App } from '../../services/app';
import { isolateForUi } from '../../services/ui/direction';
import { useEventCount, useObservable } from '../../services/ui/react/hooks';
import type { Hit } from '../../base/search/hits';
import type { ResultsJumper } from './jump';
import { parseRowId, rowId, type Note, type ResultSet, type ResultsModel } from '../../services/search/results';
import { SETTINGS } from '../../services/search/service';

export const FIRST_FILES = 200;
export const MORE_FILES = 1000;
export const FIRST_HITS = 1000;
export const MORE_HITS = 1000;

function HitText({ hit }: { hit: Hit }) {
  const parts: ReactNode[] = [];
  let at = 0;
  hit.ranges.forEach(([s, e], i) => {
    if (s < at) return;
    if (s > at) parts.push(hit.text.slice(at, s));
    parts.push(
      <mark key={i} className="vl-sr-match">
        {hit.text.slice(s, e)}
      </mark>,
    );
    at = e;
  });
  parts.push(hit.text.slice(at));
  // A line of a document reads left to right, as in the editor, also in a right-to-left window.
  return (
    <bdi className="vl-sr-text" dir="ltr">
      {parts}
    </bdi>
  );
}

/** How many hit rows each file of a set shows: the set's budget handed out in order. */
export function hitBudget(
  set: ResultSet,
  extra: ReadonlyMap<number, number>,
  filesShown: number,
  currentFile: number,
  currentHit: number,
): number[] {
  let left = FIRST_HITS;
  return set.files.slice(0, filesShown).map((f, i) => {
    if (f.collapsed) return 0;
    let n = Math.min(f.hits.length, Math.max(0, left));
    if (i === currentFile) n = Math.max(n, Math.min(f.hits.length, currentHit + 1));
    left -= n;
    return Math.min(f.hits.length, n + (extra.get(i) ?? 0));
  });
}

export function ResultsPanel({ app, results, jumper }: { app: App; results: ResultsModel; jumper: ResultsJumper }) {
  const t = (key: string, args?: Record<string, unknown>) => app.t(`search:${key}`, args);
  const noteText = (note: Note) => ('text' in note ? note.text : app.t(note.key, note.args));
  const sets = useObservable(results.sets);
  const current = useObservable(results.current);
  const selection = useObservable(results.selection);
  useEventCount(app.settings.onDidChange);
  useEventCount(app.docs.onDidClose);
  const [moreFiles, setMoreFiles] = useState(new Map<number, number>());
  const [moreHits, setMoreHits] = useState(new Map<string, number>());
  const rootRef = useRef<HTMLDivElement>(null);
  const wrap = app.settings.get(SETTINGS.resultsWordWrap) === true;

  useEffect(() => {
    if (!current) return;
    rootRef.current?.querySelector(`[data-row="${current}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [current]);

  const listedRows: string[] = [];
  const click = (row: string, e: MouseEvent, activate: () => void) => {
    const { rows, anchor } = results.selection.get();
    if (e.shiftKey && anchor) {
      const a = listedRows.indexOf(anchor);
      const b = listedRows.indexOf(row);
      if (a >= 0 && b >= 0) {
        results.selection.set({ rows: new Set(listedRows.slice(Math.min(a, b), Math.max(a, b) + 1)), anchor });
        return;
      }
    }
    if (e.ctrlKey || e.metaKey) {
      const next = new Set(rows);
      if (next.has(row)) next.delete(row);
      else next.add(row);
      results.selection.set({ rows: next, anchor: row });
      return;
    }
    results.selection.set({ rows: new Set([row]), anchor: row });
    activate();
  };
  const onContextMenu = (row: string, e: MouseEvent) => {
    e.preventDefault();
    if (!results.selection.get().rows.has(row)) results.selection.set({ rows: new Set([row]), anchor: row });
    app.contextMenu.show('search/results', e.clientX, e.clientY);
  };
  const rowClass = (kind: string, row: string) =>
    `vl-sr-row ${kind}${selection.rows.has(row) ? ' selected' : ''}${current === row ? ' current' : ''}`;

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const rows = [...(rootRef.current?.querySelectorAll<HTMLElement>('.vl-sr-row') ?? [])];
    const at = rows.indexOf(document.activeElement as HTMLElement);
    const next = rows[Math.max(0, Math.min(rows.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1)))];
    if (next) {
      e.preventDefault();
      next.focus();
    }
  };

  const renderSet = (set: ResultSet) => {
    const header = rowId(set.id);
    listedRows.push(header);
    const hits = t('results.hits', { count: set.matches });
    const files = t('results.files', { count: set.files.length });
    const title =
      set.title ??
      (set.searched !== undefined
        ? t('results.headerSearched', { text: isolateForUi(set.search), hits, files, searched: set.searched })
        : t('results.header', { text: isolateForUi(set.search), hits, files }));
    const filesShown = Math.min(set.files.length, FIRST_FILES + (moreFiles.get(set.id) ?? 0));
    const cur = current ? parseRowId(current) : null;
    const extraHits = new Map<number, number>();
    set.files.forEach((_, i) => extraHits.set(i, moreHits.get(`${set.id}:${i}`) ?? 0));
    const budget = hitBudget(
      set,
      extraHits,
      filesShown,
      cur?.set === set.id ? cur.file : -1,
      cur?.set === set.id ? cur.hit : -1,
    );
    const listedHits = set.truncated ? set.files.reduce((n, f) => n + f.hits.length, 0) : 0;
    return (
      <div key={set.id} className="vl-sr-set" data-set={set.id} data-running={set.running ? 'true' : undefined}>
        <div
          className={rowClass('vl-sr-header', header)}
          data-row={header}
          tabIndex={-1}
          onClick={(e) => click(header, e, () => results.update(set.id, { collapsed: !set.collapsed }))}
          onContextMenu={(e) => onContextMenu(header, e)}
        >
          <span className="vl-sr-twisty vl-mirror-rtl">{set.collapsed ? '▸' : '▾'}</span> {title}
        </div>
        {set.running && (
          <div className="vl-sr-progress">
            <span className="vl-sr-spinner" />
            <span className="vl-sr-progress-text">
              {t('results.progress', { count: set.progress?.searched ?? 0, folder: set.progress?.current ?? '' })}
            </span>
            <button type="button" className="vl-sr-stop" onClick={() => results.stop(set.id)}>
              {t('results.stop')}
            </button>
          </div>
        )}
        {!set.collapsed && (
          <>
            {set.stopped && <div className="vl-sr-note">{t('results.stopped')}</div>}
            {set.note && <div className="vl-sr-note">{noteText(set.note)}</div>}
            {set.notes?.map((n, i) => (
              <div key={`n${i}`} className="vl-sr-note">
                {n}
              </div>
            ))}
            {set.truncated && <div className="vl-sr-note">{t('results.truncated', { count: listedHits })}</div>}
            {!!set.unlistedFiles && (
              <div className="vl-sr-note">{t('results.unlistedFiles', { count: set.unlistedFiles })}</div>
            )}
            {set.files.slice(0, filesShown).map((file, fi) => {
              const fileRow = rowId(set.id, fi);
              listedRows.push(fileRow);
              const open = file.docId ? app.docs.get(file.docId) : undefined;
              const name = open ? (open.path ?? app.docs.title(open)) : file.title;
              const disabled = !file.docId && !file.path;
              const shown = budget[fi] ?? 0;
              return (
                <div key={fi} className="vl-sr-file-group">
                  <div
                    className={rowClass('vl-sr-file', fileRow)}
                    data-row={fileRow}
                    tabIndex={-1}
                    onClick={(e) =>
                      click(fileRow, e, () =>
                        results.update(set.id, (s) => ({
                          files: s.files.map((f, i) => (i === fi ? { ...f, collapsed: !f.collapsed } : f)),
                        })),
                      )
                    }
                    onContextMenu={(e) => onContextMenu(fileRow, e)}
                  >
                    <span className="vl-sr-twisty vl-mirror-rtl">{file.collapsed ? '▸' : '▾'}</span>{' '}
                    {t('results.file', { name: isolateForUi(name), hits: t('results.hits', { count: file.matches }) })}
                    {file.note ? (
                      <span className="vl-sr-file-note"> {noteText(file.note)}</span>
                    ) : !open && set.searched === undefined ? (
                      <span className="vl-sr-closed"> {t('results.closed')}</span>
                    ) : null}
                  </div>
                  {file.hits.slice(0, shown).map((hit, hi) => {
                    const row = rowId(set.id, fi, hi);
                    listedRows.push(row);
                    return (
                      <div
                        key={hi}
                        className={rowClass('vl-sr-hit', row)}
                        data-row={row}
                        data-line={hit.line}
                        aria-disabled={disabled || undefined}
                        tabIndex={-1}
                        onClick={(e) => click(row, e, () => void (disabled ? undefined : jumper.jump(set.id, fi, hi)))}
                        onContextMenu={(e) => onContextMenu(row, e)}
                      >
                        <span className="vl-sr-line">{t('results.line', { line: hit.line })}</span>{' '}
                        <HitText hit={hit} />
                      </div>
                    );
                  })}
                  {!file.collapsed && shown < file.hits.length && (
                    <button
                      type="button"
                      className="vl-sr-more"
                      onClick={() =>
                        setMoreHits((m) =>
                          new Map(m).set(`${set.id}:${fi}`, (m.get(`${set.id}:${fi}`) ?? 0) + MORE_HITS),
                        )
                      }
                    >
                      {t('results.more', { count: Math.min(MORE_HITS, file.hits.length - shown) })}
                    </button>
                  )}
                </div>
              );
            })}
            {filesShown < set.files.length && (
              <button
                type="button"
                className="vl-sr-more-files"
                onClick={() => setMoreFiles((m) => new Map(m).set(set.id, (m.get(set.id) ?? 0) + MORE_FILES))}
              >
                {t('results.moreFiles', { count: Math.min(MORE_FILES, set.files.length - filesShown) })}
              </button>
            )}
          </>
        )}
      </div>
    );
  };

  return (
    <div ref={rootRef} className={`vl-search-results${wrap ? ' wrap' : ''}`} onKeyDown={onKeyDown}>
      <div className="vl-sr-toolbar">
        <button
          type="button"
          className="vl-sr-clear"
          title={t('results.clear')}
          aria-label={t('results.clear')}
          onClick={() => results.clear()}
          disabled={sets.length === 0}
        >
          {t('results.clear')}
        </button>
      </div>
      {sets.length === 0 ? <div className="vl-sr-empty">{t('results.empty')}</div> : sets.map(renderSet)}
    </div>
  );
}
