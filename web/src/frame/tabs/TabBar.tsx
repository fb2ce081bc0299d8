// The tab bar of one pane: tabs with state marks, drag and drop, scroll into view.
import { AlertTriangle, Eye, Lock, Server } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type DragEvent, type MouseEvent } from 'react';
import { useObservable } from '../../services/ui/react/hooks';
import { useFrameApp } from '../app-context';
import type { PaneId, TabInfo } from '../deps';
import { dropIndex, scrollForTab, TAB_PANE_TYPE, TAB_TYPE, wheelScroll } from './tab-geometry';

function StateMark({ info }: { info: TabInfo }) {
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
  useLayoutEffect(scrollActive, [paneState.active, tabs.join('\n'), state.docs[paneState.active ?? '']]);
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
  const onDragOver = (event: DragEvent, index: number) => {
    if (!event.dataTransfer.types.includes(TAB_TYPE)) return;
    event.preventDefault();
    event.stopPropagation();
    event.dataTransfer.dropEffect = 'move';
    if (dropAt !== index) setDropAt(index);
  };

  return (
    <div
      ref={barRef}
      className={`vl-tabbar${dropAt === tabs.length ? ' drop-end' : ''}`}
      role="tablist"
      data-pane={pane}
      onPointerDown={(event) => {
        if (event.button === 0) held.current = true;
      }}
      onDoubleClick={(event) => {
        if (event.target === event.currentTarget) docs.newDocument(pane);
      }}
      onDragOver={(event) => onDragOver(event, tabs.length)}
      onDragLeave={(event) => {
        if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)))
          setDropAt(null);
      }}
      onDrop={(event) => onDrop(event, tabs.length)}
    >
      {tabs.map((id, index) => {
        const info = state.docs[id]!;
        const active = paneState.active === id;
        const classes = ['vl-tab'];
        if (active) classes.push('active');
        if (info.dirty) classes.push('dirty');
        if (info.readOnly) classes.push('readonly');
        if (active && focusedPane) classes.push('focused');
        if (dropAt === index) classes.push('drop-before');
        if (state.clones[id] === pane) classes.push('clone');
        if (info.monitoring) classes.push('monitoring');
        if (info.missing) classes.push('missing');
        if (info.remote) classes.push('remote');
        const tip = info.path ?? info.title;
        return (
          <div
            key={id}
            className={classes.join(' ')}
            role="tab"
            aria-selected={active}
            aria-description={tip}
            data-tooltip={tip}
            data-doc-id={id}
            draggable
            onMouseDown={(event: MouseEvent) => {
              if (event.button === 0) docs.activate(id, pane, false);
              if (event.button === 1) event.preventDefault();
            }}
            onClick={() => app.views.focus(pane)}
            onAuxClick={(event) => {
              if (event.button === 1) close(id);
            }}
            onContextMenu={(event) => {
              event.preventDefault();
              docs.activate(id, pane, false);
              app.contextMenu.show('tab/context', event.clientX, event.clientY);
            }}
            onDragStart={(event) => {
              event.dataTransfer.setData(TAB_TYPE, id);
              event.dataTransfer.setData(TAB_PANE_TYPE, pane);
              event.dataTransfer.effectAllowed = 'move';
            }}
            onDragOver={(event) => onDragOver(event, index)}
            onDrop={(event) => {
              event.stopPropagation();
              onDrop(event, index);
            }}
          >
            <StateMark info={info} />
            <span className="vl-tab-title">{info.title}</span>
            <button
              type="button"
              className="vl-tab-close"
              aria-label={app.t('common:actions.close')}
              onMouseDown={(event) => event.stopPropagation()}
              onClick={(event) => {
                event.stopPropagation();
                close(id);
              }}
            >
              ×
            </button>
          </div>
        );
      })}
    </div>
  );
}
