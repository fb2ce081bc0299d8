// The plugin host as other features reach it: switching plugins, reading them again after an
// install, removing them, and telling its own folder changes from others. The plugins feature
// provides it.
import type { Observable } from '../../base/events';
import type { ManifestPermissions } from '../../base/plugin-manifest/permissions';
import type { App } from '../app';
import { serviceKey } from '../extension-points';

/** What the views and the plugin store see of one plugin. */
export interface PluginSummary {
  readonly id: string;
  readonly manifest: {
    readonly id: string;
    readonly version: string;
    readonly main?: string;
    readonly permissions?: ManifestPermissions;
  } | null;
  readonly status: string;
  readonly builtin: boolean;
  /** What went wrong reading or running it, as text keys with their variables. */
  readonly problems?: readonly {
    readonly kind: 'error' | 'warning';
    readonly key: string;
    readonly vars: Record<string, string>;
  }[];
  /** Where its files come from: the folder name and its files as text. */
  readonly source: { readonly folder: string; readText(path: string): Promise<string> };
}

export interface PluginHostService {
  /** Raised after every change of a plugin, for the views. */
  readonly version: Observable<number>;
  /** The plugins by display name. */
  list(): readonly PluginSummary[];
  displayName(plugin: PluginSummary): string;
  reload(): Promise<void>;
  /** Settles once the plugins, the built-in ones among them, have been read. */
  whenLoaded(): Promise<void>;
  /** Reads an installed plugin folder again; null when the folder is gone. */
  loadInstalled(folder: string): Promise<PluginSummary | null>;
  uninstall(id: string): Promise<void>;
  setEnabled(id: string, enabled: boolean): Promise<void>;
  markOwnChange(folder: string): void;
  changedByApp(folder: string, ms: number): boolean;
}

export const PLUGIN_HOST = serviceKey<PluginHostService>('plugins.host');

/** A plugin's status as the views word it. */
export function pluginStatusText(app: App, plugin: PluginSummary): string {
  if (plugin.status === 'inactive' && plugin.manifest && !plugin.manifest.main)
    return app.t('plugins:status.declarative');
  return app.t(`plugins:status.${plugin.status}`);
}
