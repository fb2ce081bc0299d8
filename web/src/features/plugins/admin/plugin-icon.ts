// A plugin's icon as a data URL for an <img>: shown as an image, an SVG icon runs none of its
// scripts and reaches nothing outside itself.
import type { PluginRecord } from '../host/record';
import { pluginDataUrl } from '../host/sources';

const icons = new WeakMap<PluginRecord, Promise<string | null>>();

async function readIcon(record: PluginRecord): Promise<string | null> {
  const path = record.manifest?.icon;
  if (!path) return null;
  try {
    const bytes = await record.source.readBytes(path);
    const type = path.toLowerCase().endsWith('.svg') ? 'image/svg+xml' : 'image/png';
    return pluginDataUrl(type, bytes);
  } catch {
    return null;
  }
}

/** The icon's data URL, read once per record; null when there is none or it cannot be read. */
export function pluginIconUrl(record: PluginRecord): Promise<string | null> {
  let icon = icons.get(record);
  if (!icon) {
    icon = readIcon(record);
    icons.set(record, icon);
  }
  return icon;
}
