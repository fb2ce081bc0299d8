// Whether this editor can run a plugin: the plugin API version first, then the editor versions
// the plugin names.
import { parseSemverRange, satisfiesRange } from '../../base/plugin-manifest/versions';

export const PLUGIN_API_VERSION = 1;

export type IncompatibleReason = 'apiVersion' | 'badRange' | 'engine';

export interface Incompatibility {
  reason: IncompatibleReason;
  vars: Record<string, string | number>;
}

/** Null when compatible (also when the editor's own version does not parse). */
export function compatibility(
  plugin: { apiVersion: number; engines: { vantorel: string } },
  editorVersion: string,
): Incompatibility | null {
  if (plugin.apiVersion !== PLUGIN_API_VERSION) {
    return { reason: 'apiVersion', vars: { required: plugin.apiVersion, supported: PLUGIN_API_VERSION } };
  }
  const range = plugin.engines.vantorel;
  if (!parseSemverRange(range)) return { reason: 'badRange', vars: { range } };
  if (satisfiesRange(editorVersion, range) === false) {
    return { reason: 'engine', vars: { range, version: editorVersion } };
  }
  return null;
}

/** The text key of an incompatibility. */
export function incompatibilityKey(reason: IncompatibleReason): string {
  return `pluginstore:incompatible.${reason}`;
}
