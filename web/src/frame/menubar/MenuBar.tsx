// The in-window menu bar: one title per top menu, its list while open, mnemonics in keyboard mode.
// Titles that do not fit the window move into a "more" title at the end.
import { ChevronsRight } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { TOP_MENUS, type ResolvedMenuEntry } from '../../services/ui/menus';
import { useObservable } from '../../services/ui/react/hooks';
import { useFrameApp } from '../app-context';
import type { FrameApp } from '../deps';
import { frameServices, runFromFrame } from '../frame-services';
import { menuContext, menuLabel } from './menu-context';
import { menuListKey, type ListResult } from './menu-keys';
import { inlineArrowKey } from '../../services/ui/direction';
import { MenuList, MnemonicLabel, type MenuListHandle } from './MenuList';
import { barMnemonics, eventMnemonicKey } from './mnemonics';
import { listenWhileMenuOpen } from '../popup-dismiss';
import { useOverflow } from '../overflow';

/** The id the menu bar's state uses for the list of the titles that do not fit. */
export const MORE_MENU = 'more';
const MORE_WIDTH = 32;

export function topMenuMnemonics(app: FrameApp) {
  const labels = TOP_MENUS.map((menu) => menuLabel(app, menu.label));
  const mnemonics = barMnemonics(labels);
  return TOP_MENUS.map((menu, i) => ({ id: menu.id, ...mnemonics[i]! }));
}

