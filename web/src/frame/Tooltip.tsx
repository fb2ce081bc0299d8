import { useLayoutEffect, useRef, useState } from 'react';
import { useObservable } from '../services/ui/react/hooks';
import { placeTooltip, type TooltipController } from './tooltip';

export function TooltipView({ controller }: { controller: TooltipController }) {
  const shown = useObservable(controller.shown);
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    if (!shown || !ref.current) {
      setPosition(null);
      return;
    }
    setPosition(
      placeTooltip(
        { x: shown.x, y: shown.y },
        { width: ref.current.offsetWidth, height: ref.current.offsetHeight },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [shown]);
  if (!shown) return null;
  return (
    <div
      ref={ref}
      className="vl-tooltip"
      role="tooltip"
      style={
        position
          ? { left: position.left, top: position.top }
          : { left: shown.x, top: shown.y + 20, visibility: 'hidden' }
      }
    >
      {shown.text}
    </div>
  );
}
