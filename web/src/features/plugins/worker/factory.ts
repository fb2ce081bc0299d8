// How the plugin host makes a plugin's worker: the checked source of its main script, and the
// worker started from it.
import { PluginWorker } from './plugin-worker';
import type { PluginWorkerFactory } from './types';
import { buildWorkerSource } from './worker-source';

export const pluginWorkerFactory: PluginWorkerFactory = {
  buildSource: buildWorkerSource,
  create: (options) => new PluginWorker(options),
};
