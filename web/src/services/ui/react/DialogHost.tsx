import { useEffect, useRef } from 'react';
import type { DialogRenderers, DialogService } from '../dialogs';
import { useWorkbench } from './context';
import { nothingFocused } from './focus';
import { useObservable } from './hooks';
import { MessageDialog } from './MessageDialog';
import { PromptDialog } from './PromptDialog';

export const dialogRenderers: DialogRenderers = {
  message: (options, close) => <MessageDialog options={options} close={close} />,
  prompt: (options, close) => <PromptDialog options={options} close={close} />,
};

/** Installs the message and prompt views; the returned function removes them. */
export function installDialogRenderers(dialogs: DialogService): () => void {
  dialogs.setRenderers(dialogRenderers);
  return () => dialogs.setRenderers(null);
}

/** Renders every open dialog in its own layer, in stack order. */
export function DialogHost() {
  const { dialogs, focusActivePane } = useWorkbench();
  const stack = useObservable(dialogs.stack);
  const layersRef = useRef<HTMLDivElement>(null);
  const previousLength = useRef(stack.length);

  useEffect(() => installDialogRenderers(dialogs), [dialogs]);

  useEffect(() => {
    const shrank = stack.length < previousLength.current;
    previousLength.current = stack.length;
    if (!shrank) return;
    // Let the closed dialog restore its own focus first.
    queueMicrotask(() => {
      if (!nothingFocused()) return;
      const boxes = layersRef.current?.querySelectorAll<HTMLElement>('.vl-dialog-layer [role="dialog"]');
      const top = boxes?.[boxes.length - 1];
      if (top) top.focus();
      else focusActivePane?.();
    });
  }, [stack]);

  return (
    <div ref={layersRef} className="vl-dialogs">
      {stack.map((entry) => (
        <div key={entry.id} className="vl-dialog-layer" data-dialog-id={entry.id}>
          {entry.render(entry.close)}
        </div>
      ))}
    </div>
  );
}
