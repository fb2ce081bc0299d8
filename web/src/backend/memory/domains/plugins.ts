// Plugins: only the real-path check is simulated.
import { resolveRealPath } from '../tail';
import { notInPreview } from './base';
import { MemoryRemote } from './remote';
import type * as T from '../../types';

export class MemoryPlugins extends MemoryRemote implements T.PluginsBackend {
  pluginsFolderPath() {
    return notInPreview('pluginsFolderPath');
  }
  pluginsList() {
    return notInPreview('pluginsList');
  }
  pluginFiles() {
    return notInPreview('pluginFiles');
  }
  pluginRemove() {
    return notInPreview('pluginRemove');
  }
  pluginReadFile() {
    return notInPreview('pluginReadFile');
  }
  async pluginRealPath(path: string) {
    return resolveRealPath(path, (p) => this.fs.exists(p));
  }
  async pluginFetch(request: T.PluginFetchRequest) {
    this.record('pluginFetch', request.url, request.method);
    return this.http.fetchOnce(request);
  }
  installPlugin() {
    return notInPreview('installPlugin');
  }
  pluginRegistryFetch() {
    return notInPreview('pluginRegistryFetch');
  }
}
