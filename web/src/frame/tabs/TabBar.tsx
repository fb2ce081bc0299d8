// The tab bar of one pane: tabs with state marks, drag and drop, scroll into view.
import { AlertTriangle, Eye, Lock, Server } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { BidiText } from '../../services/ui/react/BidiText';
import { useObservable } from '../../services/ui/react/hooks';
import { serverLabels } from '../../services/documents/tab-labels';
import { useFrameApp } from '../app-context';
import type { PaneId, TabInfo } from '../deps';
import {
  dropIndex,
  inlineScroll,
  inlineStart,
  scrollForTab,
  setInlineScroll,
  TAB_PANE_TYPE,
  TAB_TYPE,
  tabOffsets,
  tabWindow,
  wheelScroll,
} from './tab-geometry';
import { isRightToLeft } from '../../services/ui/direction';

/** The icon of the tab's state, if any (a call, not a component: most tabs have none). */
function stateMark(info: TabInfo) {
  if (info.monitoring) return <Eye className="vl-tab-mark" size={12} aria-hidden="true" />;
  if (info.missing) return <AlertTriangle className="vl-tab-mark" size={12} aria-hidden="true" />;
  if (info.readOnly) return <Lock className="vl-tab-mark" size={12} aria-hidden="true" />;
  if (info.remote) return <Server className="vl-tab-mark" size={12} aria-hidden="true" />;
  return null;
}

function sourcePane(event: DragEvent): PaneId | undefined {
  const value = event.dataTransfer.getData(TAB_PANE_TYPE);
  return value === 'main' || value === 'sub' ? value : undefined;
}

/**
 * Pixels of tabs created beyond each side of the bar's view: wheel turns and drags past the
 * edge find tabs there before the next render.
 */
const WINDOW_MARGIN = 600;
/** A tab's width before any tab of the bar was measured. */
const DEFAULT_TAB_WIDTH = 100;

/** The index a drop on an element of the bar lands on: the tab under it, else the end of the bar. */
function dropIndexAt(event: { target: EventTarget | null }, tabs: readonly string[]): number {
  const at = tabAt(event);
  if (at) return tabs.indexOf(at.id);
  const spacer = event.target instanceof Element ? event.target.closest<HTMLElement>('.vl-tab-spacer') : null;
  return spacer ? Number(spacer.dataset.dropIndex) : tabs.length;
}

/** The tab an event happened on, and whether on its close button. */
function tabAt(event: { target: EventTarget | null }): { id: string; onClose: boolean } | null {
  if (!(event.target instanceof Element)) return null;
  const tab = event.target.closest<HTMLElement>('.vl-tab[data-doc-id]');
  if (!tab) return null;
  return { id: tab.dataset.docId!, onClose: event.target.closest('.vl-tab-close') !== null };
}

interface TabProps {
  info: TabInfo;
  /** The server beside the name, when another server's file has the same name. */
  server: string | undefined;
  active: boolean;
  focused: boolean;
  dropBefore: boolean;
  clone: boolean;
  closeLabel: string;
  position: number;
  count: number;
}

/** One tab; it renders again only when its own info or marks change. */
const Tab = memo(function Tab({
  info,
  server,
  active,
  focused,
  dropBefore,
  clone,
  closeLabel,
  position,
  count,
}: TabProps) {
  const classes = ['vl-tab'];
  if (active) classes.push('active');
  if (info.dirty) classes.push('dirty');
  if (info.readOnly) classes.push('readonly');
  if (focused) classes.push('focused');
  if (dropBefore) classes.push('drop-before');
  if (clone) classes.push('clone');
  if (info.monitoring) classes.push('monitoring');
  if (info.missing) classes.push('missing');
  if (info.remote) classes.push('remote');
  const tip = info.path ?? info.title;
  return (
    <div
      className={classes.join(' ')}
      role="tab"
      aria-selected={active}
      aria-posinset={position}
      aria-setsize={count}
      aria-description={tip}
      data-tooltip={tip}
      data-doc-id={info.id}
      draggable
    >
      {stateMark(info)}
      <span className="vl-tab-title">
        <BidiText text={info.title} />
      </span>
      {server ? (
        <span className="vl-tab-server">
          <BidiText text={server} />
        </span>
      ) : null}
      <button type="button" className="vl-tab-close" aria-label={closeLabel}>
        ×
      </button>
    </div>
  );
});

