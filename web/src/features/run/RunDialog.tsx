// The Run dialog: a command line with history, file and variable insertion, a preview of the
// expanded line, and the capture choice.
import { useId, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { useWorkbench } from '../../services/ui/react/context';
import { VARIABLES, type VariableValues } from './expand';

export interface RunChoice {
  text: string;
  capture: boolean;
}

export interface RunDialogProps {
  history: readonly string[];
  capture: boolean;
  values: VariableValues;
  expand(text: string): string;
  /** The chosen path quoted for the caret position after `before`, or null when cancelled. */
  browse(before: string): Promise<string | null>;
  save(text: string, capture: boolean): Promise<void>;
  close: DialogClose<RunChoice | null>;
}

const VALUE_SHOWN = 60;
const ENVIRONMENT = '$(SYS.)';

export function RunDialog({ history, capture: initialCapture, values, expand, browse, save, close }: RunDialogProps) {
  const { t } = useWorkbench();
  const id = useId();
  const input = useRef<HTMLInputElement>(null);
  const [text, setText] = useState(history[0] ?? '');
  const [capture, setCapture] = useState(initialCapture);
  const [listOpen, setListOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const blank = text.trim() === '';

  const take = (entry: string) => {
    setText(entry);
    setListOpen(false);
    requestAnimationFrame(() => {
      input.current?.focus();
      input.current?.setSelectionRange(entry.length, entry.length);
    });
  };

  /** Replaces the input's selection and puts the caret at `caret` within the inserted text. */
  const insert = (inserted: string, caret = inserted.length) => {
    const field = input.current;
    const from = field?.selectionStart ?? text.length;
    const to = field?.selectionEnd ?? text.length;
    setText(text.slice(0, from) + inserted + text.slice(to));
    requestAnimationFrame(() => {
      field?.focus();
      field?.setSelectionRange(from + caret, from + caret);
    });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (history.length === 0) return;
    const n = history.length;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const down = event.key === 'ArrowDown';
      if (!listOpen) {
        setListOpen(true);
        setHighlight(down ? 0 : n - 1);
      } else setHighlight((h) => (h + (down ? 1 : n - 1)) % n);
    } else if (event.key === 'Enter' && listOpen) {
      event.preventDefault();
      take(history[highlight]);
    } else if (event.key === 'Escape' && listOpen) {
      event.preventDefault();
      event.stopPropagation();
      setListOpen(false);
    }
  };

  const onBrowse = async () => {
    const before = text.slice(0, input.current?.selectionStart ?? text.length);
    const quoted = await browse(before);
    if (quoted === null) input.current?.focus();
    else insert(quoted);
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!blank) close({ text, capture });
  };

  const onSave = async () => {
    await save(text, capture);
    input.current?.focus();
  };

  const variableLabel = (name: string) => {
    const value = values[name as keyof VariableValues];
    if (!value) return `$(${name})`;
    return `$(${name}) — ${value.length > VALUE_SHOWN ? `${value.slice(0, VALUE_SHOWN)}…` : value}`;
  };

  return (
    <DialogFrame
      title={t('run:dialog.title')}
      className="vl-run-dialog"
      onClose={() => close(null)}
      width={560}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          formId={`${id}-form`}
          okDisabled={blank}
          okLabel={t('run:dialog.run')}
          leading={
            <button type="button" className="vl-btn" disabled={blank} onClick={() => void onSave()}>
              {t('run:dialog.save')}
            </button>
          }
        />
      }
    >
      <form id={`${id}-form`} onSubmit={submit}>
        <label htmlFor={`${id}-command`}>{t('run:dialog.program')}</label>
        <div className="vl-run-command-row">
          <div className="vl-run-combo">
            <input
              id={`${id}-command`}
              ref={input}
              type="text"
              className="vl-prompt-input vl-run-command"
              spellCheck={false}
              autoComplete="off"
              role="combobox"
              aria-expanded={listOpen}
              aria-controls={`${id}-history`}
              autoFocus
              value={text}
              onFocus={(e) => {
                if (e.currentTarget.dataset.selected !== 'true') {
                  e.currentTarget.dataset.selected = 'true';
                  e.currentTarget.select();
                }
              }}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={onKeyDown}
              onBlur={() => setListOpen(false)}
            />
            <button
              type="button"
              className="vl-btn vl-run-history-toggle"
              aria-label={t('run:dialog.history')}
              title={t('run:dialog.history')}
              disabled={history.length === 0}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => {
                setHighlight(0);
                setListOpen((open) => !open);
                input.current?.focus();
              }}
            >
              ▾
            </button>
            {listOpen && (
              <ul id={`${id}-history`} className="vl-run-history" role="listbox" aria-label={t('run:dialog.history')}>
                {history.map((entry, i) => (
                  <li
                    key={entry}
                    role="option"
                    aria-selected={i === highlight}
                    className={i === highlight ? 'active' : undefined}
                    onMouseDown={(e) => {
                      e.preventDefault();
                      take(entry);
                    }}
                  >
                    {entry}
                  </li>
                ))}
              </ul>
            )}
          </div>
          <button
            type="button"
            className="vl-btn vl-run-browse"
            title={t('run:dialog.browse')}
            aria-label={t('run:dialog.browse')}
            onClick={() => void onBrowse()}
          >
            …
          </button>
        </div>
        <select
          className="vl-run-variables"
          value=""
          aria-label={t('run:dialog.insertVariable')}
          onChange={(e) => {
            const choice = e.target.value;
            if (choice === ENVIRONMENT) insert(ENVIRONMENT, ENVIRONMENT.length - 1);
            else if (choice) insert(choice);
          }}
        >
          <option value="" disabled>
            {t('run:dialog.insertVariable')}
          </option>
          {VARIABLES.map((name) => (
            <option key={name} value={`$(${name})`}>
              {variableLabel(name)}
            </option>
          ))}
          <option value={ENVIRONMENT}>{`$(SYS.…) — ${t('run:dialog.environment')}`}</option>
        </select>
        <label className="vl-run-capture">
          <input type="checkbox" checked={capture} onChange={(e) => setCapture(e.target.checked)} />
          {t('run:dialog.capture')}
        </label>
        <p className="vl-run-preview">
          {blank ? (
            t('run:dialog.hint')
          ) : (
            <>
              {t('run:dialog.preview')} <code>{expand(text)}</code>
            </>
          )}
        </p>
      </form>
    </DialogFrame>
  );
}
