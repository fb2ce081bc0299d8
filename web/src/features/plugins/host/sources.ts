// Reading a plugin's files: installed plugins through the back end's plugin commands.
import type { PluginsBackend } from '../../../backend/types';
import type { PluginSource } from './record';

const utf8 = new TextDecoder('utf-8');

/** Bytes as UTF-8 text with one leading byte-order mark removed. */
export function decodePluginText(bytes: Uint8Array): string {
  const text = utf8.decode(bytes);
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

/** A plugin file's bytes as a data URL of the given type. */
export function pluginDataUrl(type: string, bytes: Uint8Array): string {
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return `data:${type};base64,${btoa(binary)}`;
}

/** A plugin in a folder of the plugins folder, read through the back end. */
export class InstalledPluginSource implements PluginSource {
  readonly builtin = false;

  constructor(
    private readonly plugins: Pick<PluginsBackend, 'pluginFiles' | 'pluginReadFile'>,
    readonly folder: string,
  ) {}

  async files(): Promise<string[]> {
    return (await this.plugins.pluginFiles(this.folder)).map((file) => file.path);
  }

  readBytes(path: string): Promise<Uint8Array> {
    return this.plugins.pluginReadFile(this.folder, path);
  }

  async readText(path: string): Promise<string> {
    return decodePluginText(await this.readBytes(path));
  }
}
