// Gutters' places: each column is in the editors from the first frame, and the feature's code
// fills it as it arrives.
import { gutterSlots } from '../gutter-slots';
import type { ContributionPoint } from './point';

export const guttersPoint: ContributionPoint<'gutters'> = {
  key: 'gutters',
  part: 'gutters',
  apply({ app }, gutters, add) {
    for (const declared of gutters) add(gutterSlots(app).declare(declared));
  },
};
