// What every part of the plugin store shares: the App, the plugin host, the clock, the store's
// change signal and the settings it reads.
import type { App } from '../../services/app';
import type { PluginHostService } from '../../services/points/plugins';

export interface StoreContext {
  readonly app: App;
  readonly host: PluginHostService;
  readonly now: () => number;
  /** Tells the views that the state or one of the lists may have changed. */
  bump(): void;
}

/** A text setting, trimmed; empty when it is not text. */
export function textSetting(app: App, key: string): string {
  const value: unknown = app.settings.get(key);
  return typeof value === 'string' ? value.trim() : '';
}

export function allowsUnsigned(app: App): boolean {
  return app.settings.get('plugins.allowUnsignedRegistry') === true;
}

export const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
