// The build steps the product's code needs to resolve: the shipped plugins' bundled scripts and
// the plugin panels' bridge. The preview build and the browser tests' harness pages both use them.
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { panelBridge } from './panel-bridge.ts';
import { pluginScripts } from './plugin-scripts.ts';

export function productBuildPlugins(): Plugin[] {
  return [
    pluginScripts(fileURLToPath(new URL('../src/plugins', import.meta.url))),
    panelBridge(fileURLToPath(new URL('../src/features/plugins/panels/bridge.js', import.meta.url))),
  ];
}
