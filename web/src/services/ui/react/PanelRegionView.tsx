import { useRef, type PointerEvent } from 'react';
import type { PanelRegion } from '../panels';
import { useWorkbench } from './context';
import { useObservable } from './hooks';
import { isRightToLeft } from '../direction';

/** One panel region: tabs of its open panels, the active panel's body and a resizer. */
export function PanelRegionView({ region }: { region: PanelRegion }) {
  const { panels, t } = useWorkbench();
  const layout = useObservable(panels.layout);
  useObservable(panels.defsVersion);
  const drag = useRef<{ start: number; pointer: number } | null>(null);
  const open = layout.open[region].filter((id) => panels.get(id));
  if (open.length === 0) return null;
  const activeId = layout.active[region] && open.includes(layout.active[region]!) ? layout.active[region]! : open[0];
  const active = panels.get(activeId)!;
  const size = layout.size[region];
  const axis = region === 'bottom' ? 'clientY' : 'clientX';
  // The left region sits at the line's start: on the right of a right-to-left window.
  const sign = (region === 'left') !== (region !== 'bottom' && isRightToLeft()) ? 1 : -1;

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    drag.current = { start: size, pointer: event[axis] };
    event.currentTarget.setPointerCapture(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    panels.setSize(region, drag.current.start + sign * (event[axis] - drag.current.pointer));
  };

  return (
    <section
      className={`vl-panel-region ${region}`}
      data-region={region}
      // The size is what the region asks for; below the editor's minimum it gives way (frame.css).
      style={{ flexBasis: size }}
    >
      <div
        className="vl-panel-resizer"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={() => (drag.current = null)}
      />
      <div className="vl-panel-tabs" role="tablist">
        {open.map((id) => (
          <div
            key={id}
            className={`vl-panel-tab${id === activeId ? ' active' : ''}`}
            data-panel={id}
            role="tab"
            aria-selected={id === activeId}
          >
            <button
              type="button"
              className="vl-panel-tab-label"
              data-tooltip={t(panels.get(id)!.title)}
              onMouseDown={() => panels.open(id)}
            >
              {t(panels.get(id)!.title)}
            </button>
            <button
              type="button"
              className="vl-panel-tab-close"
              aria-label={t('common:actions.close')}
              onClick={() => panels.close(id)}
            >
              ×
            </button>
          </div>
        ))}
      </div>
      <div className="vl-panel-body" data-panel={activeId}>
        {active.render()}
      </div>
    </section>
  );
}
