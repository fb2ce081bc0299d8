// One menu list: used by the menu bar, by submenus and by context menus.
import { Check, ChevronRight } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import type { ResolvedMenuEntry } from '../../services/ui/menus';
import { inTriangle, menuListKey, placeSubmenu, type ListResult } from './menu-keys';
import { listMnemonic } from './mnemonics';
import { inlineArrowKey, isRightToLeft } from '../../services/ui/direction';
import { BidiText } from '../../services/ui/react/BidiText';

export interface MenuListHandle {
  /** Handles a key; true when consumed. Results go to `onResult`. */
  handleKey(event: KeyboardEvent): boolean;
}

export interface MenuListProps {
  items: ResolvedMenuEntry[];
  depth: number;
  /** Highlights the first item on mount (keyboard opening). */
  highlightFirst: boolean;
  keyboard: boolean;
  showMnemonics: boolean;
  onRun(item: Extract<ResolvedMenuEntry, { type: 'command' }>): void;
  onResult(result: ListResult): void;
  /** Receives the list's key handler while mounted. */
  register(handle: MenuListHandle | null): void;
  style?: React.CSSProperties;
  className?: string;
  preferLeft?: boolean;
  onToLeft?(toLeft: boolean): void;
}

export function MnemonicLabel({ text, index, show }: { text: string; index: number; show: boolean }): ReactNode {
  if (!show || index < 0) return text;
  const ch = String.fromCodePoint(text.codePointAt(index)!);
  return (
    <>
      {text.slice(0, index)}
      <span className="vl-mnemonic">{ch}</span>
      {text.slice(index + ch.length)}
    </>
  );
}

const SAFE_WAIT_MS = 250;