export function MenuBar() {
  const app = useFrameApp();
  const { menuBar } = frameServices(app);
  const state = useObservable(menuBar.state);
  const barRef = useRef<HTMLDivElement>(null);
  const listHandle = useRef<MenuListHandle | null>(null);
  const register = useCallback((handle: MenuListHandle | null) => {
    listHandle.current = handle;
  }, []);
  const pointerAtOpen = useRef<{ x: number; y: number } | null>(null);
  const titles = topMenuMnemonics(app);
  const fit = useOverflow(barRef, titles.map((t) => t.text).join('\n'), MORE_WIDTH);
  const shown = titles.slice(0, fit);
  const overflow = titles.slice(fit);
  const ids = [...shown.map((t) => t.id), ...(overflow.length > 0 ? [MORE_MENU] : [])];
  const moreOpen = state.open === MORE_MENU || overflow.some((t) => t.id === state.open);

  const items: ResolvedMenuEntry[] = useMemo(
    () => {
      if (!state.open) return [];
      if (state.open !== MORE_MENU) return app.menus.resolve(state.open, menuContext(app));
      return overflow.map((t) => ({
        type: 'submenu' as const,
        id: t.id,
        label: t.text,
        items: app.menus.resolve(t.id, menuContext(app)),
      }));
    },
    // A new keyboard open (seq) resolves again too.
    [state.open, state.seq, fit],
  );

  const openNeighbour = (direction: 1 | -1) => {
    if (!state.open) return;
    const at = ids.indexOf(moreOpen ? MORE_MENU : state.open);
    const next = ids[(at + direction + ids.length) % ids.length]!;
    menuBar.openWithKeyboard(next, { first: true, reveal: false });
  };
  const onListResult = (result: ListResult) => {
    if (result === 'next') openNeighbour(1);
    else if (result === 'previous') openNeighbour(-1);
    else menuBar.close();
  };

  // While a menu is open: keys, presses outside and focus loss.
  useEffect(() => {
    if (!state.open) return;
    pointerAtOpen.current = menuBar.pointer;
    const keydown = (event: KeyboardEvent) => {
      if (event.isComposing) return;
      if (['Control', 'Shift', 'Alt', 'Meta', 'AltGraph', 'CapsLock'].includes(event.key)) return;
      if (event.ctrlKey || event.metaKey) {
        menuBar.close();
        return;
      }
      if (event.altKey) {
        event.preventDefault();
        event.stopPropagation();
        const key = eventMnemonicKey(event);
        const hit = titles.find((t) => t.key !== null && t.key === key);
        if (hit) menuBar.openWithKeyboard(hit.id, { first: true, reveal: false });
        else menuBar.close();
        return;
      }
      if (/^F\d{1,2}$/.test(event.key)) return;
      event.preventDefault();
      event.stopPropagation();
      if (listHandle.current) listHandle.current.handleKey(event);
      else {
        // An empty menu shows no list; its title still answers Escape and the arrow keys.
        const outcome = menuListKey([], -1, inlineArrowKey(event.key), false);
        if (outcome.kind === 'result') onListResult(outcome.result);
      }
    };
    const mousedown = (event: MouseEvent) => {
      if (event.target instanceof Node && barRef.current?.contains(event.target)) return;
      menuBar.close();
    };
    return listenWhileMenuOpen({ keydown, mousedown, close: () => menuBar.close() });
  }, [state.open, state.seq]);

  useEffect(() => {
    const move = (event: PointerEvent) => {
      menuBar.pointer = { x: event.clientX, y: event.clientY };
    };
    window.addEventListener('pointermove', move, true);
    return () => window.removeEventListener('pointermove', move, true);
  }, [menuBar]);

  // Opening the menu bar closes a context menu.
  useEffect(() => {
    if (state.open) app.contextMenu.close();
  }, [state.open, app]);

  const run = (item: Extract<ResolvedMenuEntry, { type: 'command' }>) => {
    menuBar.close();
    runFromFrame(app, item.command, item.args, 'menu');
  };

  const list = (key: string) =>
    items.length > 0 ? (
      <MenuList
        key={`${key}:${state.seq}`}
        items={items}
        depth={0}
        highlightFirst={state.keyboard && state.first}
        keyboard={state.keyboard}
        showMnemonics={state.keyboard}
        onRun={run}
        onResult={onListResult}
        register={register}
        className="vl-menubar-list"
      />
    ) : null;

  return (
    <div ref={barRef} className={`vl-menubar${state.keyboard ? ' keyboard' : ''}`} role="menubar">
      {titles.map((title, index) => {
        const open = state.open === title.id;
        return (
          <div
            key={title.id}
            hidden={index >= fit}
            data-overflow-item=""
            className={`vl-menubar-item${open ? ' open' : ''}`}
            data-menu={title.id}
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={open}
            onMouseDown={(event) => {
              if (event.button !== 0) return;
              if (event.target instanceof Element && event.target.closest('.vl-menu-list')) return;
              event.preventDefault();
              if (open) menuBar.close();
              else menuBar.openWithMouse(title.id);
            }}
            onMouseEnter={(event) => {
              if (!state.open || open) return;
              if (state.keyboard) {
                const at = pointerAtOpen.current;
                if (!at || (at.x === event.clientX && at.y === event.clientY)) return;
              }
              menuBar.openWithMouse(title.id);
            }}
          >
            <span className="vl-menubar-label">
              <MnemonicLabel text={title.text} index={title.index} show={state.keyboard} />
            </span>
            {open && index < fit ? list(title.id) : null}
          </div>
        );
      })}
      {overflow.length > 0 ? (
        <div
          className={`vl-menubar-item vl-menubar-more${moreOpen ? ' open' : ''}`}
          data-menu={MORE_MENU}
          role="menuitem"
          aria-haspopup="menu"
          aria-expanded={moreOpen}
          aria-label={app.t('workbench:overflow.menus')}
          title={app.t('workbench:overflow.menus')}
          onMouseDown={(event) => {
            if (event.button !== 0) return;
            if (event.target instanceof Element && event.target.closest('.vl-menu-list')) return;
            event.preventDefault();
            if (moreOpen) menuBar.close();
            else menuBar.openWithMouse(MORE_MENU);
          }}
          onMouseEnter={() => {
            if (state.open && !moreOpen && !state.keyboard) menuBar.openWithMouse(MORE_MENU);
          }}
        >
          <ChevronsRight className="vl-mirror-rtl" size={14} aria-hidden="true" />
          {moreOpen ? list(state.open!) : null}
        </div>
      ) : null}
    </div>
  );
}
