// The floating, non-modal Find dialog with its Find, Replace and Mark tabs and extra tabs.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
} from 'react';
import type { App } from '../../services/app';
import { keepFocusInside } from '../../services/ui/react/focus';
import { useEventCount, useObservable } from '../../services/ui/react/hooks';
import type { SearchForm } from '../../base/search/query';
import { BUILT_IN_TABS, SETTINGS, type SearchService } from '../../services/search/service';
import { HistoryCombo, SearchModeGroup } from '../../services/search/SearchFormControls';

const WIDTH = 580;
const DEFAULT_RIGHT = 32;
const DEFAULT_TOP = 96;
const MIN_VISIBLE_TOP = 48;

export function clampDialogPos(
  pos: { x: number; y: number },
  width: number,
  win: { width: number; height: number },
): { x: number; y: number } {
  return {
    x: Math.max(0, Math.min(pos.x, win.width - width)),
    y: Math.max(0, Math.min(pos.y, win.height - MIN_VISIBLE_TOP)),
  };
}

function savedPos(app: App, width: number): { x: number; y: number } {
  const v = app.settings.get(SETTINGS.dialogPos) as { x?: unknown; y?: unknown } | null;
  const win = { width: window.innerWidth, height: window.innerHeight };
  const pos =
    v && typeof v.x === 'number' && typeof v.y === 'number'
      ? { x: v.x, y: v.y }
      : { x: win.width - width - DEFAULT_RIGHT, y: DEFAULT_TOP };
  return clampDialogPos(pos, width, win);
}

