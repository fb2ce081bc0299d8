// A name and an optional shortcut: the save dialog of recorded macros and of run commands.
import { useId, useState, type FormEvent, type ReactNode } from 'react';
import type { KeyOs } from '../../keybindings/keys';
import type { DialogClose } from '../dialogs';
import { DialogFrame } from './DialogFrame';
import { DialogFooter } from './DialogFooter';
import { captureProblem, ShortcutCapture } from './ShortcutCapture';

export interface SaveChoice {
  name: string;
  shortcut: string | null;
}

/** Texts in the UI language. */
export interface SaveWithShortcutTexts {
  title: string;
  name: string;
  shortcut: string;
  hint: string;
}

export function SaveWithShortcutDialog({
  os,
  className,
  texts,
  preface,
  nameProblem,
  replaces,
  conflicts,
  close,
}: {
  os: KeyOs;
  className: string;
  texts: SaveWithShortcutTexts;
  /** Shown above the name, e.g. what is being saved. */
  preface?: ReactNode;
  /** The problem of a typed name in the UI language, or null. */
  nameProblem(name: string): string | null;
  /** The note that saving replaces an entry of the same name, or null. */
  replaces(name: string): string | null;
  conflicts(key: string): string[];
  close: DialogClose<SaveChoice | null>;
}) {
  const id = useId();
  const [name, setName] = useState('');
  const [shortcut, setShortcut] = useState<string | null>(null);
  // An empty name is only an error once the user has typed or left the field.
  const [touched, setTouched] = useState(false);
  const problem = nameProblem(name);
  const replacing = problem ? null : replaces(name.trim());
  const ok = !problem && !captureProblem(shortcut, os);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (ok) close({ name: name.trim(), shortcut });
  };
  return (
    <DialogFrame
      title={texts.title}
      className={className}
      onClose={() => close(null)}
      footer={<DialogFooter onCancel={() => close(null)} formId={`${id}-form`} okDisabled={!ok} />}
    >
      <form id={`${id}-form`} className="vl-save-shortcut-form" onSubmit={submit}>
        {preface}
        <label htmlFor={`${id}-name`}>{texts.name}</label>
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
          onBlur={() => setTouched(true)}
        />
        {problem && (touched || name !== '') && <p className="vl-prompt-error">{problem}</p>}
        {replacing && <p className="vl-save-replaces">{replacing}</p>}
        <label>{texts.shortcut}</label>
        <ShortcutCapture os={os} value={shortcut} onChange={setShortcut} conflicts={conflicts} />
        <p className="vl-hint">{texts.hint}</p>
      </form>
    </DialogFrame>
  );
}
