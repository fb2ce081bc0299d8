// The incremental search bar's view.
import { useLayoutEffect, useRef, type KeyboardEvent } from 'react';
import { useObservable } from '../../services/ui/react/hooks';
import type { IncBar, IncOptions } from './bar';

export interface BarProps {
  bar: IncBar;
  t(key: string, args?: Record<string, unknown>): string;
  mac: boolean;
  options: IncOptions;
  setOption(name: keyof IncOptions, value: boolean): void;
  close(): void;
  /** Whether a key with a modifier is bound to a forward (1) or backward (-1) step, else 0. */
  stepFor(event: KeyboardEvent): number;
  focused(): void;
}

const STATUS_KEYS = {
  notFound: 'bar.notFound',
  wrappedTop: 'bar.wrappedTop',
  wrappedBottom: 'bar.wrappedBottom',
} as const;

export function Bar({ bar, t, mac, options, setOption, close, stepFor, focused }: BarProps) {
  const state = useObservable(bar.state);
  const input = useRef<HTMLInputElement>(null);
  const composing = useRef(false);

  useLayoutEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, [state.focusSeq]);

  const onKeyDown = (e: KeyboardEvent) => {
    const mod = e.ctrlKey || e.altKey || e.metaKey;
    if (e.key === 'Escape' && !mod && !e.shiftKey) {
      e.preventDefault();
      close();
      return;
    }
    if ((e.key === 'Enter' || e.key === 'F3') && !mod) {
      if ((e.target as HTMLElement).tagName === 'BUTTON' && e.key === 'Enter') return;
      e.preventDefault();
      bar.step(e.shiftKey);
      return;
    }
    if (mod || /^F\d+$/.test(e.key)) {
      const dir = stepFor(e);
      if (dir !== 0) {
        e.preventDefault();
        e.stopPropagation();
        bar.step(dir < 0);
      }
    }
  };

  const count = state.count;
  const total = count ? (count.capped ? `${count.total}+` : String(count.total)) : '';
  const notFound = state.status === 'notFound';
  const check = (name: keyof IncOptions, label: string) => (
    <label className="vl-incsearch-check" data-option={name}>
      <input type="checkbox" checked={options[name]} onChange={(e) => setOption(name, e.target.checked)} /> {t(label)}
    </label>
  );
  return (
    <div
      className="vl-incsearch"
      role="search"
      data-pane={bar.pane}
      aria-label={t('bar.label')}
      onKeyDown={onKeyDown}
      onFocus={focused}
    >
      <label className="vl-incsearch-find">
        {t('bar.find')}
        <input
          ref={input}
          className={`vl-input vl-incsearch-input${notFound ? ' not-found' : ''}`}
          aria-invalid={notFound || undefined}
          type="text"
          spellCheck={false}
          value={state.text}
          onChange={(e) => bar.setText(e.target.value, composing.current)}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={(e) => {
            composing.current = false;
            bar.setText((e.target as HTMLInputElement).value, false);
          }}
        />
      </label>
      <button
        type="button"
        className="vl-incsearch-btn"
        data-action="previous"
        title={t('bar.previous', { key: mac ? '⇧Enter' : 'Shift+Enter' })}
        onClick={() => bar.step(true)}
      >
        ↑
      </button>
      <button
        type="button"
        className="vl-incsearch-btn"
        data-action="next"
        title={t('bar.next', { key: 'Enter' })}
        onClick={() => bar.step(false)}
      >
        ↓
      </button>
      {check('highlightAll', 'bar.highlightAll')}
      {check('matchCase', 'bar.matchCase')}
      {check('wholeWord', 'bar.wholeWord')}
      <span className="vl-incsearch-status" data-status={state.status}>
        {state.status === 'none' ? '' : t(STATUS_KEYS[state.status])}
      </span>
      <span className="vl-incsearch-count" data-count={count ? 'shown' : 'none'}>
        {count
          ? count.index > 0
            ? t('bar.countOf', { index: count.index, total })
            : t('bar.countTotal', { count: count.total, total })
          : ''}
      </span>
      <button
        type="button"
        className="vl-incsearch-btn vl-incsearch-close"
        data-action="close"
        title={t('bar.close')}
        onClick={close}
      >
        ×
      </button>
    </div>
  );
}
