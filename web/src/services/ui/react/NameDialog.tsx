import { useId, useLayoutEffect, useRef, useState, type FormEvent } from 'react';
import type { DialogClose } from '../dialogs';
import { DialogFrame } from './DialogFrame';
import { DialogFooter } from './DialogFooter';

export interface NameDialogOptions {
  title: string;
  label: string;
  value: string;
  okLabel: string;
  /** Select the name without its extension (renaming a file). */
  selectStem: boolean;
  /** Show a problem before the user types (renaming). */
  showErrorAtOnce: boolean;
  /** The problem with a trimmed name, or null when it can be used. */
  validate(value: string): string | null;
  /** A class of the caller's own beside the shared one. */
  className?: string;
}

/** Asks for a file or folder name; closes with the trimmed name, or null when cancelled. */
export function NameDialog({ options, close }: { options: NameDialogOptions; close: DialogClose<string | null> }) {
  const [value, setValue] = useState(options.value);
  const [typed, setTyped] = useState(options.showErrorAtOnce);
  const inputRef = useRef<HTMLInputElement>(null);
  const fieldId = useId();
  const name = value.trim();
  const error = options.validate(name);

  useLayoutEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    input.focus();
    const dot = options.value.lastIndexOf('.');
    input.setSelectionRange(0, options.selectStem && dot > 0 ? dot : options.value.length);
  }, [options.selectStem, options.value]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (error === null) close(name);
    else setTyped(true);
  };
  return (
    <DialogFrame
      title={options.title}
      className={`vl-prompt vl-name-dialog${options.className ? ` ${options.className}` : ''}`}
      width={420}
      onClose={() => close(null)}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          formId={`${fieldId}-form`}
          okDisabled={error !== null}
          okLabel={options.okLabel}
        />
      }
    >
      <form id={`${fieldId}-form`} onSubmit={submit}>
        <label htmlFor={fieldId}>{options.label}</label>
        <input
          ref={inputRef}
          id={fieldId}
          type="text"
          className="vl-prompt-input"
          value={value}
          spellCheck={false}
          aria-invalid={typed && error !== null}
          onChange={(event) => {
            setValue(event.currentTarget.value);
            setTyped(true);
          }}
        />
        {typed && error !== null ? <div className="vl-prompt-error">{error}</div> : null}
      </form>
    </DialogFrame>
  );
}
