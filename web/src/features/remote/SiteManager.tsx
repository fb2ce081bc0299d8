// The Site Manager: edits a working copy of the site list; OK or Connect hand it back, and only
// then is anything saved, forgotten, disconnected or connected.
import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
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
  siteProblems,
  withProtocol,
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
import { documentsOfDeletedSites, movedDocuments, sitesWithNewAddress } from './site-changes';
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
  /** Set by a refused OK or Connect: the selected site's problems show until another is selected. */
  const [showProblems, setShowProblems] = useState(false);
  const selected = sites.find((s) => s.id === selectedId) ?? null;

  const select = (id: string | null) => {
    setSelectedId(id);
    setShowProblems(false);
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
      setShowProblems(true);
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
              showProblems={showProblems}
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
  showProblems: boolean;
  encodings: ReadonlyArray<{ id: string; label: string }>;
}

const orNull = (text: string) => (text.trim() === '' ? null : text);

function SiteForm({ service, site, edit, replace, showProblems, encodings }: SiteFormProps) {
  const { t } = useWorkbench();
  const { app } = service;
  const problems = showProblems ? siteProblems(site) : [];
  const problemsRef = useRef<HTMLUListElement>(null);
  // A refused OK shows why, even where the form scrolls (a small window).
  useEffect(() => {
    if (showProblems) problemsRef.current?.scrollIntoView?.({ block: 'nearest' });
  }, [showProblems]);
  const invalid = (...kinds: string[]) => kinds.some((kind) => (problems as string[]).includes(kind)) || undefined;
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
          <input
            id={id}
            type="text"
            value={site.name}
            aria-invalid={invalid('name')}
            onChange={(e) => edit({ name: e.currentTarget.value })}
          />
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
              aria-invalid={invalid('host')}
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
              aria-invalid={invalid('port')}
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
            aria-invalid={invalid('ftpAuth')}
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
                aria-invalid={invalid('keyPath')}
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
      {problems.length > 0 ? (
        <ul ref={problemsRef} className="vl-remote-site-problem" role="alert">
          {problems.map((kind) => (
            <li key={kind}>{t(`remote:site.problem.${kind}`)}</li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

/**
 * Asks, for each deleted site with open documents, whether to close them; closing asks about
 * unsaved changes first, while the site can still save them.
 */
async function closeDocumentsOfDeletedSites(
  service: RemoteService,
  before: readonly RemoteSite[],
  after: RemoteSite[],
) {
  const { app } = service;
  const paths = app.docs.all().flatMap((doc) => (doc.path === null ? [] : [doc.path]));
  const orphans = documentsOfDeletedSites(before, after, paths, (id) => service.isConnected(id));
  for (const [siteId, list] of orphans) {
    const name = before.find((site) => site.id === siteId)?.name ?? '';
    const answer = await app.dialogs.message({
      kind: 'warning',
      title: app.t('remote:sites.openDocsTitle'),
      message: app.t('remote:sites.openDocs', { count: list.length, name }),
      detail: app.t('remote:sites.openDocsDetail'),
      buttons: [
        { id: 'close', label: app.t('common:actions.close'), primary: true },
        { id: 'keep', label: app.t('remote:sites.keepOpen') },
      ],
      cancelId: 'keep',
    });
    if (answer !== 'close') continue;
    const docs = list.flatMap((path) => app.docs.findByPath(path) ?? []);
    await app.docs.closeMany(docs);
  }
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
  await closeDocumentsOfDeletedSites(service, before, result.sites);
  // Taken before the save: the old list says which site each document belongs to.
  const paths = app.docs.all().flatMap((doc) => (doc.path === null ? [] : [doc.path]));
  const moved = movedDocuments(before, result.sites, paths, (id) => service.isConnected(id));
  try {
    await store.save(result.sites);
  } catch (error) {
    app.notifications.error(app.t('remote:sites.saveFailed'), BackendError.from(error).message);
    return;
  }
  for (const { from, to } of moved) {
    const doc = app.docs.findByPath(from);
    if (doc && !app.docs.findByPath(to)) app.docs.rename(doc, to);
  }
  for (const siteId of result.forgetSecrets) {
    try {
      await service.remote.remoteForgetSecret(siteId);
    } catch {
      // A secret that cannot be deleted was not there to keep.
    }
  }
  const kept = new Set(result.sites.map((site) => site.id));
  // A connection keeps the address it was made to: a site that moved connects anew when next used.
  const readdressed = new Set(sitesWithNewAddress(before, result.sites));
  for (const siteId of [...service.connections.get().keys()])
    if (!kept.has(siteId) || readdressed.has(siteId)) await service.disconnect(siteId);
  for (const site of result.sites)
    if (service.connections.get().has(site.id)) service.treeHooks?.renameRoot(site.id, site.name);
  service.bump();
  if (result.connect !== null) await service.connect(result.connect);
}
