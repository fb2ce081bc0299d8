// The Run a Macro Multiple Times dialog.
import { useId, useState, type FormEvent } from 'react';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { useWorkbench } from '../../services/ui/react/context';
import { MAX_RUNS } from './playback';

/** What the dialog chose; `name` is missing for the current recording. */
export interface RunChoice {
  name?: string;
  times: string;
  untilEof: boolean;
}

export function validTimes(text: string): boolean {
  if (!/^\s*\d+\s*$/.test(text)) return false;
  const n = Number(text.trim());
  return n >= 1 && n <= MAX_RUNS;
}

export function RunMacroDialog({
  hasCurrent,
  names,
  initial,
  locale,
  close,
}: {
  hasCurrent: boolean;
  names: readonly string[];
  initial: RunChoice;
  locale: string;
  close: DialogClose<RunChoice | null>;
}) {
  const { t } = useWorkbench();
  const id = useId();
  const [choice, setChoice] = useState<RunChoice>(initial);
  const valid = choice.untilEof || validTimes(choice.times);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (valid) close(choice);
  };
  const CURRENT = '\u0000current';
  return (
    <DialogFrame
      title={t('macros:run.title')}
      className="vl-macro-run"
      onClose={() => close(null)}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          formId={`${id}-form`}
          okDisabled={!valid}
          okLabel={t('macros:run.run')}
        />
      }
    >
      <form id={`${id}-form`} className="vl-macro-run-form" onSubmit={submit}>
        <label htmlFor={`${id}-macro`}>{t('macros:run.macro')}</label>
        <select
          id={`${id}-macro`}
          name="macro"
          value={choice.name ?? CURRENT}
          onChange={(e) => setChoice({ ...choice, name: e.target.value === CURRENT ? undefined : e.target.value })}
        >
          {hasCurrent && <option value={CURRENT}>{t('macros:run.current')}</option>}
          {names.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
        <label className="vl-macro-run-choice">
          <input
            type="radio"
            name="how"
            checked={!choice.untilEof}
            onChange={() => setChoice({ ...choice, untilEof: false })}
          />
          {t('macros:run.run')}
          <input
            type="number"
            name="times"
            min={1}
            max={MAX_RUNS}
            disabled={choice.untilEof}
            value={choice.times}
            onChange={(e) => setChoice({ ...choice, times: e.target.value })}
          />
          {t('macros:run.times')}
        </label>
        <label className="vl-macro-run-choice">
          <input
            type="radio"
            name="how"
            checked={choice.untilEof}
            onChange={() => setChoice({ ...choice, untilEof: true })}
          />
          {t('macros:run.untilEof')}
        </label>
        {!valid && (
          <p className="vl-prompt-error">{t('macros:run.invalid', { max: MAX_RUNS.toLocaleString(locale) })}</p>
        )}
      </form>
    </DialogFrame>
  );
}
