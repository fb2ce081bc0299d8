// The Site Manager: edits a working copy of the site list; OK or Connect hand it back, and only
// then is anything saved, forgotten, disconnected or connected.
import { useId, useState, type KeyboardEvent, type ReactNode } from 'react';
import { BackendError } from '../../backend/errors';
import { WINDOW } from '../../services/backend-domains';
import type { DialogClose } from '../../services/ui/dialogs';
import { DialogFooter } from '../../services/ui/react/DialogFooter';
import { DialogFrame } from '../../services/ui/react/DialogFrame';
import { useWorkbench } from '../../services/ui/react/context';
import {
  addedSite,
  duplicatedSite,
  nameEncodings,
  portFromField,
  secretsToForget,
  siteProblem,
  withProtocol,
  type SiteProblem,
} from './site-edits';
import {
  AUTH_KINDS,
  isFtpKind,
  PROTOCOLS,
  siteUri,
  type RemoteAuth,
  type RemoteProtocol,
  type RemoteService,
  type RemoteSite,
} from './service';
import './remote.css';

export interface SiteManagerResult {
  sites: RemoteSite[];
  forgetSecrets: string[];
  /** The site to connect once the list is saved (Connect), else null (OK). */
  connect: string | null;
}

interface SiteManagerProps {
  service: RemoteService;
  sites: readonly RemoteSite[];
  preselect: string | null;
  close: DialogClose<SiteManagerResult | null>;
}

function Field({ label, children }: { label: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="vl-remote-field">
      <label htmlFor={id}>{label}</label>
      {children(id)}
    </div>
  );
}

export function SiteManager({ service, sites: initial, preselect, close }: SiteManagerProps) {
  const { t } = useWorkbench();
  const { app } = service;
  const [sites, setSites] = useState<RemoteSite[]>(() => [...initial]);
  const [selectedId, setSelectedId] = useState<string | null>(() =>
    preselect !== null && initial.some((s) => s.id === preselect) ? preselect : (initial[0]?.id ?? null),
  );
  const [deleted, setDeleted] = useState<string[]>([]);
  const [problem, setProblem] = useState<SiteProblem | null>(null);
  const selected = sites.find((s) => s.id === selectedId) ?? null;

  const select = (id: string | null) => {
    setSelectedId(id);
    setProblem(null);
  };
  const edit = (change: Partial<RemoteSite>) => {
    if (!selected) return;
    setSites((list) => list.map((s) => (s.id === selected.id ? { ...s, ...change } : s)));
  };
  const replace = (site: RemoteSite) => setSites((list) => list.map((s) => (s.id === site.id ? site : s)));
  const append = (site: RemoteSite) => {
    setSites((list) => [...list, site]);
    select(site.id);
  };
  const remove = () => {
    if (!selected) return;
    const at = sites.indexOf(selected);
    const rest = sites.filter((s) => s !== selected);
    setSites(rest);
    setDeleted((ids) => [...ids, selected.id]);
    select(rest[Math.min(at, rest.length - 1)]?.id ?? null);
  };

  /** Closes with the list, unless a site cannot be saved: then the first such is shown. */
  const finish = (connect: string | null) => {
    const invalid = sites.find((s) => siteProblem(s) !== null);
    if (invalid) {
      setSelectedId(invalid.id);
      setProblem(siteProblem(invalid));
      return;
    }
    close({ sites, forgetSecrets: secretsToForget(initial, sites, deleted), connect });
  };

  const onRowKey = (event: KeyboardEvent, id: string) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    select(id);
  };

  return (
    <DialogFrame
      title={t('remote:sites.title')}
      className="vl-remote-sites"
      width={760}
      onClose={() => close(null)}
      footer={
        <DialogFooter
          onCancel={() => close(null)}
          onOk={() => finish(null)}
          leading={
            <button
              type="button"
              className="vl-btn vl-remote-sites-connect"
              disabled={!selected}
              onClick={() => selected && finish(selected.id)}
            >
              {t('remote:sites.connect')}
            </button>
          }
        />
      }
    >
      <div className="vl-remote-sites-layout">
        <div className="vl-remote-sites-side">
          <div className="vl-remote-sites-heading" id="vl-remote-sites-list">
            {t('remote:sites.list')}
          </div>
          {sites.length === 0 ? (
            <p className="vl-remote-sites-none">{t('remote:sites.none')}</p>
          ) : (
            <ul className="vl-remote-sites-list" role="listbox" aria-labelledby="vl-remote-sites-list">
              {sites.map((site) => (
                <li
                  key={site.id}
                  role="option"
                  tabIndex={0}
                  aria-selected={site.id === selectedId}
                  onClick={() => select(site.id)}
                  onKeyDown={(event) => onRowKey(event, site.id)}
                  onDoubleClick={() => {
                    select(site.id);
                    finish(site.id);
                  }}
                >
                  <span className="vl-remote-sites-name">{site.name || t('remote:sites.unnamed')}</span>
                  <span className="vl-remote-sites-host">{site.host}</span>
                </li>
              ))}
            </ul>
          )}
          <div className="vl-remote-sites-actions">
            <button
              type="button"
              className="vl-btn"
              onClick={() => append(addedSite(sites, t('remote:sites.newName')))}
            >
              {t('remote:sites.new')}
            </button>
            <button
              type="button"
              className="vl-btn"
              disabled={!selected}
              onClick={() => selected && append(duplicatedSite(sites, selected))}
            >
              {t('remote:sites.duplicate')}
            </button>
            <button type="button" className="vl-btn" disabled={!selected} onClick={remove}>
              {t('remote:sites.delete')}
            </button>
          </div>
        </div>
        <div className="vl-remote-sites-form">
          {selected ? (
            <SiteForm
              key={selected.id}
              service={service}
              site={selected}
              edit={edit}
              replace={replace}
              problem={problem}
              encodings={app.encodings}
            />
          ) : (
            <p className="vl-remote-sites-empty">{t('remote:sites.selectOrAdd')}</p>
          )}
        </div>
      </div>
    </DialogFrame>
  );
}

