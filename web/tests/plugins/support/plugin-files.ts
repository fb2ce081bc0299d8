// A plugin whose files are held in memory, and a manifest with everything a valid one needs.
import { validateManifest, type Manifest } from '../../../src/base/plugin-manifest/manifest';
import type { PluginSource } from '../../../src/features/plugins/host/record';

const utf8 = new TextEncoder();

export function memorySource(folder: string, files: Record<string, string>, builtin = false): PluginSource {
  const bytes = async (path: string) => {
    if (!Object.hasOwn(files, path)) throw new Error(`${folder}: no file ${path}`);
    return utf8.encode(files[path]!);
  };
  return {
    folder,
    builtin,
    files: async () => Object.keys(files).sort(),
    readBytes: bytes,
    readText: async (path) => new TextDecoder().decode(await bytes(path)).replace(/^\uFEFF/, ''),
  };
}

/** The text of a plugin.json: the required fields for `id`, then `extra`. */
export function manifestText(id: string, extra: Record<string, unknown> = {}): string {
  return JSON.stringify({
    id,
    name: `Plugin ${id}`,
    version: '1.0.0',
    publisher: 'tests',
    description: 'a plugin under test',
    engines: { vantorel: '>=0.0.0' },
    apiVersion: 1,
    ...extra,
  });
}

/** A manifest that must pass validation. */
export function validManifest(id: string, extra: Record<string, unknown> = {}, version = '1.0.0'): Manifest {
  const check = validateManifest(manifestText(id, extra), version);
  if (!check.manifest) throw new Error(`invalid test manifest: ${check.errors.join('; ')}`);
  return check.manifest;
}
