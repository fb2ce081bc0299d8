// Plugins: only the real-path check and fetches (from the fake HTTP server) are simulated.
import { resolveRealPath } from '../tail';
import { domainObject, notInPreview, type MemoryContext } from './context';
import type * as T from '../../types';

export type MemoryPlugins = ReturnType<typeof memoryPlugins>;

export function memoryPlugins({ fs, http, record }: MemoryContext) {
  return domainObject<T.PluginsBackend>()({
    pluginsFolderPath: () => notInPreview('pluginsFolderPath'),
    pluginsList: () => notInPreview('pluginsList'),
    pluginFiles: () => notInPreview('pluginFiles'),
    pluginRemove: () => notInPreview('pluginRemove'),
    pluginReadFile: () => notInPreview('pluginReadFile'),
    async pluginRealPath(path: string) {
      return resolveRealPath(path, (p) => fs.exists(p));
    },
    async pluginFetch(request: T.PluginFetchRequest) {
      record('pluginFetch', request.url, request.method);
      return http.fetchOnce(request);
    },
    installPlugin: () => notInPreview('installPlugin'),
    pluginRegistryFetch: () => notInPreview('pluginRegistryFetch'),
  });
}
