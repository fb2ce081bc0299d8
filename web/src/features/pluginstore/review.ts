// The checks of a package the back end has staged, before it may be committed: the front end
// reads its plugin.json with its own rules, and a package from the registry must be what the
// list promised.
import type { PluginInstallReview } from '../../backend/domains/plugins';
import { validateManifest, type Manifest } from '../../base/plugin-manifest/manifest';
import { StoreRefusal } from './failures';
import type { RegistryEntry } from './registry-index';
import { addedRequests } from '../../base/plugin-manifest/requests';

/** A staged package as the back end describes it (its token left out). */
export type PreparedPackage = PluginInstallReview;

/** The package's manifest; refuses one that is not valid or takes a built-in plugin's id. */
export function validatePackage(
  prepared: Pick<PreparedPackage, 'manifest'>,
  editorVersion: string,
  isBuiltin: (id: string) => boolean,
): Manifest {
  const { manifest, errors } = validateManifest(prepared.manifest, editorVersion);
  if (!manifest) throw new StoreRefusal('pluginstore:refusal.invalid', { detail: errors.join('\n') });
  if (isBuiltin(manifest.id)) throw new StoreRefusal('pluginstore:refusal.builtin', { id: manifest.id });
  return manifest;
}

/** Refuses a registry package whose version or permissions differ from its listing. */
export function checkListedPackage(manifest: Manifest, entry: RegistryEntry): void {
  if (manifest.version !== entry.version) {
    throw new StoreRefusal('pluginstore:refusal.version', { package: manifest.version, listed: entry.version });
  }
  if (addedRequests(entry.permissions, manifest.permissions).length > 0) {
    throw new StoreRefusal('pluginstore:refusal.permissions');
  }
}
