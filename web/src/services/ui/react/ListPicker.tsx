// A modal list with a filter field: arrows and page keys move the active row, Enter or a click
// picks it, typing starts again at the first row.
import { Check } from 'lucide-react';
import { useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { DialogClose } from '../dialogs';
import { DialogFrame } from './DialogFrame';
import { useWorkbench } from './context';
import './list-picker.css';

export interface PickerRow<T> {
  key: string;
  label: string;
  value: T;
  /** Rows are shown under a header per run of equal group. */
  group?: string;
  current?: boolean;
  /** Shown after the label (badges, extensions). */
  extra?: React.ReactNode;
  id?: string;
}

export interface ListPickerOptions<T> {
  title: string;
  className: string;
  placeholder: string;
  empty: string;
  listId?: string;
  listClassName?: string;
  /** Whether a current row bears a check mark; otherwise its `extra` shows it. */
  markCurrent?: boolean;
  filter(query: string): PickerRow<T>[];
}

const PAGE = 10;

export function ListPicker<T>({ options, close }: { options: ListPickerOptions<T>; close: DialogClose<T | null> }) {
  const { t } = useWorkbench();
  const [query, setQuery] = useState('');
  const rows = useMemo(() => options.filter(query), [options, query]);
  const [active, setActive] = useState(() =>
    Math.max(
      0,
      rows.findIndex((r) => r.current),
    ),
  );
  const listRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    listRef.current?.querySelector('[data-active="true"]')?.scrollIntoView({ block: 'nearest' });
  }, [active, rows]);

  const move = (delta: number) => setActive((a) => Math.min(Math.max(0, a + delta), Math.max(0, rows.length - 1)));
  const pick = (index: number) => {
    const row = rows[index];
    if (row) close(row.value);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const deltas: Record<string, number> = { ArrowDown: 1, ArrowUp: -1, PageDown: PAGE, PageUp: -PAGE };
    if (event.key in deltas) {
      event.preventDefault();
      move(deltas[event.key]!);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      pick(active);
    }
  };

  let lastGroup: string | undefined;
  return (
    <DialogFrame
      title={options.title}
      className={options.className}
      width={440}
      onClose={() => close(null)}
      footer={
        <button type="button" className="vl-btn" onClick={() => close(null)}>
          {t('common:actions.cancel')}
        </button>
      }
    >
      <input
        className="vl-picker-filter"
        autoFocus
        value={query}
        placeholder={options.placeholder}
        aria-label={options.placeholder}
        onChange={(event) => {
          setQuery(event.target.value);
          setActive(0);
        }}
        onKeyDown={onKeyDown}
      />
      <div ref={listRef} id={options.listId} className={`vl-picker-list ${options.listClassName ?? ''}`} role="listbox">
        {rows.length === 0 && <div className="vl-picker-empty">{options.empty}</div>}
        {rows.map((row, index) => {
          const header = row.group !== undefined && row.group !== lastGroup ? row.group : null;
          lastGroup = row.group;
          return (
            <div key={row.key}>
              {header !== null && (
                <div className="vl-picker-group" role="presentation">
                  {header}
                </div>
              )}
              <div
                id={row.id}
                role="option"
                aria-selected={index === active}
                data-active={index === active}
                className={`vl-picker-row${index === active ? ' vl-picker-row-active' : ''}`}
                onMouseMove={() => setActive(index)}
                onClick={() => pick(index)}
              >
                {options.markCurrent !== false && (
                  <span className="vl-picker-mark">
                    {row.current ? <Check size={12} strokeWidth={2} aria-hidden="true" /> : null}
                  </span>
                )}
                <span className="vl-picker-label">{row.label}</span>
                {row.extra}
              </div>
            </div>
          );
        })}
      </div>
    </DialogFrame>
  );
}
