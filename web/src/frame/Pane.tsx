// One editor pane: its tab bar, the editor host and, for documents shown by a component,
// that component in place of the editor.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useObservable } from '../services/ui/react/hooks';
import { useFrameApp } from './app-context';
import type { PaneId } from './deps';
import { frameServices } from './frame-services';
import { TabBar } from './tabs/TabBar';

export function Pane({ pane }: { pane: PaneId }) {
  const app = useFrameApp();
  const { docs, views } = app;
  const state = useObservable(docs.state);
  const hostRef = useRef<HTMLDivElement>(null);
  const activeId = state.panes[pane].active;
  const doc = activeId ? (docs.get(activeId) ?? null) : null;
  const content = doc ? views.contentFor(doc) : null;
  // The sub pane builds its editor view when it first gets a tab; until then it is hidden.
  const [needed, setNeeded] = useState(pane === 'main');
  if (!needed && state.panes[pane].tabs.length > 0) setNeeded(true);

  useEffect(() => {
    const host = hostRef.current;
    if (!host || !needed) return;
    const current = docs.activeIn(pane);
    const detach = views.attach(pane, host, current, current ? docs.editorIn(current, pane) : null);
    const scroll = () => frameServices(app).paneScroll.fire(pane);
    // Scroll events of the editor's scroller do not bubble; capture them at the host.
    host.addEventListener('scroll', scroll, true);
    const sync = (docs as { syncViews?: () => void }).syncViews;
    if (typeof sync === 'function') sync.call(docs);
    return () => {
      host.removeEventListener('scroll', scroll, true);
      detach();
    };
  }, [pane, app, needed]);

  return (
    <div className="vl-pane" data-pane={pane}>
      <TabBar pane={pane} />
      <div
        ref={hostRef}
        className="vl-editor-host"
        hidden={content !== null}
        onContextMenu={(event) => {
          event.preventDefault();
          app.contextMenu.show('editor/context', event.clientX, event.clientY);
        }}
      />
      {content && doc ? (
        <div className="vl-pane-content" data-content={content.id}>
          {content.render(pane, doc) as ReactNode}
        </div>
      ) : null}
    </div>
  );
}