/**
 * The tab bar of a pane. Only the tabs in and near its view are elements: the others are two
 * spacers as wide as the tabs they stand for (their measured widths once shown, else the mean of
 * the measured ones), so a batch of hundreds of tabs creates a screenful of them.
 */
export function TabBar({ pane }: { pane: PaneId }) {
  const app = useFrameApp();
  const { docs } = app;
  const state = useObservable(docs.state);
  const servers = useMemo(() => serverLabels(state.docs), [state.docs]);
  const barRef = useRef<HTMLDivElement>(null);
  const [dropAt, setDropAt] = useState<number | null>(null);
  const held = useRef(false);
  const pendingScroll = useRef(false);
  const paneState = state.panes[pane];
  const tabs = paneState.tabs.filter((id) => state.docs[id]);
  const focusedPane = state.activePane === pane;
  const closeLabel = app.t('common:actions.close');
  const activeIndex = paneState.active ? tabs.indexOf(paneState.active) : -1;
  const followKey = `${paneState.active ?? ''}\n${tabs.join('\n')}`;

  /** Widths of tabs that were shown, by document id. */
  const widths = useRef(new Map<string, number>());
  const [range, setRange] = useState({ start: 0, end: 0 });
  /** The range last asked for: compared here, as a state update that changes nothing still renders. */
  const asked = useRef(range);
  /** The first tab in view and its distance from the view's left edge, kept across a new range. */
  const anchor = useRef<{ id: string; delta: number } | null>(null);
  /** The active tab and tab list last scrolled to; a change is followed before it is painted. */
  const followed = useRef<string | null>(null);
  const following = useRef(false);

  /** The mean measured width of the open tabs: only the shown ones are visited, not every tab. */
  const estimate = () => {
    let sum = 0;
    let known = 0;
    for (const [id, width] of widths.current) {
      if (state.docs[id]) {
        sum += width;
        known++;
      }
    }
    return known ? sum / known : DEFAULT_TAB_WIDTH;
  };
  const offsets = tabOffsets(tabs, widths.current, estimate());
  // Handlers set up once read the present tabs and offsets from here.
  const latest = useRef({ tabs, offsets });
  latest.current = { tabs, offsets };

  // Until its change is followed, a new active tab is created with the tabs around the place it
  // will be scrolled to, so that the first render after a batch does not build the old view's.
  let { start, end } = range;
  if (followed.current !== followKey && activeIndex >= 0 && (activeIndex < start || activeIndex >= end)) {
    const bar = barRef.current;
    const rtl = isRightToLeft();
    const view = bar?.clientWidth ?? 0;
    const left = offsets[activeIndex]!;
    const scroll = bar
      ? (scrollForTab(inlineScroll(bar, rtl), view, left, offsets[activeIndex + 1]! - left) ?? inlineScroll(bar, rtl))
      : left;
    ({ start, end } = tabWindow(offsets, scroll, view, WINDOW_MARGIN));
  }
  start = Math.min(start, tabs.length);
  end = Math.min(Math.max(end, start), tabs.length);

  /**
   * The range for the bar's scroll position (moved by `shift`, where the spacers are about to
   * change width), made the state when it differs. The created tabs are kept while they still
   * reach half the margin past both edges of the view: widths learnt after a render, and short
   * scrolls, then cost no new render. `render` asks for a render even with the same range.
   */
  const updateRange = (shift = 0, render = false) => {
    const bar = barRef.current;
    if (!bar) return;
    const { offsets } = latest.current;
    const scroll = inlineScroll(bar, isRightToLeft()) + shift;
    const next = tabWindow(offsets, scroll, bar.clientWidth, WINDOW_MARGIN);
    const needed = tabWindow(offsets, scroll, bar.clientWidth, WINDOW_MARGIN / 2);
    const now = asked.current;
    const keep =
      (now.start === next.start && now.end === next.end) ||
      (now.start <= needed.start && now.end >= needed.end && now.end - now.start <= 2 * (next.end - next.start));
    if (keep && !render) return;
    asked.current = next;
    setRange(next);
  };

  /** Remembers the first tab in view and its distance from the view's start edge. */
  const anchorFirstInView = (bar: HTMLElement) => {
    const rtl = isRightToLeft();
    const scroll = inlineScroll(bar, rtl);
    for (const el of bar.querySelectorAll<HTMLElement>('.vl-tab[data-doc-id]')) {
      const start = inlineStart(el, bar, rtl);
      if (start + el.offsetWidth > scroll) {
        anchor.current = { id: el.dataset.docId!, delta: start - scroll };
        break;
      }
    }
  };

  /** Scrolls the bar so that the active tab shows: by its element, else by its estimated place. */
  const scrollActive = () => {
    const bar = barRef.current;
    if (!bar) return;
    if (held.current) {
      pendingScroll.current = true;
      return;
    }
    const el = bar.querySelector<HTMLElement>('.vl-tab.active');
    const rtl = isRightToLeft();
    let left: number;
    let width: number;
    if (el) {
      left = inlineStart(el, bar, rtl);
      width = el.offsetWidth;
    } else {
      const id = docs.state.get().panes[pane].active;
      const index = id ? latest.current.tabs.indexOf(id) : -1;
      if (index < 0) return;
      left = latest.current.offsets[index]!;
      width = latest.current.offsets[index + 1]! - left;
    }
    const to = scrollForTab(inlineScroll(bar, rtl), bar.clientWidth, left, width);
    if (to !== null) setInlineScroll(bar, to, rtl);
  };

  useLayoutEffect(() => {
    followed.current = followKey;
    following.current = true;
    anchor.current = null;
    scrollActive();
    updateRange();
    // Tabs take their measured widths as they are created, which moves the active tab; it is
    // followed until its place holds for two frames.
    let frame = 0;
    let frames = 0;
    let steady = 0;
    let last = '';
    const follow = () => {
      const bar = barRef.current;
      const el = bar?.querySelector<HTMLElement>('.vl-tab.active');
      if (!bar || !el) {
        following.current = false;
        return;
      }
      scrollActive();
      const place = `${el.offsetLeft} ${bar.scrollLeft} ${bar.scrollWidth}`;
      steady = place === last ? steady + 1 : 0;
      last = place;
      if (steady < 2 && ++frames < 60) frame = requestAnimationFrame(follow);
      else following.current = false;
    };
    frame = requestAnimationFrame(follow);
    return () => {
      following.current = false;
      cancelAnimationFrame(frame);
    };
  }, [followKey, state.docs[paneState.active ?? '']]);

  // After each render: the created tabs' widths are measured; when one differs from what stood
  // for it, the spacers and the range are worked out again, and the view keeps its first tab
  // (or the active one, while it is followed) where it was.
  useLayoutEffect(() => {
    const bar = barRef.current;
    if (!bar) return;
    let changed = false;
    // A bar without layout (hidden, or in a hidden pane) gives every tab 0 px: nothing is learnt.
    const laidOut = bar.getClientRects().length > 0;
    for (const el of laidOut ? bar.querySelectorAll<HTMLElement>('.vl-tab[data-doc-id]') : []) {
      const width = el.getBoundingClientRect().width;
      const id = el.dataset.docId!;
      if (Math.abs((widths.current.get(id) ?? -1) - width) > 0.25) {
        widths.current.set(id, width);
        changed = true;
      }
    }
    if (widths.current.size > tabs.length * 2 + 64) {
      const open = new Set(tabs);
      for (const id of widths.current.keys()) if (!open.has(id)) widths.current.delete(id);
    }
    if (following.current) scrollActive();
    else if (anchor.current) {
      const el = bar.querySelector<HTMLElement>(`.vl-tab[data-doc-id="${CSS.escape(anchor.current.id)}"]`);
      const rtl = isRightToLeft();
      if (el) setInlineScroll(bar, inlineStart(el, bar, rtl) - anchor.current.delta, rtl);
      anchor.current = null;
    }
    if (!changed) return updateRange();
    // New widths also change the estimate that the spacers stand on: the range is worked out
    // where the view will be once they take their new widths, in the render this asks for, and
    // the view keeps its place across it (the active tab's, while it is followed).
    const before = latest.current.offsets[start] ?? 0;
    latest.current = { tabs, offsets: tabOffsets(tabs, widths.current, estimate()) };
    const shift = (latest.current.offsets[start] ?? 0) - before;
    if (Math.abs(shift) <= 0.25) return updateRange();
    if (!following.current) anchorFirstInView(bar);
    updateRange(shift, true);
  });

  useEffect(() => {
    const bar = barRef.current;
    if (!bar) return;
    const release = () => {
      held.current = false;
      if (pendingScroll.current) {
        pendingScroll.current = false;
        scrollActive();
      }
    };
    const observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            scrollActive();
            updateRange();
          });
    observer?.observe(bar);
    const wheel = (event: WheelEvent) => {
      if (bar.scrollWidth <= bar.clientWidth) return;
      const delta = wheelScroll(event, bar.clientWidth);
      if (delta === null) return;
      event.preventDefault();
      const rtl = isRightToLeft();
      setInlineScroll(bar, inlineScroll(bar, rtl) + delta, rtl);
    };
    bar.addEventListener('wheel', wheel, { passive: false });
    window.addEventListener('pointerup', release);
    window.addEventListener('pointercancel', release);
    window.addEventListener('dragend', release);
    window.addEventListener('blur', release);
    return () => {
      observer?.disconnect();
      bar.removeEventListener('wheel', wheel);
      window.removeEventListener('pointerup', release);
      window.removeEventListener('pointercancel', release);
      window.removeEventListener('dragend', release);
      window.removeEventListener('blur', release);
    };
  }, []);

  /** A scroll keeps the first tab in view in place while the tabs around it are created. */
  const onScroll = () => {
    const bar = barRef.current;
    if (!bar || following.current) return updateRange();
    anchorFirstInView(bar);
    updateRange();
  };

  const close = (id: string) =>
    void app.commands.execute('file.close', { docId: id, pane }, 'menu').catch((error: unknown) => {
      console.error('[vantorel] command file.close failed', error);
    });

  const onDrop = (event: DragEvent, index: number) => {
    const id = event.dataTransfer.getData(TAB_TYPE);
    setDropAt(null);
    if (!id || !docs.get(id)) return;
    event.preventDefault();
    const from = sourcePane(event);
    const sourceIndex = from === pane ? tabs.indexOf(id) : -1;
    docs.moveTab(id, pane, dropIndex(index, sourceIndex, from === pane), from);
  };

  // The tabs' events are handled here, once for the bar, so that a tab is only its elements.
  return (
    <div
      ref={barRef}
      className={`vl-tabbar${dropAt === tabs.length ? ' drop-end' : ''}`}
      role="tablist"
      data-pane={pane}
      onScroll={onScroll}
      onPointerDown={(event) => {
        if (event.button === 0) held.current = true;
      }}
      onMouseDown={(event) => {
        const at = tabAt(event);
        if (!at || at.onClose) return;
        if (event.button === 0) docs.activate(at.id, pane, false);
        if (event.button === 1) event.preventDefault();
      }}
      onClick={(event) => {
        const at = tabAt(event);
        if (at?.onClose) close(at.id);
        else if (at) app.views.focus(pane);
      }}
      onAuxClick={(event) => {
        const at = tabAt(event);
        if (at && event.button === 1) close(at.id);
      }}
      onContextMenu={(event) => {
        const at = tabAt(event);
        if (!at) return;
        event.preventDefault();
        docs.activate(at.id, pane, false);
        app.contextMenu.show('tab/context', event.clientX, event.clientY);
      }}
      onDoubleClick={(event) => {
        if (event.target === event.currentTarget) docs.newDocument(pane);
      }}
      onDragStart={(event) => {
        const at = tabAt(event);
        if (!at) return;
        event.dataTransfer.setData(TAB_TYPE, at.id);
        event.dataTransfer.setData(TAB_PANE_TYPE, pane);
        event.dataTransfer.effectAllowed = 'move';
      }}
      onDragOver={(event) => {
        if (!event.dataTransfer.types.includes(TAB_TYPE)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'move';
        const index = dropIndexAt(event, tabs);
        if (dropAt !== index) setDropAt(index);
      }}
      onDragLeave={(event) => {
        if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)))
          setDropAt(null);
      }}
      onDrop={(event) => onDrop(event, dropIndexAt(event, tabs))}
    >
      {start > 0 && (
        <div className="vl-tab-spacer" aria-hidden="true" data-drop-index={start} style={{ width: offsets[start] }} />
      )}
      {tabs.slice(start, end).map((id, at) => {
        const index = start + at;
        const info = state.docs[id]!;
        const active = paneState.active === id;
        return (
          <Tab
            key={id}
            info={info}
            server={servers.get(id)}
            active={active}
            focused={active && focusedPane}
            dropBefore={dropAt === index}
            clone={state.clones[id] === pane}
            closeLabel={closeLabel}
            position={index + 1}
            count={tabs.length}
          />
        );
      })}
      {end < tabs.length && (
        <div
          className="vl-tab-spacer"
          aria-hidden="true"
          data-drop-index={end}
          style={{ width: offsets[tabs.length]! - offsets[end]! }}
        />
      )}
    </div>
  );
}
