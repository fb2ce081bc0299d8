// The plugin host as the rest of the editor reaches it from the first moment: the host itself,
// with its manifest checks, contributions and workers, loads in a chunk of its own when start-up
// reads the plugins (or a view asks first), so the first screen does not wait for it.
import { Observable } from '../../../base/events';
import type { PluginHostService, PluginSummary } from '../../../services/points/plugins';
import type { PluginHost } from './host';

export class PluginHostHandle implements PluginHostService {
  readonly version = new Observable(0);
  private loaded: PluginHost | null = null;
  private creating: Promise<PluginHost> | null = null;
  private readonly ownChanges: string[] = [];

  constructor(private readonly create: () => Promise<PluginHost>) {}

  /** The host once it exists; null while its chunk loads. */
  get current(): PluginHost | null {
    return this.loaded;
  }

  /** The host, loading its chunk on the first call. */
  host(): Promise<PluginHost> {
    this.creating ??= this.create().then((host) => {
      this.loaded = host;
      for (const folder of this.ownChanges.splice(0)) host.markOwnChange(folder);
      host.version.subscribe(() => this.version.update((n) => n + 1));
      this.version.update((n) => n + 1);
      return host;
    });
    return this.creating;
  }

  list(): readonly PluginSummary[] {
    return this.loaded?.list() ?? [];
  }

  displayName(plugin: PluginSummary): string {
    return this.loaded ? this.loaded.displayName(plugin as Parameters<PluginHost['displayName']>[0]) : plugin.id;
  }

  async reload(): Promise<void> {
    await (await this.host()).reload();
  }

  async whenLoaded(): Promise<void> {
    await (await this.host()).load();
  }

  async loadInstalled(folder: string): Promise<PluginSummary | null> {
    return (await this.host()).loadInstalled(folder);
  }

  async uninstall(id: string): Promise<void> {
    await (await this.host()).uninstall(id);
  }

  async setEnabled(id: string, enabled: boolean): Promise<void> {
    await (await this.host()).setEnabled(id, enabled);
  }

  markOwnChange(folder: string): void {
    if (this.loaded) this.loaded.markOwnChange(folder);
    else this.ownChanges.push(folder);
  }

  changedByApp(folder: string, ms: number): boolean {
    return this.loaded?.changedByApp(folder, ms) ?? this.ownChanges.includes(folder);
  }
}
