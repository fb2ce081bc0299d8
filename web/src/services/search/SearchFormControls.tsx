// The history combo box and the search mode radio group, shared by the Find dialog's tabs and
// the tabs other features add to it.
import { useRef, useState, type KeyboardEvent } from 'react';
import type { SearchForm } from '../../base/search/query';

export function HistoryCombo({
  id,
  label,
  value,
  history,
  onChange,
  t,
  placeholder,
}: {
  id: string;
  label: string;
  value: string;
  history: string[];
  onChange(v: string): void;
  t(k: string): string;
  placeholder?: string;
}) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const inputRef = useRef<HTMLInputElement>(null);
  const show = (on: boolean) => {
    setOpen(on && history.length > 0);
    setActive(on && history.length > 0 ? 0 : -1);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.altKey && e.key === 'ArrowDown') {
      e.preventDefault();
      show(true);
      return;
    }
    if (!open) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const n = history.length;
      setActive((a) => (e.key === 'ArrowDown' ? Math.min(n - 1, a + 1) : Math.max(0, a - 1)));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      e.stopPropagation();
      if (active >= 0 && history[active] !== undefined) onChange(history[active]!);
      show(false);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      show(false);
    }
  };
  return (
    <div className="vl-find-combo">
      <label htmlFor={id}>{label}</label>
      <input
        ref={inputRef}
        id={id}
        className="vl-input"
        type="text"
        spellCheck={false}
        value={value}
        placeholder={placeholder}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
        onBlur={() => show(false)}
        autoComplete="off"
      />
      {/* Out of the Tab order so that Tab goes from field to field (Alt+Down opens the list from
          the keyboard); a click puts the focus in the field whose list it opens. */}
      <button
        type="button"
        className="vl-find-combo-btn"
        tabIndex={-1}
        aria-label={t('dialog.history')}
        aria-haspopup="listbox"
        aria-expanded={open}
        title={t('dialog.history')}
        disabled={history.length === 0}
        onMouseDown={(e) => {
          e.preventDefault();
          inputRef.current?.focus();
        }}
        onClick={() => show(!open)}
      >
        ▾
      </button>
      {open && (
        <ul className="vl-find-history" role="listbox">
          {history.map((entry, i) => (
            <li
              key={entry}
              role="option"
              aria-selected={i === active}
              className={i === active ? 'active' : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                onChange(entry);
                show(false);
              }}
            >
              {entry}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** The search mode group with the dot-matches-newline option, shared by the dialog's tabs. */
export function SearchModeGroup({
  name,
  form,
  set,
  t,
}: {
  name: string;
  form: SearchForm;
  set(changes: Partial<SearchForm>): void;
  t(key: string): string;
}) {
  const regex = form.mode === 'regex';
  return (
    <fieldset className="vl-find-mode">
      <legend>{t('dialog.searchMode')}</legend>
      <div role="radiogroup" className="vl-find-mode">
        {(['normal', 'extended', 'regex'] as const).map((mode) => (
          <label key={mode} data-mode={mode}>
            <input type="radio" name={name} checked={form.mode === mode} onChange={() => set({ mode })} />{' '}
            {t(`dialog.mode${mode[0]!.toUpperCase()}${mode.slice(1)}`)}
          </label>
        ))}
      </div>
      <label className={`vl-find-check${regex ? '' : ' disabled'}`} data-option="dotAll">
        <input
          type="checkbox"
          checked={form.dotAll}
          disabled={!regex}
          onChange={(e) => set({ dotAll: e.target.checked })}
        />{' '}
        {t('dialog.dotAll')}
      </label>
    </fieldset>
  );
}
