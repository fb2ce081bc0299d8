// The Cancel and OK buttons at the foot of a dialog, in that order; OK is the default button and
// submits the dialog's form when one is named.
import type { ReactNode } from 'react';
import { useWorkbench } from './context';

export interface DialogFooterProps {
  onCancel(): void;
  /** The form OK submits; without one OK is a plain button calling `onOk`. */
  formId?: string;
  onOk?(): void;
  okLabel?: ReactNode;
  cancelLabel?: ReactNode;
  okDisabled?: boolean;
  /** Buttons before Cancel. */
  leading?: ReactNode;
  /** Buttons between Cancel and OK. */
  middle?: ReactNode;
}

export function DialogFooter({
  onCancel,
  formId,
  onOk,
  okLabel,
  cancelLabel,
  okDisabled,
  leading,
  middle,
}: DialogFooterProps) {
  const { t } = useWorkbench();
  return (
    <>
      {leading}
      <button type="button" className="vl-btn" onClick={onCancel}>
        {cancelLabel ?? t('common:actions.cancel')}
      </button>
      {middle}
      <button
        type={formId ? 'submit' : 'button'}
        form={formId}
        className="vl-btn vl-btn-primary"
        data-primary="true"
        disabled={okDisabled}
        onClick={onOk}
      >
        {okLabel ?? t('common:actions.ok')}
      </button>
    </>
  );
}