export function MenuList(props: MenuListProps) {
  const { items, depth, keyboard, showMnemonics, onRun, onResult, register } = props;
  const [highlight, setHighlight] = useState(() =>
    props.highlightFirst ? items.findIndex((i) => i.type !== 'separator') : -1,
  );
  const [openSub, setOpenSub] = useState<{ index: number; keyboard: boolean } | null>(null);
  const [keyDriven, setKeyDriven] = useState(keyboard);
  const listRef = useRef<HTMLDivElement>(null);
  const subHandle = useRef<MenuListHandle | null>(null);
  const pointer = useRef<Array<{ x: number; y: number }>>([]);
  const pendingHover = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Out of the flow from the start: measured in the flow, a submenu takes its parent's width, and
  // one opening leftwards (right to left) would stand off from its item by the difference.
  const [subStyle, setSubStyle] = useState<React.CSSProperties>({
    position: 'fixed',
    left: 0,
    top: 0,
    visibility: 'hidden',
  });
  const [subLeft, setSubLeft] = useState(false);

  const activate = (index: number, byKeyboard: boolean) => {
    const item = items[index];
    if (!item || item.type === 'separator') return;
    if (item.type === 'submenu') {
      setHighlight(index);
      setOpenSub({ index, keyboard: byKeyboard });
      return;
    }
    if (item.enabled) onRun(item);
  };

  const handle: MenuListHandle = {
    handleKey(event) {
      if (openSub?.keyboard && subHandle.current && subHandle.current.handleKey(event)) return true;
      const outcome = menuListKey(items, highlight, inlineArrowKey(event.key), depth > 0);
      setKeyDriven(true);
      switch (outcome.kind) {
        case 'highlight':
          setHighlight(outcome.index);
          setOpenSub(null);
          return true;
        case 'activate':
          activate(outcome.index, true);
          return true;
        case 'result':
          onResult(outcome.result);
          return true;
        default:
          return true;
      }
    },
  };
  const handleRef = useRef(handle);
  handleRef.current = handle;
  useEffect(() => {
    register({ handleKey: (event) => handleRef.current.handleKey(event) });
    return () => register(null);
  }, [register]);

  // Position the open submenu beside its item.
  useLayoutEffect(() => {
    if (!openSub || !listRef.current) return;
    const itemEl = listRef.current.querySelector<HTMLElement>(`[data-index="${openSub.index}"]`);
    const subEl = listRef.current.querySelector<HTMLElement>(`:scope > .vl-menu-list`);
    if (!itemEl || !subEl) return;
    const r = itemEl.getBoundingClientRect();
    const place = placeSubmenu(
      { left: r.left, right: r.right, top: r.top },
      { width: subEl.offsetWidth, height: subEl.offsetHeight },
      { width: window.innerWidth, height: window.innerHeight },
      // A first-level submenu opens towards the end of the line: leftwards right to left.
      props.preferLeft ?? isRightToLeft(),
    );
    setSubLeft(place.toLeft);
    // A list taller than the room below its top scrolls rather than running off the window.
    setSubStyle({ position: 'fixed', left: place.left, top: place.top, maxHeight: window.innerHeight - place.top - 4 });
  }, [openSub, items]);

  useLayoutEffect(() => {
    if (!keyDriven || highlight < 0) return;
    listRef.current?.querySelector<HTMLElement>(`[data-index="${highlight}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight, keyDriven]);

  useEffect(
    () => () => {
      if (pendingHover.current) clearTimeout(pendingHover.current);
    },
    [],
  );

  const hover = (index: number) => {
    const item = items[index];
    if (!item || item.type === 'separator') return;
    setKeyDriven(false);
    setHighlight(index);
    if (item.type === 'submenu') setOpenSub({ index, keyboard: false });
    else setOpenSub(null);
  };

  /** Hovering another item while heading into the open submenu waits before switching. */
  const onItemEnter = (index: number) => {
    if (pendingHover.current) {
      clearTimeout(pendingHover.current);
      pendingHover.current = null;
    }
    const points = pointer.current;
    const subEl = listRef.current?.querySelector<HTMLElement>(':scope > .vl-menu-list');
    if (openSub && openSub.index !== index && subEl && points.length >= 2) {
      const r = subEl.getBoundingClientRect();
      const edgeX = subLeft ? r.right : r.left;
      const newest = points[points.length - 1]!;
      if (inTriangle(newest, points[0]!, { x: edgeX, y: r.top }, { x: edgeX, y: r.bottom })) {
        const decide = () => {
          pendingHover.current = null;
          const now = pointer.current;
          const latest = now[now.length - 1];
          const again = subEl.getBoundingClientRect();
          const x = subLeft ? again.right : again.left;
          if (latest && now.length >= 2 && inTriangle(latest, now[0]!, { x, y: again.top }, { x, y: again.bottom })) {
            pendingHover.current = setTimeout(decide, SAFE_WAIT_MS);
            return;
          }
          const el = document.elementFromPoint(latest?.x ?? 0, latest?.y ?? 0)?.closest<HTMLElement>('[data-index]');
          if (el && el.parentElement === listRef.current) hover(Number(el.dataset.index));
        };
        pendingHover.current = setTimeout(decide, SAFE_WAIT_MS);
        return;
      }
    }
    hover(index);
  };

  const showKeys = showMnemonics;
  return (
    <div
      ref={listRef}
      className={`vl-menu-list${props.className ? ` ${props.className}` : ''}`}
      role="menu"
      data-depth={depth}
      style={props.style}
      onMouseDown={(event) => event.preventDefault()}
      onMouseMove={(event) => {
        const points = pointer.current;
        points.push({ x: event.clientX, y: event.clientY });
        if (points.length > 4) points.shift();
      }}
      onMouseLeave={() => {
        if (!keyDriven && !openSub) setHighlight(-1);
      }}
      onScroll={() => setOpenSub(null)}
    >
      {items.map((item, index) => {
        if (item.type === 'separator') return <div key={index} className="vl-menu-sep" role="separator" />;
        const mnemonic = listMnemonic(item.label);
        const active = index === highlight;
        if (item.type === 'submenu') {
          const open = openSub?.index === index;
          return (
            <div
              key={index}
              data-index={index}
              className={`vl-menu-item has-sub${open ? ' open' : ''}${active ? ' active' : ''}`}
              role="menuitem"
              aria-haspopup="menu"
              aria-expanded={open}
              onMouseEnter={() => onItemEnter(index)}
              onClick={() => activate(index, false)}
            >
              <span className="vl-menu-check" />
              <span className="vl-menu-label">
                <BidiText text={mnemonic.text}>
                  <MnemonicLabel text={mnemonic.text} index={mnemonic.index} show={showKeys} />
                </BidiText>
              </span>
              <ChevronRight className="vl-menu-arrow vl-mirror-rtl" size={14} aria-hidden="true" />
            </div>
          );
        }
        return (
          <div
            key={index}
            data-index={index}
            data-command={item.command}
            className={`vl-menu-item${item.enabled ? '' : ' disabled'}${active ? ' active' : ''}`}
            role={item.checked ? 'menuitemcheckbox' : 'menuitem'}
            aria-checked={item.checked ? true : undefined}
            aria-disabled={!item.enabled}
            onMouseEnter={() => onItemEnter(index)}
            onClick={() => activate(index, false)}
          >
            <span className="vl-menu-check">
              {item.checked ? <Check size={14} strokeWidth={2} aria-hidden="true" /> : null}
            </span>
            <span className="vl-menu-label">
              <BidiText text={mnemonic.text}>
                <MnemonicLabel text={mnemonic.text} index={mnemonic.index} show={showKeys} />
              </BidiText>
            </span>
            <span className="vl-menu-key">{item.keyLabel ?? ''}</span>
          </div>
        );
      })}
      {openSub && items[openSub.index]?.type === 'submenu' ? (
        <MenuList
          key={openSub.index}
          items={(items[openSub.index] as Extract<ResolvedMenuEntry, { type: 'submenu' }>).items}
          depth={depth + 1}
          highlightFirst={openSub.keyboard}
          keyboard={openSub.keyboard}
          showMnemonics={showMnemonics}
          onRun={onRun}
          onResult={(result) => {
            if (result === 'close') setOpenSub(null);
            else onResult(result);
          }}
          register={(h) => (subHandle.current = h)}
          style={subStyle}
          preferLeft={subLeft}
        />
      ) : null}
    </div>
  );
}
