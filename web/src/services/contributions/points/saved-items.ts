// The items a declared feature keeps in a stored file, there from the first frame, before its code.
import { startSavedItems } from '../saved-items';
import type { ContributionPoint } from './point';

export const savedItemsPoint: ContributionPoint<'savedItems'> = {
  key: 'savedItems',
  part: 'saved items',
  apply(owner, sources, add) {
    if (!owner.folder) throw new Error('only a feature declares its saved items');
    for (const declared of sources) startSavedItems(owner.app, owner.folder, declared, add);
  },
};
