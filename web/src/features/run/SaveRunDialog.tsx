// The save dialog of the Run dialog: a name and an optional shortcut for the command line.
import { useId, useState, type FormEvent } from 'react';
import type { KeyOs } from '../../app/keybindings/keys';
import type { DialogClose } from '../../app/ui/dialogs';
import { DialogFrame } from '../../app/ui/react/DialogFrame';
import { useWorkbench } from '../../app/ui/react/context';
import { captureProblem, ShortcutCapture } from '../macros/ShortcutCapture';

export const MAX_NAME = 100;

export interface SaveRunChoice {
  name: string;
  shortcut: string | null;
}

/** The problem of a typed name as a text key, or null. */
export function nameProblemKey(name: string): string | null {
  const trimmed = name.trim();
  if (!trimmed) return 'run:save.error.empty';
  if (trimmed.length > MAX_NAME) return 'run:save.error.tooLong';
  return null;
}

export function SaveRunDialog({
  os,
  command,
  exists,
  conflicts,
  close,
}: {
  os: KeyOs;
  command: string;
  exists(name: string): boolean;
  conflicts(key: string): string[];
  close: DialogClose<SaveRunChoice | null>;
}) {
  const { t } = useWorkbench();
  const id = useId();
  const [name, setName] = useState('');
  const [left, setLeft] = useState(false);
  const [shortcut, setShortcut] = useState<string | null>(null);
  const problem = nameProblemKey(name);
  const ok = problem === null && !captureProblem(shortcut, os);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (ok) close({ name: name.trim(), shortcut });
  };
  return (
    <DialogFrame
      title={t('run:save.title')}
      className="vl-run-save"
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
        <code className="vl-run-save-command">{command}</code>
        <label htmlFor={`${id}-name`}>{t('run:save.name')}</label>
        <input
          id={`${id}-name`}
          name="name"
          type="text"
          className="vl-prompt-input"
          autoFocus
          maxLength={120}
          value={name}
          onChange={(e) => setName(e.target.value)}
          onBlur={() => setLeft(true)}
        />
        {problem && (left || name !== '') && <p className="vl-prompt-error">{t(problem)}</p>}
        {!problem && exists(name.trim()) && <p className="vl-run-replaces">{t('run:save.replaces', { name: name.trim() })}</p>}
        <label>{t('run:save.shortcut')}</label>
        <ShortcutCapture os={os} value={shortcut} onChange={setShortcut} conflicts={conflicts} />
        <p className="vl-hint">{t('run:save.hint')}</p>
      </form>
    </DialogFrame>
  );
}
