// The Save Current Recorded Macro dialog: a name and an optional shortcut.
import { useId, useState, type FormEvent } from 'react';
import { keyLabelFor, type KeyOs } from '../../app/keybindings/keys';
import type { DialogClose } from '../../app/ui/dialogs';
import { DialogFrame } from '../../app/ui/react/DialogFrame';
import { useWorkbench } from '../../app/ui/react/context';
import { captureProblem, ShortcutCapture } from './ShortcutCapture';

export interface SaveChoice {
  name: string;
  shortcut: string | null;
}

export function SaveMacroDialog({
  os,
  existing,
  validateName,
  conflicts,
  close,
}: {
  os: KeyOs;
  existing: readonly string[];
  validateName(name: string): string | null;
  conflicts(key: string): string[];
  close: DialogClose<SaveChoice | null>;
}) {
  const { t } = useWorkbench();
  const id = useId();
  const [name, setName] = useState('');
  const [shortcut, setShortcut] = useState<string | null>(null);
  const [touched, setTouched] = useState(false);
  const error = validateName(name);
  const ok = !error && !captureProblem(shortcut, os);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (ok) close({ name: name.trim(), shortcut });
  };
  const example = keyLabelFor(os === 'macos' ? 'Ctrl-Meta-y' : 'Ctrl-Alt-y', os);
  return (
    <DialogFrame
      title={t('macros:save.title')}
      className="vl-macro-save"
      onClose={() => close(null)}
      footer={
        <>
          <button type="button" className="vl-btn" onClick={() => close(null)}>
            {t('common:actions.cancel')}
          </button>
          <button type="submit" form={`${id}-form`} className="vl-btn vl-btn-primary" data-primary="true" disabled={!ok}>
            {t('common:actions.ok')}
          </button>
        </>
      }
    >
      <form id={`${id}-form`} onSubmit={submit}>
        <label htmlFor={`${id}-name`}>{t('macros:save.name')}</label>
        <input
          id={`${id}-name`}
          name="name"
          type="text"
          className="vl-prompt-input"
          autoFocus
          maxLength={120}
          value={name}
          onChange={(e) => {
            setName(e.target.value);
            setTouched(true);
          }}
        />
        {touched && error && <p className="vl-prompt-error">{error}</p>}
        {!error && existing.includes(name.trim()) && <p className="vl-macro-replaces">{t('macros:save.replaces', { name: name.trim() })}</p>}
        <label>{t('macros:save.shortcut')}</label>
        <ShortcutCapture os={os} value={shortcut} onChange={setShortcut} conflicts={conflicts} />
        <p className="vl-hint">{t('macros:save.hint', { example })}</p>
      </form>
    </DialogFrame>
  );
}
