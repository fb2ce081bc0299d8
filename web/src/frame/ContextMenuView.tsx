// The context menu: the resolved items of the requested menu, placed at the point or anchor.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ResolvedMenuEntry } from '../services/ui/menus';
import { useObservable } from '../services/ui/react/hooks';
import { useFrameApp } from './app-context';
import { runFromFrame } from './frame-services';
import { menuContext } from './menubar/menu-context';
import { placeContextMenu } from './menubar/menu-keys';
import { isRightToLeft } from '../services/ui/direction';
import { MenuList, type MenuListHandle } from './menubar/MenuList';
import type { TooltipController } from './tooltip';
import { listenWhileMenuOpen } from './popup-dismiss';

export function ContextMenuView({ tooltip }: { tooltip: TooltipController }) {
  const app = useFrameApp();
  const request = useObservable(app.contextMenu.current);
  const items = useMemo(() => (request ? app.menus.resolve(request.menuId, menuContext(app)) : []), [request, app]);
  const boxRef = useRef<HTMLDivElement>(null);
  const handle = useRef<MenuListHandle | null>(null);
  const register = useCallback((h: MenuListHandle | null) => {
    handle.current = h;
  }, []);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const open = request !== null && items.length > 0;

  useEffect(() => {
    tooltip.menuOpen = open;
    if (open) tooltip.hide();
  }, [open, tooltip]);

  useLayoutEffect(() => {
    if (!open || !boxRef.current || !request) {
      setPosition(null);
      return;
    }
    const anchor = request.anchor?.getBoundingClientRect();
    const rect = anchor
      ? { left: anchor.left, right: anchor.right, top: anchor.top, bottom: anchor.bottom }
      : { left: request.x, right: request.x, top: request.y, bottom: request.y };
    const list = boxRef.current.querySelector<HTMLElement>('.vl-menu-list');
    setPosition(
      placeContextMenu(
        rect,
        { width: list?.offsetWidth ?? 0, height: list?.offsetHeight ?? 0 },
        { width: window.innerWidth, height: window.innerHeight },
        isRightToLeft(),
      ),
    );
  }, [open, request]);

  useEffect(() => {
    if (!open) return;
    const close = () => app.contextMenu.close();
    const keydown = (event: KeyboardEvent) => {
      if (event.isComposing) return;
      if (event.key === 'Alt' || event.ctrlKey || event.metaKey) {
        close();
        return;
      }
      if (['Control', 'Shift', 'Meta', 'AltGraph', 'CapsLock'].includes(event.key)) return;
      if (/^F\d{1,2}$/.test(event.key)) return;
      event.preventDefault();
      event.stopPropagation();
      handle.current?.handleKey(event);
    };
    const mousedown = (event: MouseEvent) => {
      if (event.target instanceof Node && boxRef.current?.contains(event.target)) return;
      close();
    };
    return listenWhileMenuOpen({ keydown, mousedown, close });
  }, [open, app]);

  if (!open || !request) return null;
  const run = (item: Extract<ResolvedMenuEntry, { type: 'command' }>) => {
    app.contextMenu.close();
    runFromFrame(app, item.command, item.args, 'menu');
  };
  return (
    <div
      ref={boxRef}
      className="vl-context-menu"
      data-menu={request.menuId}
      style={{
        position: 'fixed',
        left: position?.left ?? request.x,
        top: position?.top ?? request.y,
        visibility: position ? 'visible' : 'hidden',
      }}
    >
      <MenuList
        key={`${request.menuId}:${request.x}:${request.y}`}
        items={items}
        depth={0}
        highlightFirst={false}
        keyboard={false}
        showMnemonics={false}
        onRun={run}
        onResult={(result) => {
          if (result === 'close') app.contextMenu.close();
        }}
        register={register}
      />
    </div>
  );
}
