// The editor area: the two panes with the splitter between them.
import { useRef, useState, type PointerEvent } from 'react';
import { useObservable } from '../services/ui/react/hooks';
import { useEvents, useFrameApp } from './app-context';
import { Pane } from './Pane';
import { isRightToLeft } from '../services/ui/direction';

export const MIN_RATIO = 0.15;
export const MAX_RATIO = 0.85;

/** The main pane's share for a pointer position within the area. */
export function ratioAt(position: number, start: number, size: number): number {
  if (size <= 0) return 0.5;
  return Math.max(MIN_RATIO, Math.min(MAX_RATIO, (position - start) / size));
}

export function EditorArea() {
  const app = useFrameApp();
  const state = useObservable(app.docs.state);
  useEvents(app.settings.onDidChange);
  const [ratio, setRatio] = useState(0.5);
  const areaRef = useRef<HTMLDivElement>(null);
  const dragging = useRef(false);
  const orientation = app.settings.get('view.splitOrientation') === 'horizontal' ? 'horizontal' : 'vertical';
  const split = state.panes.sub.tabs.length > 0;

  const onMove = (event: PointerEvent) => {
    if (!dragging.current || !areaRef.current) return;
    const rect = areaRef.current.getBoundingClientRect();
    // The main pane comes first in the reading order: on the right of a right-to-left window.
    const x = isRightToLeft() ? rect.left + rect.right - event.clientX : event.clientX;
    setRatio(
      orientation === 'vertical' ? ratioAt(x, rect.left, rect.width) : ratioAt(event.clientY, rect.top, rect.height),
    );
  };

  return (
    <div ref={areaRef} className={`vl-editor-area ${orientation}`} data-orientation={orientation}>
      <div className="vl-pane-slot" data-slot="main" style={{ flexBasis: split ? `${ratio * 100}%` : '100%' }}>
        <Pane pane="main" />
      </div>
      <div
        className="vl-splitter"
        hidden={!split}
        onPointerDown={(event) => {
          dragging.current = true;
          event.currentTarget.setPointerCapture(event.pointerId);
        }}
        onPointerMove={onMove}
        onPointerUp={() => (dragging.current = false)}
        onDoubleClick={() => setRatio(0.5)}
      />
      <div className="vl-pane-slot" data-slot="sub" hidden={!split} style={{ flexBasis: `${(1 - ratio) * 100}%` }}>
        <Pane pane="sub" />
      </div>
    </div>
  );
}
