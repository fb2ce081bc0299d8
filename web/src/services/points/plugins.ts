// The plugin host as other features reach it: switching plugins, reading them again after an
// install, removing them, and telling its own folder changes from others. The plugins feature
// provides it.
import { serviceKey } from '../extension-points';

export interface PluginHostService {
  reload(): Promise<void>;
  /** Reads an installed plugin folder again; null when the folder is gone. */
  loadInstalled(folder: string): Promise<{ id: string; status: string } | null>;
  uninstall(id: string): Promise<void>;
  setEnabled(id: string, enabled: boolean): Promise<void>;
  markOwnChange(folder: string): void;
  changedByApp(folder: string, ms: number): boolean;
}

export const PLUGIN_HOST = serviceKey<PluginHostService>('plugins.host');
