// The permissions of a remote file or folder: nine boxes and the octal number, kept in step.
import { useId, useState } from 'react';
import type { DialogClose } from '../../../services/ui/dialogs';
import { DialogFooter } from '../../../services/ui/react/DialogFooter';
import { DialogFrame } from '../../../services/ui/react/DialogFrame';
import { useWorkbench } from '../../../services/ui/react/context';
import { formatOctalMode, parseOctalMode, permissionBit } from './permissions';
import './remote-panel.css';

const ROWS = ['owner', 'group', 'others'] as const;
const COLUMNS = ['read', 'write', 'execute'] as const;

export function PermissionsDialog({
  name,
  mode,
  close,
}: {
  name: string;
  mode: number;
  close: DialogClose<number | null>;
}) {
  const { t } = useWorkbench();
  const id = useId();
  const [current, setCurrent] = useState(mode & 0o7777);
  const [field, setField] = useState(formatOctalMode(mode & 0o7777));
  const valid = parseOctalMode(field) !== null;

  const toggle = (bit: number, on: boolean) => {
    const next = on ? current | bit : current & ~bit;
    setCurrent(next);
    setField(formatOctalMode(next));
  };
  const type = (text: string) => {
    setField(text);
    const parsed = parseOctalMode(text);
    if (parsed !== null) setCurrent(parsed);
  };

  return (
    <DialogFrame
      title={t('remote:permissions.title')}
      className="vl-remote-permissions"
      width={380}
      onClose={() => close(null)}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          formId={`${id}-form`}
          okLabel={t('remote:permissions.apply')}
          okDisabled={!valid}
        />
      }
    >
      <form
        id={`${id}-form`}
        onSubmit={(event) => {
          event.preventDefault();
          if (valid) close(current);
        }}
      >
        <p>{t('remote:permissions.for', { name })}</p>
        <table className="vl-remote-permissions-grid">
          <thead>
            <tr>
              <th />
              {COLUMNS.map((c) => (
                <th key={c} scope="col">
                  {t(`remote:permissions.${c}`)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {ROWS.map((r, row) => (
              <tr key={r}>
                <th scope="row">{t(`remote:permissions.${r}`)}</th>
                {COLUMNS.map((c, column) => {
                  const bit = permissionBit(row, column);
                  return (
                    <td key={c}>
                      <input
                        type="checkbox"
                        data-bit={bit}
                        aria-label={`${t(`remote:permissions.${r}`)} ${t(`remote:permissions.${c}`)}`}
                        checked={(current & bit) !== 0}
                        onChange={(event) => toggle(bit, event.currentTarget.checked)}
                      />
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
        <div className="vl-remote-permissions-number">
          <label htmlFor={`${id}-octal`}>{t('remote:permissions.octal')}</label>
          <input
            id={`${id}-octal`}
            className="vl-prompt-input vl-remote-permissions-octal"
            type="text"
            spellCheck={false}
            value={field}
            aria-invalid={!valid}
            onChange={(event) => type(event.currentTarget.value)}
          />
        </div>
      </form>
    </DialogFrame>
  );
}
