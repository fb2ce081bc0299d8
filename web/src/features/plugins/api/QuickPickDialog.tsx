// A plugin's quick pick: a filter field over the items, at most 500 rows shown at once, one item
// picked with Enter or a click, or several checked with check boxes and confirmed with Ctrl+Enter
// or OK.
import { useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { DialogClose, DialogService } from '../../../services/ui/dialogs';
import { DialogFrame } from '../../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../../services/ui/react/DialogFooter';
import { useWorkbench } from '../../../services/ui/react/context';
import { matchesSearch } from '../../../services/preferences/validate';
import './quick-pick.css';

export interface QuickPickItem {
  label: string;
  description?: string;
  detail?: string;
}

export interface QuickPickOptions {
  title: string;
  placeholder?: string;
  canPickMany: boolean;
  items: readonly QuickPickItem[];
  locale: string;
}

export const MAX_SHOWN = 500;

/** The indices of the items that match the filter, in item order. */
export function matchingItems(items: readonly QuickPickItem[], filter: string, locale: string): number[] {
  const found: number[] = [];
  items.forEach((item, index) => {
    const text = item.description ? `${item.label} ${item.description}` : item.label;
    if (matchesSearch(text, filter, locale)) found.push(index);
  });
  return found;
}

export function QuickPickDialog({
  options,
  close,
}: {
  options: QuickPickOptions;
  close: DialogClose<number | number[] | null>;
}) {
  const { t } = useWorkbench();
  const [filter, setFilter] = useState('');
  const [active, setActive] = useState(0);
  const [checked, setChecked] = useState<ReadonlySet<number>>(() => new Set());
  const matches = useMemo(() => matchingItems(options.items, filter, options.locale), [options, filter]);
  const shown = matches.slice(0, MAX_SHOWN);
  const listRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    listRef.current?.querySelector('[data-active="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [active, filter]);

  const confirm = () => close([...checked].sort((a, b) => a - b));
  const toggle = (index: number) =>
    setChecked((now) => {
      const next = new Set(now);
      if (!next.delete(index)) next.add(index);
      return next;
    });
  const choose = (position: number) => {
    const index = shown[position];
    if (index === undefined) return;
    if (options.canPickMany) toggle(index);
    else close(index);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (shown.length === 0) return;
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setActive((a) => (a + step + shown.length) % shown.length);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (options.canPickMany && (event.ctrlKey || event.metaKey)) confirm();
      else choose(active);
    }
  };

  return (
    <DialogFrame
      title={options.title}
      className="vl-quick-pick"
      width={520}
      onClose={() => close(null)}
      footer={options.canPickMany ? <DialogFooter onCancel={() => close(null)} onOk={confirm} /> : undefined}
    >
      <input
        className="vl-picker-filter"
        autoFocus
        value={filter}
        placeholder={options.placeholder ?? t('plugins:quickPick.placeholder')}
        aria-label={options.placeholder ?? t('plugins:quickPick.placeholder')}
        onChange={(event) => {
          setFilter(event.target.value);
          setActive(0);
        }}
        onKeyDown={onKeyDown}
      />
      <div ref={listRef} className="vl-quick-pick-list" role="listbox" aria-multiselectable={options.canPickMany}>
        {shown.length === 0 && <div className="vl-quick-pick-empty">{t('plugins:quickPick.empty')}</div>}
        {shown.map((index, position) => {
          const item = options.items[index]!;
          return (
            <div
              key={index}
              role="option"
              aria-selected={options.canPickMany ? checked.has(index) : position === active}
              data-active={position === active}
              className={`vl-quick-pick-row${position === active ? ' vl-quick-pick-row-active' : ''}`}
              onMouseMove={() => setActive(position)}
              onClick={() => choose(position)}
            >
              {options.canPickMany && (
                <input type="checkbox" tabIndex={-1} checked={checked.has(index)} readOnly aria-hidden="true" />
              )}
              <span className="vl-quick-pick-text">
                <span className="vl-quick-pick-label">{item.label}</span>
                {item.description && <span className="vl-quick-pick-description">{item.description}</span>}
                {item.detail && <span className="vl-quick-pick-detail">{item.detail}</span>}
              </span>
            </div>
          );
        })}
        {matches.length > MAX_SHOWN && (
          <div className="vl-quick-pick-more">{t('plugins:quickPick.more', { count: matches.length - MAX_SHOWN })}</div>
        )}
      </div>
    </DialogFrame>
  );
}

/** Opens the quick pick: the chosen index, the checked indices in ascending order, or null. */
export function showQuickPickDialog(
  dialogs: DialogService,
  options: QuickPickOptions,
): Promise<number | number[] | null> {
  return dialogs.show<number | number[] | null>((close) => <QuickPickDialog options={options} close={close} />, null);
}
