// The Add Files from Directory dialog: a folder, filters and the two folder options.
import { useId, useState, type FormEvent } from 'react';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import type { ScanRequest } from './scan';

export interface FromDirectoryProps {
  initial: ScanRequest;
  t(key: string): string;
  cancelLabel: string;
  browse(current: string): Promise<string | null>;
  close: DialogClose<ScanRequest | null>;
}

export function FromDirectoryDialog({ initial, t, cancelLabel, browse, close }: FromDirectoryProps) {
  const [value, setValue] = useState(initial);
  const id = useId();
  const set = (patch: Partial<ScanRequest>) => setValue((v) => ({ ...v, ...patch }));
  const empty = value.directory.trim() === '';
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!empty) close({ ...value, directory: value.directory.trim() });
  };
  return (
    <DialogFrame
      title={t('title')}
      className="vl-proj-fromdir"
      width={520}
      onClose={() => close(null)}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          formId={`${id}-form`}
          okDisabled={empty}
          okLabel={t('add')}
          cancelLabel={cancelLabel}
        />
      }
    >
      <form id={`${id}-form`} onSubmit={submit}>
        <label htmlFor={`${id}-dir`}>{t('directory')}</label>
        <div className="vl-proj-fromdir-row">
          <input
            id={`${id}-dir`}
            type="text"
            className="vl-prompt-input"
            value={value.directory}
            spellCheck={false}
            onChange={(event) => set({ directory: event.currentTarget.value })}
          />
          <button
            type="button"
            className="vl-btn"
            onClick={() => void browse(value.directory).then((dir) => dir && set({ directory: dir }))}
          >
            {t('browse')}
          </button>
        </div>
        <label htmlFor={`${id}-filters`}>{t('filters')}</label>
        <input
          id={`${id}-filters`}
          type="text"
          className="vl-prompt-input"
          value={value.filters}
          placeholder="*.*"
          spellCheck={false}
          onChange={(event) => set({ filters: event.currentTarget.value })}
        />
        <div className="vl-proj-fromdir-hint">{t('filtersHint')}</div>
        <label className="vl-proj-fromdir-check">
          <input
            type="checkbox"
            checked={value.inSubfolders}
            onChange={(event) => set({ inSubfolders: event.currentTarget.checked })}
          />
          {t('subfolders')}
        </label>
        <label className="vl-proj-fromdir-check">
          <input
            type="checkbox"
            checked={value.inHiddenFolders}
            onChange={(event) => set({ inHiddenFolders: event.currentTarget.checked })}
          />
          {t('hidden')}
        </label>
      </form>
    </DialogFrame>
  );
}
