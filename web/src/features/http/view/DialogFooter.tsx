// Cancel and the primary button of the client's dialogs; the primary one submits the form when
// a form id is given.
import type { HttpClient } from '../controller';

interface Props {
  client: HttpClient;
  okLabel: string;
  disabled?: boolean;
  formId?: string;
  onOk?(): void;
  onCancel(): void;
}

export function DialogFooter({ client, okLabel, disabled = false, formId, onOk, onCancel }: Props) {
  return (
    <>
      <button type="button" className="vl-btn" onClick={onCancel}>
        {client.app.t('common:actions.cancel')}
      </button>
      <button type={formId ? 'submit' : 'button'} form={formId} className="vl-btn vl-btn-primary" data-primary="true" disabled={disabled} onClick={onOk}>
        {okLabel}
      </button>
    </>
  );
}
