// The store's Plugins Admin tabs: the plugins that can be installed, the updates and the plugins
// this editor cannot run, each under the status line of the registry list.
import { AlertTriangle, Download, ExternalLink, RefreshCw, X } from 'lucide-react';
import { useEffect, type ReactNode } from 'react';
import type { App } from '../../services/app';
import { WINDOW } from '../../services/backend-domains';
import { PermissionChips } from '../../services/points/permission-chips';
import { isolateForUi } from '../../services/ui/direction';
import { BidiText } from '../../services/ui/react/BidiText';
import { useObservable } from '../../services/ui/react/hooks';
import { consentPhrase } from './consent';
import { incompatibilityKey } from './compatibility';
import { busyText, formatSize } from './format';
import type { RegistryEntry } from './registry-index';
import { permissionRequests } from '../../base/plugin-manifest/requests';
import type { PluginStore } from './store';
import './pluginstore.css';

export type StoreTabId = 'available' | 'updates' | 'incompatible';

interface TabProps {
  app: App;
  store: PluginStore;
  query: string;
}

function matcher(app: App, query: string): (...texts: string[]) => boolean {
  const locale = app.i18n.locale;
  const needle = query.trim().toLocaleLowerCase(locale);
  return (...texts) => needle === '' || texts.some((text) => text.toLocaleLowerCase(locale).includes(needle));
}

const run = (app: App, command: string, args?: unknown) => void app.commands.execute(command, args, 'menu');

function StatusLine({ app, store }: { app: App; store: PluginStore }) {
  const { t } = app;
  const state = useObservable(store.state);
  let content;
  if (state.status === 'idle' || state.status === 'loading') {
    content = <span role="status">{t('pluginstore:status.loading')}</span>;
  } else if (state.status === 'error') {
    content = (
      <span role="alert" className="vl-pstore-warning">
        <AlertTriangle size={14} aria-hidden="true" /> {t('pluginstore:status.failed')}
        {state.error ? ` ${t(state.error.key, state.error.vars)}` : ''}
      </span>
    );
  } else {
    const notes: string[] = [];
    if (state.stale) {
      const date =
        state.fetchedAt === null
          ? ''
          : new Intl.DateTimeFormat(app.i18n.locale, { dateStyle: 'medium', timeStyle: 'short' }).format(
              state.fetchedAt,
            );
      const reason = state.error ? t(state.error.key, state.error.vars) : '';
      notes.push(t('pluginstore:status.stale', { date, reason }));
    }
    if (!state.signed) notes.push(t('pluginstore:status.unsigned', { detail: state.warning ?? '' }));
    content =
      notes.length > 0 ? (
        <span className="vl-pstore-warning">
          <AlertTriangle size={14} aria-hidden="true" /> {notes.join(' ')}
        </span>
      ) : (
        <span>{t('pluginstore:status.count', { count: state.entries.length })}</span>
      );
  }
  return (
    <div className="vl-pstore-status">
      <div className="vl-pstore-status-text">{content}</div>
      <button type="button" className="vl-btn" onClick={() => void store.refresh({ force: true })}>
        <RefreshCw size={14} aria-hidden="true" /> {t('pluginstore:status.refresh')}
      </button>
    </div>
  );
}

function Icon({ url }: { url: string | null }) {
  if (url === null) return <span className="vl-padmin-icon vl-padmin-icon-placeholder" aria-hidden="true" />;
  return <img className="vl-padmin-icon" src={url} width={32} height={32} alt="" />;
}

/** One plugin's row: icon, name line, "by" line, what else the tab shows, and its buttons. */
function PluginRow({
  id,
  icon,
  head,
  by,
  children,
  actions,
}: {
  id: string;
  icon: string | null;
  head: ReactNode;
  by: ReactNode;
  children?: ReactNode;
  actions?: ReactNode;
}) {
  return (
    <li className="vl-padmin-row" data-plugin={id}>
      <Icon url={icon} />
      <div className="vl-padmin-body">
        <div className="vl-padmin-head">{head}</div>
        {by}
        {children}
      </div>
      {actions ? <div className="vl-padmin-actions">{actions}</div> : null}
    </li>
  );
}

/** The work button of a row (its busy text while busy) and, while it can be cancelled, "Cancel". */
function WorkButtons({
  app,
  store,
  entry,
  label,
  command,
}: {
  app: App;
  store: PluginStore;
  entry: RegistryEntry;
  label: string;
  command: string;
}) {
  const { t } = app;
  const kind = store.busy.get(entry.id);
  return (
    <>
      <button
        type="button"
        className="vl-btn vl-btn-primary"
        disabled={kind !== undefined}
        onClick={() => run(app, command, { id: entry.id })}
      >
        <Download size={14} aria-hidden="true" />{' '}
        {kind === undefined ? label : busyText(t, app.i18n.locale, kind, store.downloads.get(entry.id), entry.size)}
      </button>
      {store.canCancel(entry.id) ? (
        <button type="button" className="vl-btn" onClick={() => store.cancel(entry.id)}>
          <X size={14} aria-hidden="true" /> {t('pluginstore:row.cancel')}
        </button>
      ) : null}
    </>
  );
}

