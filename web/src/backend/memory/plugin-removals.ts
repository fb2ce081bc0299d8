// Which plugin folders were removed and when, counted in uninstalls: an install that began before
// a plugin's uninstall may not bring it back at its commit.
export const UNINSTALLED_MEANWHILE =
  'the plugin was uninstalled after this install began, so it is not installed again';

export class PluginRemovals {
  private clock = 0;
  private readonly removed = new Map<string, number>();

  /** The moment an install begins. */
  begin(): number {
    return this.clock;
  }

  /** Notes that the plugin folder was removed. */
  uninstalled(id: string): void {
    this.removed.set(id, ++this.clock);
  }

  /** Whether the plugin was removed after an install that began at `began`. */
  removedSince(id: string, began: number): boolean {
    return (this.removed.get(id) ?? -1) > began;
  }
}
