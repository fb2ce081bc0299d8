// The dialog that lists what a plugin, or an update of one, may do before it is installed.
import { ShieldCheck } from 'lucide-react';
import type { DialogClose, DialogService } from '../../services/ui/dialogs';
import { useWorkbench } from '../../services/ui/react/context';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { consentPhrase, type ConsentRequest } from './consent';
import './pluginstore.css';

export function ConsentDialog({ request, close }: { request: ConsentRequest; close: DialogClose<boolean> }) {
  const { t } = useWorkbench();
  const update = request.mode === 'update';
  const origin = [
    t('pluginstore:consent.by', { publisher: request.publisher }),
    ...(request.previousVersion !== null
      ? [t('pluginstore:consent.replaces', { version: request.previousVersion })]
      : []),
    ...(request.fromFile ? [t('pluginstore:consent.fromFile')] : []),
  ].join(' · ');
  const none = update ? 'pluginstore:consent.noneUpdate' : 'pluginstore:consent.noneInstall';
  const asks = update ? 'pluginstore:consent.asksUpdate' : 'pluginstore:consent.asksInstall';
  return (
    <DialogFrame
      title={t(update ? 'pluginstore:consent.updateTitle' : 'pluginstore:consent.installTitle')}
      className="vl-pstore-consent"
      width={520}
      closeOnBackdrop={false}
      onClose={() => close(false)}
      footer={
        <>
          <button type="button" className="vl-btn vl-btn-primary" data-primary="true" onClick={() => close(true)}>
            {t(update ? 'pluginstore:consent.update' : 'pluginstore:consent.install')}
          </button>
          <button type="button" className="vl-btn" onClick={() => close(false)}>
            {t('pluginstore:consent.cancel')}
          </button>
        </>
      }
    >
      <div className="vl-pstore-consent-head">
        <ShieldCheck size={28} aria-hidden="true" />
        <div>
          <div>
            <strong className="vl-pstore-consent-name">{request.name}</strong>{' '}
            <span className="vl-pstore-consent-version">{request.version}</span>
          </div>
          <div className="vl-pstore-consent-origin">{origin}</div>
        </div>
      </div>
      {request.requests.length === 0 ? (
        <p className="vl-pstore-consent-asks">{t(none)}</p>
      ) : (
        <>
          <p className="vl-pstore-consent-asks">{t(asks)}</p>
          <ul className="vl-pstore-consent-list">
            {request.requests.map((item) => (
              <li key={item.permission}>
                <code>{item.permission}</code> {consentPhrase(t, item)}
              </li>
            ))}
          </ul>
        </>
      )}
      <p className="vl-pstore-consent-note">{t('pluginstore:consent.note')}</p>
    </DialogFrame>
  );
}

/** Shows the consent dialog; any way of closing it but its primary button answers no. */
export function askConsent(dialogs: DialogService, request: ConsentRequest): Promise<boolean> {
  return dialogs.show<boolean>((close) => <ConsentDialog request={request} close={close} />, false);
}