export function FindDialog({ app, service }: { app: App; service: SearchService }) {
  const t = (key: string, args?: Record<string, unknown>) => app.t(`search:${key}`, args);
  const form = useObservable(service.form);
  const { tab } = useObservable(service.dialog);
  const status = useObservable(service.status);
  const extraTabs = useObservable(service.extraTabs);
  const focusRequest = useObservable(service.focusRequest);
  useEventCount(app.settings.onDidChange);
  const width = Math.min(WIDTH, window.innerWidth - 8);
  const [pos, setPos] = useState(() => savedPos(app, width));
  const [hasSelection, setHasSelection] = useState(() => !(app.docs.active()?.state.selection.main.empty ?? true));
  const boxRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const input = boxRef.current?.querySelector<HTMLInputElement>('#vl-find-what');
    input?.focus();
    input?.select();
  }, [focusRequest, tab]);

  useLayoutEffect(() => (boxRef.current ? keepFocusInside(boxRef.current, false) : undefined), []);

  useEffect(() => {
    const onResize = () =>
      setPos((p) =>
        clampDialogPos(p, Math.min(WIDTH, window.innerWidth - 8), {
          width: window.innerWidth,
          height: window.innerHeight,
        }),
      );
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  // Follows whether the active document has a selection; In selection goes off with it.
  useEffect(() => {
    const check = () => {
      const doc = app.docs.active();
      const has = !!doc && !doc.paged && doc.state.selection.ranges.some((r) => !r.empty);
      setHasSelection(has);
      if (!has && service.form.get().inSelection) service.setForm({ inSelection: false });
    };
    const a = app.docs.onDidChangeContent(check);
    const b = app.docs.onDidChangeActive(check);
    const c = app.docs.state.subscribe(check);
    const timer = setInterval(check, 250);
    return () => {
      a.dispose();
      b.dispose();
      c();
      clearInterval(timer);
    };
  }, [app, service]);

  const set = (changes: Partial<SearchForm>) => service.setForm(changes);
  const run = (action: string, extra: Partial<SearchForm> = {}) => {
    const query = { ...service.form.get(), ...extra, inSelection: hasSelection && service.form.get().inSelection };
    void app.commands.execute('search.execute', { action, query }, 'api');
  };
  const replaceAllInAll = async () => {
    if (app.settings.get(SETTINGS.confirmReplaceAllInAll) !== false) {
      const answer = await app.dialogs.message({
        title: t('dialog.confirmReplaceAllTitle'),
        message: t('dialog.confirmReplaceAll', { text: form.search }),
        detail: t('dialog.confirmReplaceAllDetail'),
        buttons: [
          { id: 'replace', label: t('dialog.replaceAllButton'), primary: true },
          { id: 'cancel', label: app.t('common:actions.cancel') },
        ],
        cancelId: 'cancel',
      });
      if (answer !== 'replace') return;
    }
    run('replaceAllInAll');
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      service.close();
      return;
    }
    if (e.key !== 'Enter' || e.altKey || e.ctrlKey || e.metaKey) return;
    if ((e.target as HTMLElement).tagName === 'BUTTON') return;
    e.preventDefault();
    const extra = service.extraTab(tab);
    if (extra) return extra.onEnter?.();
    if (tab === 'mark') return run('markAll');
    run('findNext', e.shiftKey ? { backward: !service.form.get().backward } : {});
  };

  const startDrag = (e: PointerEvent) => {
    if ((e.target as HTMLElement).closest('button')) return;
    e.preventDefault();
    const start = { x: e.clientX, y: e.clientY, pos };
    let last = pos;
    const move = (ev: globalThis.PointerEvent) => {
      last = clampDialogPos({ x: start.pos.x + ev.clientX - start.x, y: start.pos.y + ev.clientY - start.y }, width, {
        width: window.innerWidth,
        height: window.innerHeight,
      });
      setPos(last);
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      app.settings.set(SETTINGS.dialogPos, last);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  const extra = service.extraTab(tab);
  const regex = form.mode === 'regex';
  const check = (option: keyof SearchForm, label: string, disabled = false) => (
    <label className={`vl-find-check${disabled ? ' disabled' : ''}`} data-option={option}>
      <input
        type="checkbox"
        checked={form[option] as boolean}
        disabled={disabled}
        onChange={(e) => set({ [option]: e.target.checked })}
      />{' '}
      {t(`dialog.${label}`)}
    </label>
  );
  const button = (action: string, label: string, onClick: () => void, primary = false): ReactNode => (
    <button
      key={action}
      type="button"
      className={`vl-button${primary ? ' primary' : ''}`}
      data-action={action}
      onClick={onClick}
    >
      {t(`dialog.${label}`)}
    </button>
  );
  const buttons: ReactNode[] =
    tab === 'find'
      ? [
          button('findNext', 'findNext', () => run('findNext'), true),
          button('count', 'count', () => run('count')),
          button('findAllInCurrent', 'findAllCurrent', () => run('findAllInCurrent')),
          button('findAllInAll', 'findAllOpened', () => run('findAllInAll')),
        ]
      : tab === 'replace'
        ? [
            button('findNext', 'findNext', () => run('findNext'), true),
            button('replace', 'replace', () => run('replace')),
            button('replaceAll', 'replaceAll', () => run('replaceAll')),
            button('replaceAllInAll', 'replaceAllOpened', () => void replaceAllInAll()),
          ]
        : tab === 'mark'
          ? [
              button('markAll', 'markAll', () => run('markAll'), true),
              button('clearMarks', 'clearMarks', () => void app.commands.execute('search.clearMarks')),
              button('copyMarked', 'copyMarked', () => void app.commands.execute('search.copyMarked')),
            ]
          : [];

  return (
    <div
      ref={boxRef}
      className="vl-find-dialog"
      role="dialog"
      aria-modal="false"
      tabIndex={-1}
      data-tab={tab}
      // Never taller than the room below its top: the body scrolls instead.
      style={{ left: pos.x, top: pos.y, width, maxHeight: `calc(100vh - ${pos.y}px)` }}
      onKeyDown={onKeyDown}
    >
      <div className="vl-find-titlebar" title={t('dialog.drag')} onPointerDown={startDrag}>
        <div className="vl-find-tabs" role="tablist">
          {[...BUILT_IN_TABS.map((id) => ({ id, title: `search:dialog.tabs.${id}` })), ...extraTabs].map((entry) => (
            <button
              key={entry.id}
              type="button"
              role="tab"
              aria-selected={tab === entry.id}
              className={`vl-find-tab${tab === entry.id ? ' active' : ''}`}
              data-tab={entry.id}
              onClick={() => service.setTab(entry.id)}
            >
              {app.t(entry.title)}
            </button>
          ))}
        </div>
        <button type="button" className="vl-find-x" aria-label={t('dialog.close')} onClick={() => service.close()}>
          ×
        </button>
      </div>
      <div className="vl-find-body">
        {extra ? (
          extra.render()
        ) : (
          <div className="vl-find-main">
            <div className="vl-find-fields">
              <HistoryCombo
                id="vl-find-what"
                label={t('dialog.findWhat')}
                value={form.search}
                history={service.history(SETTINGS.history)}
                onChange={(search) => set({ search })}
                t={t}
              />
              {tab === 'replace' && (
                <HistoryCombo
                  id="vl-replace-with"
                  label={t('dialog.replaceWith')}
                  value={form.replace}
                  history={service.history(SETTINGS.replaceHistory)}
                  onChange={(replace) => set({ replace })}
                  t={t}
                />
              )}
              <div className="vl-find-options">
                {tab === 'mark' ? (
                  <>
                    {check('bookmarkLine', 'bookmarkLine')}
                    {check('purge', 'purge')}
                  </>
                ) : (
                  check('backward', 'backward')
                )}
                {check('wholeWord', 'wholeWord', regex)}
                {check('matchCase', 'matchCase')}
                {tab !== 'mark' && check('wrapAround', 'wrapAround')}
                {check('inSelection', 'inSelection', !hasSelection)}
              </div>
              <SearchModeGroup name="vl-find-mode" form={form} set={set} t={t} />
            </div>
            <div className="vl-find-buttons">
              {buttons}
              <button type="button" className="vl-button" data-action="close" onClick={() => service.close()}>
                {t('dialog.close')}
              </button>
            </div>
          </div>
        )}
        <div className="vl-find-status" role="status" data-kind={status?.kind ?? ''}>
          {status?.text ?? ''}
        </div>
      </div>
    </div>
  );
}
