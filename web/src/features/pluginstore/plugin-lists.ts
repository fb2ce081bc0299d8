// The store's lists: the installed plugins (with those the host refused, read from their own
// "plugin.json"), and the registry's entries sorted against them into what can be installed,
// updated or not run at all.
import type { ManifestPermissions } from '../../base/plugin-manifest/permissions';
import { addedRequests, type PermissionRequest } from '../../base/plugin-manifest/requests';
import { mergeTranslations, parseLocaleFile, translationKey } from '../../base/plugin-manifest/translations';
import { compareSemver, parseSemver } from '../../base/plugin-manifest/versions';
import type { PluginSummary } from '../../services/points/plugins';
import { compatibility, type Incompatibility } from './compatibility';
import { isObject, type StoreContext } from './context';
import type { RegistryEntry } from './registry-index';
import type { RegistryList } from './registry-list';

/** An installed plugin the host could not load, read from its own "plugin.json". */
export interface RefusedPlugin {
  id: string;
  version: string;
  permissions: ManifestPermissions;
  name: string;
  publisher: string;
  reason: Incompatibility | null;
  /** Locale code to file text, read only when the name needs translating. */
  locales: Record<string, string>;
}

export interface InstalledPlugin {
  id: string;
  version: string;
  permissions: ManifestPermissions;
}

export interface PluginUpdate {
  entry: RegistryEntry;
  installed: InstalledPlugin;
  /** What the new version asks for beyond what the installed one was granted. */
  changes: PermissionRequest[];
}

export interface IncompatiblePlugin {
  id: string;
  name: string;
  version: string;
  /** Empty when not known. */
  publisher: string;
  reason: Incompatibility;
  installed: boolean;
}

export const SCAN_DELAY_MS = 50;
const MAX_LOCALE_FILES = 64;

function newer(candidate: string, than: string): boolean {
  const a = parseSemver(candidate);
  const b = parseSemver(than);
  return a !== null && b !== null && compareSemver(a, b) > 0;
}

export class PluginLists {
  private refused = new Map<string, RefusedPlugin>();
  private scanTimer: ReturnType<typeof setTimeout> | null = null;
  private scans = 0;
  private disposed = false;

  constructor(
    private readonly context: StoreContext,
    private readonly registry: RegistryList,
  ) {}

  dispose(): void {
    this.disposed = true;
    if (this.scanTimer) clearTimeout(this.scanTimer);
    this.scanTimer = null;
  }

  // ---- installed plugins the host refused ----

  scheduleScan(): void {
    if (this.scanTimer) return;
    this.scanTimer = setTimeout(() => {
      this.scanTimer = null;
      void this.scan();
    }, SCAN_DELAY_MS);
  }

  private async scan(): Promise<void> {
    // A scan started later (the host changed meanwhile) has the newer view.
    const scan = ++this.scans;
    const found = new Map<string, RefusedPlugin>();
    const refused = this.context.host
      .list()
      .filter((plugin) => !plugin.builtin && plugin.manifest === null && plugin.status === 'error');
    for (const plugin of refused) {
      const info = await this.readRefused(plugin);
      if (info) found.set(info.id, info);
    }
    if (scan !== this.scans || this.disposed) return;
    const changed =
      found.size !== this.refused.size ||
      [...found].some(([id, info]) => JSON.stringify(info) !== JSON.stringify(this.refused.get(id)));
    if (!changed) return;
    this.refused = found;
    this.context.bump();
  }

  private async readRefused(plugin: PluginSummary): Promise<RefusedPlugin | null> {
    let manifest: unknown;
    try {
      manifest = JSON.parse(await plugin.source.readText('plugin.json'));
    } catch {
      return null;
    }
    if (!isObject(manifest)) return null;
    const id = typeof manifest.id === 'string' ? manifest.id : plugin.source.folder;
    const name = typeof manifest.name === 'string' ? manifest.name : id;
    const engines = isObject(manifest.engines) ? manifest.engines : {};
    const range = typeof engines.vantorel === 'string' ? engines.vantorel : '';
    const apiVersion = typeof manifest.apiVersion === 'number' ? manifest.apiVersion : -1;
    const locales: Record<string, string> = {};
    if (translationKey(name) !== null) {
      const contributes = isObject(manifest.contributes) ? manifest.contributes : {};
      const listed = isObject(contributes.locales) ? Object.entries(contributes.locales) : [];
      const files = listed.filter((pair): pair is [string, string] => typeof pair[1] === 'string');
      for (const [code, file] of files.slice(0, MAX_LOCALE_FILES)) {
        try {
          locales[code] = await plugin.source.readText(file);
        } catch {
          // An unreadable locale file only costs its translations.
        }
      }
    }
    return {
      id,
      version: typeof manifest.version === 'string' ? manifest.version : '0.0.0',
      permissions: isObject(manifest.permissions) ? (manifest.permissions as ManifestPermissions) : {},
      name,
      publisher: typeof manifest.publisher === 'string' ? manifest.publisher : '',
      reason:
        range !== '' ? compatibility({ apiVersion, engines: { vantorel: range } }, this.context.app.version) : null,
      locales,
    };
  }

