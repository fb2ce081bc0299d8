// The view of a plugin's panel, whose code (the page preparation and the bridge) loads when a
// plugin panel is first shown.
import { createElement, type ReactNode } from 'react';
import { lazyView } from '../../../services/ui/react/lazy-view';
import type { PluginRecord } from '../host/record';
import type { PanelContribution } from '../../../base/plugin-manifest/manifest';
import type { PanelHost } from './types';

export function pluginPanelView(host: PanelHost): (record: PluginRecord, panel: PanelContribution) => ReactNode {
  return lazyView(async () => {
    const { PluginPanelView } = await import('./PluginPanelView');
    return (record: PluginRecord, panel: PanelContribution) =>
      createElement(PluginPanelView, { host, record, panel, key: `${record.id}/${panel.id}` });
  });
}
