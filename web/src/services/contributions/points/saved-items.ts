// The services a declared feature's code offers, and the items it keeps in a stored file: both
// there for others from the first frame, before that code.
import { declareService } from '../declared-services';
import { startSavedItems } from '../saved-items';
import type { ContributionPoint } from './point';

export const servicesPoint: ContributionPoint<'services'> = {
  key: 'services',
  part: 'services',
  apply(owner, ids, add) {
    const { activate } = owner;
    if (!activate) throw new Error('only a feature declares the services its code offers');
    for (const id of ids) add(declareService(owner.app, id, activate));
  },
};

export const savedItemsPoint: ContributionPoint<'savedItems'> = {
  key: 'savedItems',
  part: 'saved items',
  apply(owner, sources, add) {
    if (!owner.folder) throw new Error('only a feature declares its saved items');
    for (const declared of sources) startSavedItems(owner.app, owner.folder, declared, add);
  },
};
