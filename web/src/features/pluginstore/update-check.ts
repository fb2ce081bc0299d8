// The update check: on demand, and once a day at start-up when the user wants it; it reads the
// registry list afresh and tells how many installed plugins have a newer version.
import { allowsUnsigned, textSetting, type StoreContext } from './context';
import type { PluginLists } from './plugin-lists';
import { isValidRegistryKey } from './registry-index';
import type { RegistryList } from './registry-list';
import { readStateFile, saveStateFile } from './state-file';

export const CHECK_INTERVAL_MS = 86_400_000;
const UPDATES_NOTICE_MS = 15_000;

export class UpdateCheck {
  constructor(
    private readonly context: StoreContext,
    private readonly registry: RegistryList,
    private readonly lists: PluginLists,
  ) {}

  /** The number of updates, or null when the list could not be read. */
  async check({ manual }: { manual: boolean }): Promise<number | null> {
    const { app } = this.context;
    const { t, notifications } = app;
    await this.registry.refresh({ force: true });
    const state = this.registry.state.get();
    if (state.status !== 'ready' || state.stale) {
      if (manual && state.error) {
        notifications.error(t('pluginstore:updates.failed'), t(state.error.key, state.error.vars));
      }
      return null;
    }
    await saveStateFile(app, { lastCheck: this.context.now() });
    const count = this.lists.updates().length;
    if (count > 0) {
      notifications.show({
        kind: 'info',
        message: t('pluginstore:updates.available', { count }),
        actions: [
          {
            label: t('pluginstore:updates.show'),
            run: () => void app.commands.execute('plugins.admin', { tab: 'updates' }),
          },
        ],
        timeout: UPDATES_NOTICE_MS,
      });
    } else if (manual) {
      notifications.success(t('pluginstore:updates.none'));
    }
    return count;
  }

  /**
   * The daily check at start-up: at most once in 24 hours, and only with a list it may read;
   * `check` runs the check itself.
   */
  async atStartup(now: number, check = () => this.check({ manual: false })): Promise<void> {
    const { app } = this.context;
    if (app.settings.get('plugins.checkUpdates') !== true) return;
    if (!allowsUnsigned(app) && !isValidRegistryKey(textSetting(app, 'plugins.registryPublicKey'))) return;
    const { lastCheck } = await readStateFile(app);
    const since = now - lastCheck;
    if (since >= 0 && since < CHECK_INTERVAL_MS) return;
    // Saved first: a check that fails or hangs is not repeated at every start.
    await saveStateFile(app, { lastCheck: now });
    try {
      await check();
    } catch (error) {
      console.warn('[vantorel] plugin update check failed', error);
    }
  }
}
