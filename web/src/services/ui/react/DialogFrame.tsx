import { useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { useWorkbench } from './context';
import { initialFocusTarget, keepFocusInside, nothingFocused, restoreFocus } from './focus';

export interface DialogFrameProps {
  title: ReactNode;
  onClose(): void;
  children?: ReactNode;
  footer?: ReactNode;
  className?: string;
  closeOnBackdrop?: boolean;
  width?: number;
}

/** The modal box every dialog uses: backdrop, header with a close button, body, footer. */
export function DialogFrame({
  title,
  onClose,
  children,
  footer,
  className,
  closeOnBackdrop = true,
  width,
}: DialogFrameProps) {
  const { t, activePane } = useWorkbench();
  const boxRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  // Taken while rendering, before an autofocus element inside the box takes the focus.
  const [previous] = useState(() => document.activeElement);

  useLayoutEffect(() => {
    const box = boxRef.current;
    if (box && !box.contains(document.activeElement)) initialFocusTarget(box).focus();
    return () => {
      // After the box has left the page: only when nothing took the focus meanwhile.
      queueMicrotask(() => {
        if (nothingFocused()) restoreFocus(previous, activePane);
      });
    };
  }, [activePane, previous]);

  useLayoutEffect(() => (boxRef.current ? keepFocusInside(boxRef.current, true) : undefined), []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    onCloseRef.current();
  };
  const onBackdropDown = (event: MouseEvent) => {
    if (event.target !== event.currentTarget) return;
    if (closeOnBackdrop) onCloseRef.current();
    // A press beside the box leaves the focus where it is.
    else event.preventDefault();
  };

  return (
    <div className="vl-dialog-backdrop" onMouseDown={onBackdropDown}>
      <div
        ref={boxRef}
        className={`vl-dialog${className ? ` ${className}` : ''}`}
        role="dialog"
        aria-modal="true"
        tabIndex={-1}
        style={width ? { width } : undefined}
        onKeyDown={onKeyDown}
      >
        <header className="vl-dialog-header">
          <h2 className="vl-dialog-title">{title}</h2>
          <button
            type="button"
            className="vl-dialog-close"
            aria-label={t('common:actions.close')}
            onClick={() => onCloseRef.current()}
          >
            ×
          </button>
        </header>
        <div className="vl-dialog-body">{children}</div>
        {footer ? <footer className="vl-dialog-footer">{footer}</footer> : null}
      </div>
    </div>
  );
}
