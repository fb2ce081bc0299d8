// The "Installed" tab of Plugins Admin: every plugin the host knows, with its state and actions.
import { useEffect, useState } from 'react';
import type { App } from '../../../services/app';
import { pluginStatusText } from '../../../services/points/plugins';
import { useObservable } from '../../../services/ui/react/hooks';
import type { PluginHost } from '../host/host';
import type { PluginRecord } from '../host/record';
import { permissionPhraseKey } from '../../../base/plugin-manifest/permissions';
import { permissionRequests } from '../../../base/plugin-manifest/requests';
import { PermissionChips } from '../../../services/points/permission-chips';
import { isolateForUi } from '../../../services/ui/direction';
import { BidiText } from '../../../services/ui/react/BidiText';
import { pluginIconUrl } from './plugin-icon';

/** The statuses from which a plugin can be restarted. */
const RESTARTABLE = new Set(['active', 'unresponsive', 'failed', 'stopped']);

function matches(host: PluginHost, record: PluginRecord, needle: string): boolean {
  if (needle === '') return true;
  const locale = host.app.i18n.locale;
  const manifest = record.manifest;
  const texts = [host.displayName(record), record.id];
  if (manifest) texts.push(manifest.publisher, host.text(record, manifest.description));
  return texts.some((text) => text.toLocaleLowerCase(locale).includes(needle));
}

function PluginIcon({ record }: { record: PluginRecord }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void pluginIconUrl(record).then((found) => live && setUrl(found));
    return () => {
      live = false;
    };
  }, [record]);
  if (url === null) return <span className="vl-padmin-icon vl-padmin-icon-placeholder" aria-hidden="true" />;
  return <img className="vl-padmin-icon" src={url} width={32} height={32} alt="" />;
}

async function confirmUninstall(app: App, host: PluginHost, record: PluginRecord): Promise<void> {
  const answer = await app.dialogs.message({
    kind: 'warning',
    title: app.t('plugins:admin.uninstallTitle'),
    message: app.t('plugins:admin.uninstallQuestion', { name: host.displayName(record) }),
    buttons: [
      { id: 'uninstall', label: app.t('plugins:admin.uninstall'), danger: true },
      { id: 'cancel', label: app.t('plugins:admin.cancel'), primary: true },
    ],
    cancelId: 'cancel',
  });
  if (answer === 'uninstall') await host.uninstall(record.id);
}

function PluginRow({ host, record, close }: { host: PluginHost; record: PluginRecord; close(): void }) {
  const { app } = host;
  const { t } = app;
  const manifest = record.manifest;
  const inError = record.status === 'error';
  const description = manifest ? host.text(record, manifest.description) : '';
  const run = (id: string, args?: unknown) => void app.commands.execute(id, args, 'menu');
  return (
    <li className="vl-padmin-row" data-plugin={record.id} data-status={record.status}>
      <PluginIcon record={record} />
      <div className="vl-padmin-body">
        <div className="vl-padmin-head">
          <span className="vl-padmin-name">
            <BidiText text={host.displayName(record)} />
          </span>
          {manifest ? <span className="vl-padmin-version">{manifest.version}</span> : null}
          {record.builtin ? <span className="vl-padmin-badge">{t('plugins:admin.builtin')}</span> : null}
          <span className="vl-padmin-status">{pluginStatusText(app, record)}</span>
        </div>
        {manifest ? (
          <div className="vl-padmin-by">
            {t('plugins:admin.by', { publisher: isolateForUi(manifest.publisher) })}
            {description ? ' · ' : ''}
            {description ? <BidiText text={description} /> : null}
          </div>
        ) : null}
        <PermissionChips
          requests={permissionRequests(record.permissions)}
          title={(request) => t(permissionPhraseKey(request.permission))}
        />
        {record.failure !== null ? (
          <div className="vl-padmin-failure" role="alert">
            {t(record.status === 'stopped' ? 'plugins:admin.stopped' : 'plugins:admin.couldNotStart', {
              detail: isolateForUi(record.failure),
            })}
          </div>
        ) : null}
        {record.problems.length > 0 ? (
          <ul className="vl-padmin-problems">
            {record.problems.map((problem, i) => (
              <li key={i} className={`vl-padmin-problem vl-padmin-problem-${problem.kind}`}>
                {t(problem.key, problem.vars)}
              </li>
            ))}
          </ul>
        ) : null}
      </div>
      <div className="vl-padmin-actions">
        <label className="vl-padmin-enabled">
          <input
            type="checkbox"
            checked={record.enabled && !inError}
            disabled={inError}
            onChange={(event) => void host.setEnabled(record.id, event.target.checked)}
          />
          {t('plugins:admin.enabled')}
        </label>
        {record.enabled && !inError && record.ownSettings.length > 0 ? (
          <button
            type="button"
            className="vl-btn"
            onClick={() => {
              close();
              run('settings.preferences', { category: `plugin:${record.id}` });
            }}
          >
            {t('plugins:admin.settings')}
          </button>
        ) : null}
        {RESTARTABLE.has(record.status) ? (
          <button type="button" className="vl-btn" onClick={() => void host.restart(record)}>
            {t('plugins:admin.restart')}
          </button>
        ) : null}
        {record.builtin ? null : (
          <button type="button" className="vl-btn" onClick={() => void confirmUninstall(app, host, record)}>
            {t('plugins:admin.uninstall')}
          </button>
        )}
      </div>
    </li>
  );
}

export function InstalledTab({ host, query, close }: { host: PluginHost; query: string; close(): void }) {
  useObservable(host.version);
  const { app } = host;
  const { t } = app;
  const run = (id: string) => void app.commands.execute(id, undefined, 'menu');
  const records = host.list();
  const needle = query.trim().toLocaleLowerCase(app.i18n.locale);
  const shown = records.filter((record) => matches(host, record, needle));
  return (
    <div className="vl-padmin-installed">
      <div className="vl-padmin-toolbar">
        {app.commands.get('plugins.installFromFile') ? (
          <button type="button" className="vl-btn" onClick={() => run('plugins.installFromFile')}>
            {t('plugins:admin.installFromFile')}
          </button>
        ) : null}
        <button type="button" className="vl-btn" onClick={() => run('plugins.openFolder')}>
          {t('plugins:cmd.openFolder')}
        </button>
        <button type="button" className="vl-btn" onClick={() => run('plugins.reload')}>
          {t('plugins:cmd.reload')}
        </button>
      </div>
      {shown.length === 0 ? (
        <p className="vl-padmin-empty">{t(records.length === 0 ? 'plugins:admin.none' : 'plugins:admin.noMatch')}</p>
      ) : (
        <ul className="vl-padmin-list">
          {shown.map((record) => (
            <PluginRow key={record.id} host={host} record={record} close={close} />
          ))}
        </ul>
      )}
    </div>
  );
}
