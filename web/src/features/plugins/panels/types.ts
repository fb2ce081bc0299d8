// What a panel's view needs of the plugin host.
import type { Disposable } from '../../../base/events';
import type { App } from '../../../services/app';
import type { PluginRecord } from '../host/record';
import type { PanelEvent } from './messages';
import type { PanelTheme } from './prepare';
import type { Deliver } from './queue';

export interface PanelHost {
  readonly app: App;
  displayName(record: PluginRecord): string;
  /** A text of the plugin's manifest, translated when it is a key. */
  text(record: PluginRecord, s: string): string;
  panelShown(record: PluginRecord, panelId: string): void;
  panelReady(record: PluginRecord, panelId: string, deliver: Deliver): Disposable;
  messageFromPanel(record: PluginRecord, panelId: string, event: PanelEvent): Promise<void>;
  /** The active theme's variables and kind. */
  panelTheme(): PanelTheme;
  /** Raised whenever a theme is applied. */
  onThemeApplied(listener: () => void): Disposable;
}
