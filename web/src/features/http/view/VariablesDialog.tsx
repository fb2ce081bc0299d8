// "Variables of …": a collection's variables table.
import { useState } from 'react';
import type { DialogClose } from '../../../services/ui/dialogs';
import { DialogFrame } from '../../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../../services/ui/react/DialogFooter';
import type { KeyValueRow } from '../model/records';
import { KeyValueTable } from './KeyValueTable';

export function VariablesDialog({
  client,
  title,
  rows: initial,
  close,
}: {
  client: { t(key: string): string };
  title: string;
  rows: KeyValueRow[];
  close: DialogClose<KeyValueRow[] | null>;
}) {
  const t = (key: string) => client.t(key);
  const [rows, setRows] = useState(initial);
  return (
    <DialogFrame
      title={title}
      className="vl-http-variables-dialog"
      width={560}
      onClose={() => close(null)}
      footer={<DialogFooter okLabel={t('prompt.ok')} onOk={() => close(rows)} onCancel={() => close(null)} />}
    >
      <KeyValueTable
        name="variables"
        rows={rows}
        onRows={setRows}
        vars={new Map(rows.filter((r) => r.enabled).map((r) => [r.key.trim(), r.value]))}
        texts={{ t, undefinedLabel: t('undefinedVars') }}
        keyPlaceholder={t('table.variable')}
      />
    </DialogFrame>
  );
}
