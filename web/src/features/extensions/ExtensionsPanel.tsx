// The Extensions side panel: the built-in extensions with their switches and the installed plugins.
import type { App } from '../../services/app';
import { PLUGIN_HOST, pluginStatusText, type PluginHostService } from '../../services/points/plugins';
import { useObservable } from '../../services/ui/react/hooks';
import { ExtensionIcon, ExtensionList } from './ExtensionList';

/** A puzzle piece, the stand-in icon of installed plugins. */
const PLUGIN_ICON = '<path d="M4 8h4a2 2 0 1 1 4 0h4v4a2 2 0 1 1 0 4v4H4z"/>';

function InstalledPlugins({ app, host }: { app: App; host: PluginHostService }) {
  useObservable(host.version);
  const { t } = app;
  const plugins = host.list().filter((plugin) => plugin.manifest !== null);
  return (
    <section className="vl-ext-section" aria-label={t('extensions:installed.title')}>
      <h3 className="vl-ext-section-title">{t('extensions:installed.title')}</h3>
      {plugins.length === 0 ? (
        <p className="vl-ext-empty">{t('extensions:installed.none')}</p>
      ) : (
        <ul className="vl-ext-list">
          {plugins.map((plugin) => (
            <li key={plugin.id} className="vl-ext-row" data-plugin={plugin.id}>
              <ExtensionIcon markup={PLUGIN_ICON} />
              <div className="vl-ext-body">
                <div className="vl-ext-head">
                  <span className="vl-ext-name">{host.displayName(plugin)}</span>
                  <span className="vl-ext-version">{plugin.manifest?.version}</span>
                </div>
                <div className="vl-ext-description">{pluginStatusText(app, plugin)}</div>
              </div>
            </li>
          ))}
        </ul>
      )}
      {app.commands.get('plugins.admin') ? (
        <button
          type="button"
          className="vl-btn vl-ext-admin"
          onClick={() => void app.commands.execute('plugins.admin', { tab: 'installed' }, 'menu')}
        >
          {t('extensions:installed.admin')}
        </button>
      ) : null}
    </section>
  );
}

export function ExtensionsPanel({ app }: { app: App }) {
  const { t } = app;
  const host = app.service(PLUGIN_HOST);
  return (
    <div className="vl-ext-panel">
      <section className="vl-ext-section" aria-label={t('extensions:builtin.title')}>
        <h3 className="vl-ext-section-title">{t('extensions:builtin.title')}</h3>
        <ExtensionList app={app} />
        <p className="vl-ext-hint">{t('extensions:builtin.hint')}</p>
      </section>
      {host ? <InstalledPlugins app={app} host={host} /> : null}
    </div>
  );
}
