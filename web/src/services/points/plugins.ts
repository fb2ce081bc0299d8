// The plugin host as other features reach it: switching plugins, reading them again after an
// install, removing them, and telling its own folder changes from others. The plugins feature
// provides it.
import type { Observable } from '../../base/events';
import type { App } from '../app';
import { serviceKey } from '../extension-points';

/** What the views show of one plugin. */
export interface PluginSummary {
  readonly id: string;
  readonly manifest: { readonly version: string; readonly main?: string } | null;
  readonly status: string;
}

export interface PluginHostService {
  /** Raised after every change of a plugin, for the views. */
  readonly version: Observable<number>;
  /** The plugins by display name. */
  list(): readonly PluginSummary[];
  displayName(plugin: PluginSummary): string;
  reload(): Promise<void>;
  /** Reads an installed plugin folder again; null when the folder is gone. */
  loadInstalled(folder: string): Promise<{ id: string; status: string } | null>;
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
