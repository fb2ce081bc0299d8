import type { CSSProperties, Ref } from 'react';
import { BidiText } from './BidiText';
import { useWorkbench } from './context';
import { useObservable } from './hooks';

/** The notification list: one toast per item with its actions and a close button. */
export function Toasts({ style, listRef }: { style?: CSSProperties; listRef?: Ref<HTMLDivElement> } = {}) {
  const { notifications } = useWorkbench();
  const items = useObservable(notifications.items);
  if (items.length === 0) return null;
  return (
    <div ref={listRef} className="vl-toasts" aria-live="polite" style={style}>
      {items.map((item) => (
        <div
          key={item.id}
          className={`vl-toast ${item.kind}`}
          role={item.kind === 'error' ? 'alert' : 'status'}
          data-toast-id={item.id}
        >
          <div className="vl-toast-message">
            <BidiText text={item.message} />
          </div>
          {item.detail ? (
            <div className="vl-toast-detail">
              <BidiText text={item.detail} />
            </div>
          ) : null}
          {item.actions?.map((action, index) => (
            <button
              key={index}
              type="button"
              className="vl-toast-action"
              onClick={() => {
                notifications.dismiss(item.id);
                action.run();
              }}
            >
              {action.label}
            </button>
          ))}
          <button
            type="button"
            className="vl-toast-close"
            aria-label="×"
            onClick={() => notifications.dismiss(item.id)}
          >
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
