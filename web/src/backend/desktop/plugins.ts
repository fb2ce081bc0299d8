// Installed plugins, their files and network access, and the plugin store.
import type { HttpResult } from '../domains/http';
import type { PluginsBackend, PreparedInstall } from '../domains/plugins';
import { cancelled } from '../errors';
import { withAbort } from '../jobs';
import { clampFetchBytes, unpackFrame } from '../wire';
import type { DesktopCaller } from './caller';

export function desktopPlugins(io: DesktopCaller): PluginsBackend {
  return {
    pluginsFolderPath: () => io.call('plugins_folder'),
    pluginsList: () => io.call('plugins_list'),
    pluginFiles: (id) => io.call('plugin_files', { id }),
    pluginRemove: (id) => io.call('plugin_remove', { id }),
    pluginReadFile: (id, path) => io.call('plugin_read', { id, path }),
    pluginRealPath: (path) => io.call('plugin_real_path', { path }),
    pluginFetch: async (request) => {
      const { url, host, method, headers, timeoutMs, maxBytes, body } = request;
      const reply = await io.send('plugin_fetch', body ?? new Uint8Array(0), {
        url,
        host,
        method,
        headers,
        timeoutMs,
        maxBytes: clampFetchBytes(maxBytes),
      });
      const { head, payload } = unpackFrame(reply);
      return { ...head, body: payload.slice() } as HttpResult;
    },
    installPlugin: async (source, options = {}) => {
      const expectedId = options.expectedId ?? null;
      let prepared: PreparedInstall;
      if ('url' in source) {
        const job = io.ids.next('install');
        prepared = await withAbort(
          options.signal,
          'the install was cancelled',
          () => io.call('plugin_install_abort', { job }),
          () =>
            io.withChannel(
              'plugin_install_download',
              (progress) => options.onProgress?.(progress),
              (onProgress) =>
                io.call('plugin_install_download', {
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
        prepared = await io.send('plugin_install_prepare', isBytes ? source.bytes : new Uint8Array(0), {
          source: isBytes ? { kind: 'bytes' } : { kind: 'path', path: source.path },
          expectedId,
        });
      }
      const { token, ...rest } = prepared;
      const cancelInstall = () => io.call('plugin_install_cancel', { token }).catch(() => undefined);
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
      return io.call('plugin_install_commit', { token });
    },
    pluginRegistryFetch: (request, options = {}) => {
      const job = io.ids.next('install');
      return withAbort(
        options.signal,
        'download: the download was cancelled',
        () => io.call('plugin_install_abort', { job }),
        () => io.call('plugin_registry_fetch', { job, ...request }),
      );
    },
  };
}
