// Installed plugins, their files and network access, and the plugin store.
import { cancelled } from '../errors';
import { withAbort } from '../jobs';
import { asBytes, clampFetchBytes, unpackFrame } from '../wire';
import { DesktopRemote } from './remote';
import type * as T from '../types';

export class DesktopPlugins extends DesktopRemote implements T.PluginsBackend {
  pluginsFolderPath() {
    return this.call<string>('plugins_folder');
  }
  pluginsList() {
    return this.call('plugins_list');
  }
  pluginFiles(id: string) {
    return this.call('plugin_files', { id });
  }
  pluginRemove(id: string) {
    return this.call('plugin_remove', { id });
  }
  async pluginReadFile(id: string, path: string) {
    return asBytes(await this.call('plugin_read', { id, path }));
  }
  pluginRealPath(path: string) {
    return this.call<string>('plugin_real_path', { path });
  }
  async pluginFetch(request: T.PluginFetchRequest) {
    const { url, host, method, headers, timeoutMs, maxBytes, body } = request;
    const reply = await this.callRaw('plugin_fetch', body ?? new Uint8Array(0), {
      url,
      host,
      method,
      headers,
      timeoutMs,
      maxBytes: clampFetchBytes(maxBytes),
    });
    const { head, payload } = unpackFrame(reply);
    return { ...head, body: payload.slice() } as T.HttpResult;
  }
  async installPlugin(source: T.PluginInstallSource, options: T.PluginInstallOptions = {}) {
    const expectedId = options.expectedId ?? null;
    let prepared: T.JsonObject;
    if ('url' in source) {
      const job = this.ids.next('install');
      prepared = await withAbort(
        options.signal,
        'the install was cancelled',
        () => this.call('plugin_install_abort', { job }),
        () =>
          this.withChannel(
            (m) => options.onProgress?.(m),
            (onProgress) =>
              this.call<T.JsonObject>('plugin_install_download', {
                job,
                url: source.url,
                sha256: source.sha256 ?? null,
                expectedId,
                onProgress,
              }),
          ),
      );
    } else {
      const isBytes = 'bytes' in source;
      prepared = await this.callRaw<T.JsonObject>(
        'plugin_install_prepare',
        isBytes ? source.bytes : new Uint8Array(0),
        {
          source: isBytes ? { kind: 'bytes' } : { kind: 'path', path: source.path },
          expectedId,
        },
      );
    }
    const { token, ...rest } = prepared;
    const cancelInstall = () => this.call('plugin_install_cancel', { token }).catch(() => undefined);
    let accepted = true;
    if (options.review) {
      try {
        accepted = await options.review(rest);
      } catch (error) {
        await cancelInstall();
        throw error;
      }
    }
    if (!accepted || options.signal?.aborted) {
      await cancelInstall();
      throw cancelled('the install was cancelled');
    }
    return this.call('plugin_install_commit', { token });
  }
  pluginRegistryFetch(
    request: { url: string; publicKey: string; allowUnsigned: boolean },
    options: { signal?: AbortSignal } = {},
  ) {
    const job = this.ids.next('install');
    return withAbort(
      options.signal,
      'download: the download was cancelled',
      () => this.call('plugin_install_abort', { job }),
      () => this.call('plugin_registry_fetch', { job, ...request }),
    );
  }
}
