// The password dialog of encryption (password twice) and decryption (once). The password only
// lives in this dialog's state and in the answer; nothing keeps it.
import { useId, useState, type FormEvent } from 'react';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { useWorkbench } from '../../services/ui/react/context';
import './securitytools.css';

export function PasswordDialog({ mode, close }: { mode: 'encrypt' | 'decrypt'; close: DialogClose<string | null> }) {
  const { t } = useWorkbench();
  const id = useId();
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [shown, setShown] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const encrypting = mode === 'encrypt';

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (password === '') setError(t('securitytools:dialog.empty'));
    else if (encrypting && password !== confirm) setError(t('securitytools:dialog.mismatch'));
    else close(password);
  };
  const field = (label: string, value: string, set: (value: string) => void, suffix: string) => (
    <label className="vl-field">
      <span>{label}</span>
      <input
        id={`${id}-${suffix}`}
        type={shown ? 'text' : 'password'}
        autoComplete="off"
        spellCheck={false}
        value={value}
        aria-invalid={error !== null}
        onChange={(event) => {
          set(event.currentTarget.value);
          setError(null);
        }}
      />
    </label>
  );
  return (
    <DialogFrame
      title={t(encrypting ? 'securitytools:dialog.encryptTitle' : 'securitytools:dialog.decryptTitle')}
      className="vl-password-dialog"
      width={440}
      closeOnBackdrop={false}
      onClose={() => close(null)}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          formId={`${id}-form`}
          leading={
            <button
              type="button"
              className="vl-btn vl-password-toggle"
              aria-pressed={shown}
              onClick={() => setShown((on) => !on)}
            >
              {t(shown ? 'securitytools:dialog.hide' : 'securitytools:dialog.show')}
            </button>
          }
        />
      }
    >
      <form id={`${id}-form`} className="vl-password-form" onSubmit={submit}>
        <p className="vl-password-hint">
          {t(encrypting ? 'securitytools:dialog.encryptHint' : 'securitytools:dialog.decryptHint')}
        </p>
        {field(t('securitytools:dialog.password'), password, setPassword, 'password')}
        {encrypting ? field(t('securitytools:dialog.confirm'), confirm, setConfirm, 'confirm') : null}
        {error !== null ? (
          <div className="vl-password-error" role="alert">
            {error}
          </div>
        ) : null}
      </form>
    </DialogFrame>
  );
}
