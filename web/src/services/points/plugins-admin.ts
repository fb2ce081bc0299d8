// The tabs of the Plugins Admin dialog. The plugins feature shows the dialog with its own
// "installed" tab; other features (the built-in extensions, the plugin store) add theirs here.
import type { ReactNode } from 'react';
import { Emitter, toDisposable, type Disposable, type Observable } from '../../base/events';
import type { App } from '../app';
import type { PluginHostService } from './plugins';

export interface PluginsAdminTabProps {
  app: App;
  host: PluginHostService | undefined;
  close(): void;
  query: string;
}

export interface PluginsAdminTab {
  id: string;
  order: number;
  label(app: App): string;
  render(props: PluginsAdminTabProps): ReactNode;
  /** Shown as a badge when above 0. */
  count?(): number;
  /** Re-renders the tab when it changes. */
  version?: Observable<unknown>;
  /** Called each time the dialog opens. */
  onOpen?(): void;
}

export class PluginsAdminTabs {
  private readonly tabs = new Map<string, PluginsAdminTab>();
  private readonly changed = new Emitter<void>();
  readonly onDidChange = this.changed.event;

  /** A tab with a taken id replaces the earlier one. */
  add(tab: PluginsAdminTab): Disposable {
    this.tabs.set(tab.id, tab);
    this.changed.fire();
    return toDisposable(() => {
      if (this.tabs.get(tab.id) !== tab) return;
      this.tabs.delete(tab.id);
      this.changed.fire();
    });
  }

  /** The registered tabs by order. */
  list(): PluginsAdminTab[] {
    return [...this.tabs.values()].sort((a, b) => a.order - b.order);
  }
}

const registries = new WeakMap<App, PluginsAdminTabs>();

/** The App's tab registry, created on first use. */
export function pluginsAdminTabs(app: App): PluginsAdminTabs {
  let tabs = registries.get(app);
  if (!tabs) {
    tabs = new PluginsAdminTabs();
    registries.set(app, tabs);
  }
  return tabs;
}
