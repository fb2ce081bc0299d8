// Setting defaults. A plugin never takes a key that has a default already: the claim is dropped
// with a warning and the rest of its settings stay.
import type { ContributionPoint } from './point';

export const settingsPoint: ContributionPoint<'settings'> = {
  key: 'settings',
  part: 'settings',
  apply(owner, settings, add) {
    const { settings: store } = owner.app;
    const defaults: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(settings)) {
      if (owner.kind === 'plugin' && store.getDefault(key) !== undefined) {
        owner.warn('settingTaken', { key });
        continue;
      }
      defaults[key] = value;
      owner.ownedSettings.add(key);
    }
    if (Object.keys(defaults).length > 0) add(store.registerDefaults(defaults));
  },
};