function AvailableTab({ app, store, query }: TabProps) {
  const { t } = app;
  const state = store.state.get();
  const entries = store.available();
  const matches = matcher(app, query);
  const shown = entries.filter((entry) => matches(entry.name, entry.id, entry.publisher, entry.description));
  const empty = state.status === 'ready' && shown.length === 0;
  return (
    <>
      {empty ? (
        <p className="vl-padmin-empty">
          {t(entries.length > 0 ? 'plugins:admin.noMatch' : 'pluginstore:available.none')}
        </p>
      ) : null}
      <ul className="vl-padmin-list">
        {shown.map((entry) => (
          <PluginRow
            key={entry.id}
            id={entry.id}
            icon={entry.icon}
            head={
              <>
                <span className="vl-padmin-name">
                  <BidiText text={entry.name} />
                </span>
                <span className="vl-padmin-version">{entry.version}</span>
                {entry.license ? <span className="vl-padmin-badge">{entry.license}</span> : null}
              </>
            }
            by={
              <div className="vl-padmin-by">
                {t('plugins:admin.by', { publisher: isolateForUi(entry.publisher) })}
                {` · ${formatSize(entry.size, app.i18n.locale)}`}
                {entry.description ? ' · ' : ''}
                {entry.description ? <BidiText text={entry.description} /> : null}
              </div>
            }
            actions={
              <>
                {entry.homepage ? (
                  <button
                    type="button"
                    className="vl-btn"
                    title={entry.homepage}
                    onClick={() => void app.service(WINDOW).openExternal(entry.homepage!)}
                  >
                    <ExternalLink size={14} aria-hidden="true" /> {t('pluginstore:row.homepage')}
                  </button>
                ) : null}
                <WorkButtons
                  app={app}
                  store={store}
                  entry={entry}
                  label={t('pluginstore:row.install')}
                  command="plugins.install"
                />
              </>
            }
          >
            <PermissionChips
              requests={permissionRequests(entry.permissions)}
              title={(request) => consentPhrase(app.t, request)}
            />
          </PluginRow>
        ))}
      </ul>
    </>
  );
}

function UpdatesTab({ app, store, query }: TabProps) {
  const { t } = app;
  const state = store.state.get();
  const updates = store.updates();
  const matches = matcher(app, query);
  const shown = updates.filter(({ entry }) => matches(entry.name, entry.id, entry.publisher));
  let empty: string | null = null;
  if (state.status === 'ready' && shown.length === 0) {
    if (updates.length > 0) empty = t('plugins:admin.noMatch');
    else if (!state.stale) empty = t('pluginstore:updates.upToDate');
  }
  return (
    <>
      <div className="vl-padmin-toolbar">
        <button
          type="button"
          className="vl-btn"
          disabled={updates.length === 0 || store.busy.size > 0}
          onClick={() => run(app, 'plugins.updateAll')}
        >
          <Download size={14} aria-hidden="true" /> {t('pluginstore:updates.updateAll')}
        </button>
      </div>
      {empty !== null ? <p className="vl-padmin-empty">{empty}</p> : null}
      <ul className="vl-padmin-list">
        {shown.map(({ entry, installed, changes }) => (
          <PluginRow
            key={entry.id}
            id={entry.id}
            icon={entry.icon}
            head={
              <>
                <span className="vl-padmin-name">
                  <BidiText text={store.installedName(entry.id, entry.name)} />
                </span>
                <span className="vl-padmin-version">
                  {t('pluginstore:updates.versions', { from: installed.version, to: entry.version })}
                </span>
              </>
            }
            by={
              <div className="vl-padmin-by">
                {t('plugins:admin.by', { publisher: isolateForUi(entry.publisher) })}
                {entry.description ? ' · ' : ''}
                {entry.description ? <BidiText text={entry.description} /> : null}
              </div>
            }
            actions={
              <WorkButtons
                app={app}
                store={store}
                entry={entry}
                label={t('pluginstore:row.update')}
                command="plugins.update"
              />
            }
          >
            {changes.length > 0 ? (
              <div className="vl-pstore-asks">
                {t('pluginstore:updates.asksMore')}
                <PermissionChips requests={changes} title={(request) => consentPhrase(app.t, request)} added />
              </div>
            ) : null}
          </PluginRow>
        ))}
      </ul>
    </>
  );
}

function IncompatibleTab({ app, store, query }: TabProps) {
  const { t } = app;
  const plugins = store.incompatible();
  const matches = matcher(app, query);
  const shown = plugins.filter((plugin) => matches(plugin.name, plugin.id, plugin.publisher));
  return (
    <>
      {shown.length === 0 ? (
        <p className="vl-padmin-empty">
          {t(plugins.length > 0 ? 'plugins:admin.noMatch' : 'pluginstore:incompatible.none')}
        </p>
      ) : null}
      <ul className="vl-padmin-list">
        {shown.map((plugin) => (
          <PluginRow
            key={`${plugin.installed ? 'installed' : 'listed'}:${plugin.id}`}
            id={plugin.id}
            icon={null}
            head={
              <>
                <span className="vl-padmin-name">
                  <BidiText text={plugin.name} />
                </span>
                <span className="vl-padmin-version">{plugin.version}</span>
                {plugin.installed ? <span className="vl-padmin-badge">{t('pluginstore:row.installed')}</span> : null}
              </>
            }
            by={
              plugin.publisher ? (
                <div className="vl-padmin-by">{t('plugins:admin.by', { publisher: plugin.publisher })}</div>
              ) : null
            }
          >
            <div className="vl-pstore-reason">{t(incompatibilityKey(plugin.reason.reason), plugin.reason.vars)}</div>
          </PluginRow>
        ))}
      </ul>
    </>
  );
}

const TABS = { available: AvailableTab, updates: UpdatesTab, incompatible: IncompatibleTab };

/** One store tab under the status line; re-rendered whenever the store changes. */
export function StoreTab({ app, store, tab, query }: TabProps & { tab: StoreTabId }) {
  useObservable(store.version);
  // Does nothing while the list is fresh.
  useEffect(() => void store.refresh(), [store]);
  const View = TABS[tab];
  return (
    <div className={`vl-pstore vl-pstore-${tab}`}>
      <StatusLine app={app} store={store} />
      <View app={app} store={store} query={query} />
    </div>
  );
}