interface SiteFormProps {
  service: RemoteService;
  site: RemoteSite;
  edit(change: Partial<RemoteSite>): void;
  replace(site: RemoteSite): void;
  problem: SiteProblem | null;
  encodings: ReadonlyArray<{ id: string; label: string }>;
}

const orNull = (text: string) => (text.trim() === '' ? null : text);

function SiteForm({ service, site, edit, replace, problem, encodings }: SiteFormProps) {
  const { t } = useWorkbench();
  const { app } = service;
  const ftp = isFtpKind(site.protocol);
  const offered = nameEncodings(encodings);
  const encodingList = offered.some((e) => e.id === site.nameEncoding)
    ? offered
    : [{ id: site.nameEncoding, label: site.nameEncoding }, ...offered];

  const browseKey = async () => {
    const chosen = await app.service(WINDOW).showOpenDialog({
      title: t('remote:sites.chooseKey'),
      defaultPath: site.keyPath ?? `${app.homeDir.replace(/\/+$/, '')}/.ssh`,
    });
    if (chosen && chosen.length > 0) edit({ keyPath: chosen[0]! });
  };
  const forgetHost = async () => {
    let forgotten = false;
    try {
      forgotten = await service.remote.remoteForgetHost(site.host.trim(), site.port);
    } catch {
      // Nothing could be forgotten; said the same way as for a server never trusted.
    }
    app.notifications.info(
      t(forgotten ? 'remote:sites.hostKeyForgotten' : 'remote:sites.noHostKey', { host: site.host }),
    );
  };

  return (
    <div className="vl-remote-site-form">
      <Field label={t('remote:site.name')}>
        {(id) => (
          <input id={id} type="text" value={site.name} onChange={(e) => edit({ name: e.currentTarget.value })} />
        )}
      </Field>
      <Field label={t('remote:site.protocol')}>
        {(id) => (
          <select
            id={id}
            value={site.protocol}
            onChange={(e) => replace(withProtocol(site, e.currentTarget.value as RemoteProtocol))}
          >
            {PROTOCOLS.map((protocol) => (
              <option key={protocol} value={protocol}>
                {t(`remote:protocol.${protocol}`)}
              </option>
            ))}
          </select>
        )}
      </Field>
      <div className="vl-remote-field-row">
        <Field label={t('remote:site.host')}>
          {(id) => (
            <input
              id={id}
              type="text"
              className="vl-remote-host"
              value={site.host}
              placeholder="files.example.com"
              spellCheck={false}
              onChange={(e) => edit({ host: e.currentTarget.value })}
            />
          )}
        </Field>
        <Field label={t('remote:site.port')}>
          {(id) => (
            <input
              id={id}
              type="text"
              className="vl-remote-port"
              inputMode="numeric"
              value={site.port === 0 ? '' : String(site.port)}
              onChange={(e) => edit({ port: portFromField(e.currentTarget.value).port })}
            />
          )}
        </Field>
      </div>
      <Field label={t('remote:site.user')}>
        {(id) => (
          <input
            id={id}
            type="text"
            value={site.user}
            placeholder={ftp ? 'anonymous' : undefined}
            spellCheck={false}
            onChange={(e) => edit({ user: e.currentTarget.value })}
          />
        )}
      </Field>
      <Field label={t('remote:site.auth')}>
        {(id) => (
          <select
            id={id}
            value={site.auth}
            disabled={ftp}
            onChange={(e) => edit({ auth: e.currentTarget.value as RemoteAuth })}
          >
            {AUTH_KINDS.map((auth) => (
              <option key={auth} value={auth}>
                {t(`remote:auth.${auth}`)}
              </option>
            ))}
          </select>
        )}
      </Field>
      {site.protocol === 'sftp' && site.auth === 'keyFile' ? (
        <Field label={t('remote:site.keyPath')}>
          {(id) => (
            <div className="vl-remote-key">
              <input
                id={id}
                type="text"
                value={site.keyPath ?? ''}
                placeholder="~/.ssh/id_ed25519"
                spellCheck={false}
                onChange={(e) => edit({ keyPath: orNull(e.currentTarget.value) })}
              />
              <button type="button" className="vl-btn" onClick={() => void browseKey()}>
                {t('common:actions.browse')}
              </button>
            </div>
          )}
        </Field>
      ) : null}
      <Field label={t('remote:site.initialDir')}>
        {(id) => (
          <input
            id={id}
            type="text"
            value={site.initialDir ?? ''}
            placeholder={t('remote:site.initialDirHint')}
            spellCheck={false}
            onChange={(e) => edit({ initialDir: orNull(e.currentTarget.value) })}
          />
        )}
      </Field>
      {ftp ? (
        <>
          <Field label={t('remote:site.nameEncoding')}>
            {(id) => (
              <select id={id} value={site.nameEncoding} onChange={(e) => edit({ nameEncoding: e.currentTarget.value })}>
                {encodingList.map((encoding) => (
                  <option key={encoding.id} value={encoding.id}>
                    {encoding.label}
                  </option>
                ))}
              </select>
            )}
          </Field>
          <label className="vl-remote-check">
            <input
              type="checkbox"
              checked={site.passive}
              onChange={(e) => edit({ passive: e.currentTarget.checked })}
            />
            {t('remote:site.passive')}
          </label>
        </>
      ) : null}
      {site.auth !== 'agent' ? (
        <label className="vl-remote-check vl-remote-save-password">
          <input
            type="checkbox"
            checked={site.savePassword}
            onChange={(e) => edit({ savePassword: e.currentTarget.checked })}
          />
          {t(site.auth === 'keyFile' ? 'remote:site.savePassphrase' : 'remote:site.savePassword')}
        </label>
      ) : null}
      {site.host.trim() !== '' ? (
        <p className="vl-remote-site-address" title={t('remote:sites.uriHint')}>
          {siteUri(site, site.initialDir ?? '/')}
        </p>
      ) : null}
      {site.protocol !== 'ftp' ? (
        <button
          type="button"
          className="vl-btn vl-remote-forget-host"
          disabled={site.host.trim() === ''}
          onClick={() => void forgetHost()}
        >
          {t(site.protocol === 'sftp' ? 'remote:sites.forgetHostKey' : 'remote:sites.forgetCertificate')}
        </button>
      ) : null}
      {problem !== null && siteProblem(site) !== null ? (
        <div className="vl-remote-site-problem" role="alert">
          {t(`remote:site.problem.${siteProblem(site)}`)}
        </div>
      ) : null}
    </div>
  );
}

/** Opens the Site Manager over the saved list and applies what it hands back. */
export async function openSiteManager(service: RemoteService, preselect: string | null): Promise<void> {
  const { app, store } = service;
  await store.load();
  const before = store.sites.get();
  const result = await app.dialogs.show<SiteManagerResult | null>(
    (close) => <SiteManager service={service} sites={before} preselect={preselect} close={close} />,
    null,
  );
  if (!result) return;
  try {
    await store.save(result.sites);
  } catch (error) {
    app.notifications.error(app.t('remote:sites.saveFailed'), BackendError.from(error).message);
    return;
  }
  for (const siteId of result.forgetSecrets) {
    try {
      await service.remote.remoteForgetSecret(siteId);
    } catch {
      // A secret that cannot be deleted was not there to keep.
    }
  }
  const kept = new Set(result.sites.map((site) => site.id));
  for (const siteId of [...service.connections.get().keys()]) if (!kept.has(siteId)) await service.disconnect(siteId);
  for (const site of result.sites)
    if (service.connections.get().has(site.id)) service.treeHooks?.renameRoot(site.id, site.name);
  service.bump();
  if (result.connect !== null) await service.connect(result.connect);
}
