// The tab bar of one pane: tabs with state marks, drag and drop, scroll into view.
import { AlertTriangle, Eye, Lock, Server } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useRef, useState, type DragEvent } from 'react';
import { useObservable } from '../../services/ui/react/hooks';
import { useFrameApp } from '../app-context';
import type { PaneId, TabInfo } from '../deps';
import { dropIndex, scrollForTab, TAB_PANE_TYPE, TAB_TYPE, wheelScroll } from './tab-geometry';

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

/** The tab an event happened on, and whether on its close button. */
function tabAt(event: { target: EventTarget | null }): { id: string; onClose: boolean } | null {
  if (!(event.target instanceof Element)) return null;
  const tab = event.target.closest<HTMLElement>('.vl-tab[data-doc-id]');
  if (!tab) return null;
  return { id: tab.dataset.docId!, onClose: event.target.closest('.vl-tab-close') !== null };
}

interface TabProps {
  info: TabInfo;
  active: boolean;
  focused: boolean;
  dropBefore: boolean;
  clone: boolean;
  closeLabel: string;
}

/** One tab; it renders again only when its own info or marks change. */
const Tab = memo(function Tab({ info, active, focused, dropBefore, clone, closeLabel }: TabProps) {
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
      aria-description={tip}
      data-tooltip={tip}
      data-doc-id={info.id}
      draggable
    >
      {stateMark(info)}
      <span className="vl-tab-title">{info.title}</span>
      <button type="button" className="vl-tab-close" aria-label={closeLabel}>
        ×
      </button>
    </div>
  );
});

export function TabBar({ pane }: { pane: PaneId }) {
  const app = useFrameApp();
  const { docs } = app;
  const state = useObservable(docs.state);
  const barRef = useRef<HTMLDivElement>(null);
  const [dropAt, setDropAt] = useState<number | null>(null);
  const held = useRef(false);
  const pendingScroll = useRef(false);
  const paneState = state.panes[pane];
  const tabs = paneState.tabs.filter((id) => state.docs[id]);
  const focusedPane = state.activePane === pane;
  const closeLabel = app.t('common:actions.close');

  const scrollActive = () => {
    const bar = barRef.current;
    if (!bar) return;
    if (held.current) {
      pendingScroll.current = true;
      return;
    }
    const el = bar.querySelector<HTMLElement>('.vl-tab.active');
    if (!el) return;
    const to = scrollForTab(bar.scrollLeft, bar.clientWidth, el.offsetLeft, el.offsetWidth);
    if (to !== null) bar.scrollLeft = to;
  };
  useLayoutEffect(() => {
    scrollActive();
    // Tabs that were far out of the bar have an estimated width until they come near it, which
    // they take over the next frames (each scroll brings more of them near); the active tab is
    // followed until its place holds for two frames.
    let frame = 0;
    let frames = 0;
    let steady = 0;
    let last = '';
    const follow = () => {
      const bar = barRef.current;
      const el = bar?.querySelector<HTMLElement>('.vl-tab.active');
      if (!bar || !el) return;
      scrollActive();
      const place = `${el.offsetLeft} ${bar.scrollLeft} ${bar.scrollWidth}`;
      steady = place === last ? steady + 1 : 0;
      last = place;
      if (steady < 2 && ++frames < 60) frame = requestAnimationFrame(follow);
    };
    frame = requestAnimationFrame(follow);
    return () => cancelAnimationFrame(frame);
  }, [paneState.active, tabs.join('\n'), state.docs[paneState.active ?? '']]);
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
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => scrollActive());
    observer?.observe(bar);
    const wheel = (event: WheelEvent) => {
      if (bar.scrollWidth <= bar.clientWidth) return;
      const delta = wheelScroll(event, bar.clientWidth);
      if (delta === null) return;
      event.preventDefault();
      bar.scrollLeft += delta;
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
  /** The index a drop at the event lands on: the tab under it, else the end of the bar. */
  const dropTarget = (event: DragEvent) => {
    const at = tabAt(event);
    return at ? tabs.indexOf(at.id) : tabs.length;
  };

  // The tabs' events are handled here, once for the bar, so that a tab is only its elements.
  return (
    <div
      ref={barRef}
      className={`vl-tabbar${dropAt === tabs.length ? ' drop-end' : ''}`}
      role="tablist"
      data-pane={pane}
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
        const index = dropTarget(event);
        if (dropAt !== index) setDropAt(index);
      }}
      onDragLeave={(event) => {
        if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)))
          setDropAt(null);
      }}
      onDrop={(event) => onDrop(event, dropTarget(event))}
    >
      {tabs.map((id, index) => {
        const info = state.docs[id]!;
        const active = paneState.active === id;
        return (
          <Tab
            key={id}
            info={info}
            active={active}
            focused={active && focusedPane}
            dropBefore={dropAt === index}
            clone={state.clones[id] === pane}
            closeLabel={closeLabel}
          />
        );
      })}
    </div>
  );
}