  /** The version of a refused plugin of that id, if there is one. */
  refusedVersion(id: string): string | undefined {
    return this.refused.get(id)?.version;
  }

  /** Forgets a refused plugin whose folder is gone. */
  forgetRefused(id: string): void {
    this.refused.delete(id);
  }

  // ---- the lists ----

  /** The name of a package before it is installed, translated from its own locale files when it is a key. */
  packageName(plugin: { id: string; name: string }, locales: Readonly<Record<string, string>> = {}): string {
    const key = translationKey(plugin.name);
    if (key === null) return plugin.name;
    const tables: Record<string, Record<string, string>> = {};
    for (const [code, text] of Object.entries(locales)) {
      const strings = parseLocaleFile(text);
      if (strings) tables[code] = strings;
    }
    const strings = mergeTranslations(tables, this.context.app.i18n.locale);
    const name = Object.hasOwn(strings, key) ? strings[key]!.trim() : '';
    return name !== '' ? name : plugin.id;
  }

  /** Installed under that id (also as a second plugin with a taken id), or refused by the host. */
  isPresent(id: string): boolean {
    return (
      this.refused.has(id) ||
      this.context.host.list().some((plugin) => plugin.id === id || plugin.id.startsWith(`${id}@`))
    );
  }

  private byName<T extends { name: string }>(list: T[]): T[] {
    const collator = this.context.app.i18n.collator({ sensitivity: 'base' });
    return list.sort((a, b) => collator.compare(a.name, b.name));
  }

  available(): RegistryEntry[] {
    const { version } = this.context.app;
    return this.byName(
      this.registry.state.get().entries.filter((entry) => !this.isPresent(entry.id) && !compatibility(entry, version)),
    );
  }

  installed(): InstalledPlugin[] {
    const list: InstalledPlugin[] = [];
    for (const plugin of this.context.host.list()) {
      const { manifest } = plugin;
      if (plugin.builtin || !manifest || plugin.id !== manifest.id) continue;
      list.push({ id: plugin.id, version: manifest.version, permissions: manifest.permissions ?? {} });
    }
    for (const refused of this.refused.values()) {
      if (!list.some((plugin) => plugin.id === refused.id)) {
        list.push({ id: refused.id, version: refused.version, permissions: refused.permissions });
      }
    }
    return list;
  }

  updates(): PluginUpdate[] {
    const updates: PluginUpdate[] = [];
    for (const installed of this.installed()) {
      const entry = this.registry.entry(installed.id);
      if (!entry || !newer(entry.version, installed.version) || compatibility(entry, this.context.app.version))
        continue;
      updates.push({ entry, installed, changes: addedRequests(installed.permissions, entry.permissions) });
    }
    return updates;
  }

  incompatible(): IncompatiblePlugin[] {
    const list: IncompatiblePlugin[] = [];
    for (const refused of this.refused.values()) {
      if (!refused.reason) continue;
      const name = this.packageName(refused, refused.locales);
      list.push({
        id: refused.id,
        name,
        version: refused.version,
        publisher: refused.publisher,
        reason: refused.reason,
        installed: true,
      });
    }
    for (const entry of this.registry.state.get().entries) {
      const reason = compatibility(entry, this.context.app.version);
      if (!reason || list.some((plugin) => plugin.id === entry.id)) continue;
      list.push({
        id: entry.id,
        name: entry.name,
        version: entry.version,
        publisher: entry.publisher,
        reason,
        installed: false,
      });
    }
    return this.byName(list);
  }
}
