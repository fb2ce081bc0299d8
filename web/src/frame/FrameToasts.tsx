// Toasts, moved into the topmost modal dialog's backdrop while one is open so they stay usable.
import { useLayoutEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { useObservable } from '../app/ui/react/hooks';
import { Toasts } from '../app/ui/react/Toasts';
import { useFrameApp } from './app-context';

function topModalBackdrop(): Element | null {
  const layers = [...document.querySelectorAll('.vl-dialog-layer')];
  for (let i = layers.length - 1; i >= 0; i--) {
    const backdrop = layers[i]!.querySelector('.vl-dialog-backdrop');
    if (backdrop?.querySelector('[aria-modal="true"]')) return backdrop;
  }
  return null;
}

export function FrameToasts() {
  const app = useFrameApp();
  const stack = useObservable(app.dialogs.stack);
  const items = useObservable(app.notifications.items);
  const [host, setHost] = useState<Element | null>(null);
  useLayoutEffect(() => {
    setHost(stack.length > 0 && items.length > 0 ? topModalBackdrop() : null);
  }, [stack, items]);
  return host ? createPortal(<Toasts />, host) : <Toasts />;
}
