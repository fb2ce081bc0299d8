// The questions a connect asks the user: trust an unknown server, the warning about a changed
// one, and the password or key passphrase.
import { useId, useState, type FormEvent } from 'react';
import type { App } from '../../services/app';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { useWorkbench } from '../../services/ui/react/context';
import { siteUri } from './address';
import type { RemoteSite } from './sites';
import './remote.css';

/** A server's key or certificate as the back end presents it. */
export interface RemoteHostKey {
  host: string;
  port: number;
  keyType: string;
  fingerprint: string;
}

export interface SecretAnswer {
  secret: string;
  remember: boolean;
}

const isCertificate = (key: RemoteHostKey) => key.keyType === 'x509';

function keyDetail(app: App, key: RemoteHostKey) {
  return {
    host: `${key.host}:${key.port}`,
    keyType: isCertificate(key) ? app.t('remote:hostKey.certificate') : key.keyType,
    fingerprint: key.fingerprint,
  };
}

/** True when the user trusts the unknown key or certificate. */
export async function confirmHostKey(app: App, key: RemoteHostKey): Promise<boolean> {
  const certificate = isCertificate(key);
  const answer = await app.dialogs.message({
    kind: 'warning',
    title: app.t(certificate ? 'remote:hostKey.certTitle' : 'remote:hostKey.unknownTitle'),
    message: app.t(certificate ? 'remote:hostKey.certUnknown' : 'remote:hostKey.unknown', { host: key.host }),
    detail: app.t('remote:hostKey.detail', keyDetail(app, key)),
    buttons: [
      // Marked as the risky choice, as in the other questions that can do harm.
      { id: 'trust', label: app.t('remote:hostKey.trust'), primary: true, danger: true },
      { id: 'cancel', label: app.t('common:actions.cancel') },
    ],
    cancelId: 'cancel',
  });
  return answer === 'trust';
}

export async function showHostKeyChanged(app: App, key: RemoteHostKey, known: string): Promise<void> {
  await app.dialogs.message({
    kind: 'warning',
    title: app.t('remote:hostKey.changedTitle'),
    // Each names the Site Manager button the user will find: FTPS sites forget a certificate.
    message: app.t(isCertificate(key) ? 'remote:hostKey.certChanged' : 'remote:hostKey.changed', { host: key.host }),
    detail: app.t('remote:hostKey.changedDetail', { ...keyDetail(app, key), known }),
    buttons: [{ id: 'close', label: app.t('common:actions.close'), primary: true }],
    cancelId: 'close',
  });
}

interface SecretPromptProps {
  site: RemoteSite;
  kind: 'password' | 'passphrase';
  rejected: boolean;
  close: DialogClose<SecretAnswer | null>;
}

export function SecretPrompt({ site, kind, rejected, close }: SecretPromptProps) {
  const { t } = useWorkbench();
  const [secret, setSecret] = useState('');
  const [remember, setRemember] = useState(site.savePassword);
  const id = useId();
  const password = kind === 'password';
  const submit = (event: FormEvent) => {
    event.preventDefault();
    close({ secret, remember });
  };
  return (
    <DialogFrame
      title={t(password ? 'remote:secret.passwordTitle' : 'remote:secret.passphraseTitle')}
      className="vl-remote-secret"
      width={440}
      onClose={() => close(null)}
      footer={<DialogFooter onCancel={() => close(null)} formId={`${id}-form`} okLabel={t('remote:secret.connect')} />}
    >
      <form id={`${id}-form`} onSubmit={submit}>
        <p className="vl-remote-secret-for">
          {password
            ? t('remote:secret.passwordFor', { user: site.user, site: site.name })
            : t('remote:secret.passphraseFor', { key: site.keyPath ?? '' })}
        </p>
        <p className="vl-remote-secret-address">{siteUri(site, '/')}</p>
        {rejected ? (
          <div className="vl-prompt-error" role="alert">
            {t(password ? 'remote:secret.rejected' : 'remote:secret.wrongPassphrase')}
          </div>
        ) : null}
        <label htmlFor={`${id}-secret`}>{t(password ? 'remote:secret.password' : 'remote:secret.passphrase')}</label>
        <input
          id={`${id}-secret`}
          type="password"
          className="vl-prompt-input"
          autoComplete="off"
          autoFocus
          value={secret}
          onChange={(event) => setSecret(event.currentTarget.value)}
        />
        <label className="vl-remote-secret-remember">
          <input type="checkbox" checked={remember} onChange={(event) => setRemember(event.currentTarget.checked)} />
          {t('remote:secret.remember')}
        </label>
      </form>
    </DialogFrame>
  );
}

/** Asks for the site's password or key passphrase; null when the user cancels. */
export function askSecret(
  app: App,
  site: RemoteSite,
  kind: 'password' | 'passphrase',
  rejected: boolean,
): Promise<SecretAnswer | null> {
  return app.dialogs.show<SecretAnswer | null>(
    (close) => <SecretPrompt site={site} kind={kind} rejected={rejected} close={close} />,
    null,
  );
}
