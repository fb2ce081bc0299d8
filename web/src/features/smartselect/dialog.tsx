// The Surround Selection dialog: a wrapper text, preset chips and a live preview.
import { useId, useState, type FormEvent } from 'react';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { useWorkbench } from '../../services/ui/react/context';
import { wrapperPair, type SurroundPair } from './surround';

const PRESETS = ['div', 'span class=""', '<a href="">', '/* | */', '${|}'];
const PREVIEW_LENGTH = 32;

export function SurroundDialog({ selected, close }: { selected: string; close: DialogClose<SurroundPair | null> }) {
  const { t } = useWorkbench();
  const [field, setField] = useState('div');
  const id = useId();
  const pair = wrapperPair(field);
  const chars = [...selected];
  const sample =
    selected === ''
      ? t('smartselect:dialog.text')
      : chars.length > PREVIEW_LENGTH
        ? `${chars.slice(0, PREVIEW_LENGTH).join('')}…`
        : selected;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (pair) close(pair);
  };
  return (
    <DialogFrame
      title={t('smartselect:dialog.title')}
      className="vl-ss-dialog"
      width={480}
      onClose={() => close(null)}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          formId={`${id}-form`}
          okDisabled={!pair}
          okLabel={t('smartselect:dialog.surround')}
          cancelLabel={t('smartselect:dialog.cancel')}
        />
      }
    >
      <form id={`${id}-form`} onSubmit={submit}>
        <label htmlFor={id}>{t('smartselect:dialog.field')}</label>
        <input
          id={id}
          type="text"
          className="vl-prompt-input"
          autoFocus
          spellCheck={false}
          placeholder={t('smartselect:dialog.placeholder')}
          value={field}
          onChange={(event) => setField(event.currentTarget.value)}
        />
        <p className="vl-ss-hint">{t('smartselect:dialog.hint')}</p>
        <div className="vl-ss-presets">
          {PRESETS.map((preset) => (
            <button key={preset} type="button" className="vl-btn vl-ss-chip" onClick={() => setField(preset)}>
              {preset}
            </button>
          ))}
        </div>
        <div className="vl-ss-preview">
          {t('smartselect:dialog.preview')}: <output>{pair ? `${pair.left}${sample}${pair.right}` : ''}</output>
        </div>
      </form>
    </DialogFrame>
  );
}
