// Pages of the Preferences dialog. A feature's own page, added under the same id as its code
// arrives, takes the declared one's place; a plugin's page lists only the settings it did get.
import { addPreferencePage } from '../../preferences/model';
import type { ContributionPoint } from './point';

export const preferencePagesPoint: ContributionPoint<'preferencePages'> = {
  key: 'preferencePages',
  part: 'preference pages',
  apply(owner, pages, add) {
    const { app } = owner;
    for (const { label, ...page } of pages) {
      const items =
        owner.kind === 'plugin' ? page.items.filter((item) => owner.ownedSettings.has(item.key)) : page.items;
      if (owner.kind === 'plugin' && items.length === 0) continue;
      const shown = typeof label === 'function' ? label : () => app.t(label);
      add(addPreferencePage(app, { ...page, items, label: shown }));
    }
  },
};
