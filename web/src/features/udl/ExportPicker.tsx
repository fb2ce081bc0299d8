// The list of definitions to export, with a check box each; the current one starts ticked.
import { useState } from 'react';
import type { DialogClose } from '../../services/ui/dialogs';
import { useWorkbench } from '../../services/ui/react/context';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { DialogFrame } from '../../services/ui/react/DialogFrame';

export function ExportPicker({
  names,
  current,
  close,
}: {
  names: string[];
  current: string | undefined;
  close: DialogClose<string[] | null>;
}) {
  const { t } = useWorkbench();
  const [ticked, setTicked] = useState(() => new Set(current !== undefined ? [current] : []));
  const toggle = (name: string, on: boolean) =>
    setTicked((set) => {
      const next = new Set(set);
      if (on) next.add(name);
      else next.delete(name);
      return next;
    });
  return (
    <DialogFrame
      title={t('udl:cmd.export')}
      className="vl-udl-export"
      onClose={() => close(null)}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          onOk={() => close(names.filter((n) => ticked.has(n)))}
          okDisabled={ticked.size === 0}
          okLabel={t('udl:export.button')}
        />
      }
    >
      <div className="vl-udl-export-label">{t('udl:export.list')}</div>
      <div className="vl-udl-export-list" role="group" aria-label={t('udl:export.list')}>
        {names.map((name) => (
          <label key={name} className="vl-udl-export-row">
            <input type="checkbox" checked={ticked.has(name)} onChange={(e) => toggle(name, e.currentTarget.checked)} />
            <span>{name}</span>
          </label>
        ))}
      </div>
    </DialogFrame>
  );
}
