import { useId, useState, type FormEvent } from 'react';
import type { DialogClose, PromptOptions } from '../dialogs';
import { useWorkbench } from './context';
import { DialogFrame } from './DialogFrame';
import { DialogFooter } from './DialogFooter';

export function PromptDialog({ options, close }: { options: PromptOptions; close: DialogClose<string | null> }) {
  const { t } = useWorkbench();
  const [value, setValue] = useState(options.value ?? '');
  const error = options.validate ? options.validate(value) : null;
  const fieldId = useId();
  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    if (error === null) close(value);
  };
  return (
    <DialogFrame
      title={options.title}
      className="vl-prompt"
      onClose={() => close(null)}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          formId={`${fieldId}-form`}
          okDisabled={error !== null}
          okLabel={options.okLabel ?? t('common:actions.ok')}
        />
      }
    >
      <form id={`${fieldId}-form`} onSubmit={submit}>
        {options.label ? <label htmlFor={fieldId}>{options.label}</label> : null}
        <input
          id={fieldId}
          type="text"
          className="vl-prompt-input"
          value={value}
          placeholder={options.placeholder}
          aria-invalid={error !== null}
          onFocus={(event) => event.currentTarget.select()}
          onChange={(event) => setValue(event.currentTarget.value)}
        />
        {error !== null ? <div className="vl-prompt-error">{error}</div> : null}
      </form>
    </DialogFrame>
  );
}
