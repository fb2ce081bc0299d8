// The mapper's question for one row's new key.
import { useState } from 'react';
import { keyLabelFor, type KeyOs } from '../../../services/keybindings/keys';
import type { DialogClose } from '../../../services/ui/dialogs';
import { DialogFrame } from '../../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../../services/ui/react/DialogFooter';
import { useWorkbench } from '../../../services/ui/react/context';
import { captureProblem, ShortcutCapture } from '../../../services/ui/react/ShortcutCapture';

export function ShortcutKeyDialog({
  os,
  name,
  current,
  conflicts,
  close,
}: {
  os: KeyOs;
  name: string;
  /** The row's keys, canonical. */
  current: readonly string[];
  conflicts(key: string): string[];
  close: DialogClose<string | null>;
}) {
  const { t } = useWorkbench();
  const [key, setKey] = useState<string | null>(null);
  const ok = key !== null && !captureProblem(key, os);
  return (
    <DialogFrame
      title={t('macros:mapper.keyTitle', { name })}
      className="vl-shortcut-key"
      onClose={() => close(null)}
      footer={<DialogFooter onCancel={() => close(null)} okDisabled={!ok} onOk={() => ok && close(key)} />}
    >
      <p>
        {t('macros:mapper.current')}{' '}
        <span className="vl-shortcut-current">
          {current.length ? current.map((k) => keyLabelFor(k, os)).join(', ') : t('macros:mapper.none')}
        </span>
      </p>
      <p>{t('macros:mapper.press')}</p>
      <ShortcutCapture os={os} value={key} onChange={setKey} conflicts={conflicts} clearable={false} autoFocus />
    </DialogFrame>
  );
}
