// How the plugin host makes a plugin's worker: the checked source of its main script, and the
// worker started from it.
import { PluginWorker } from './plugin-worker';
import type { PluginWorkerOptions } from './types';
import { buildWorkerSource } from './worker-source';

export const pluginWorkerFactory = {
  buildSource: buildWorkerSource,
  create: (options: PluginWorkerOptions): PluginWorker => new PluginWorker(options),
};
