// Context keys and the values they have before the contributor's code sets them.
import type { ContributionPoint } from './point';
import { any, map } from './point';

export const contextKeysPoint: ContributionPoint<'contextKeys'> = {
  key: 'contextKeys',
  part: 'context keys',
  check: (value) => map(any)(value, 'contextKeys'),
  apply({ app }, keys) {
    for (const [key, value] of Object.entries(keys)) app.context.set(key, value);
    // The contributor's code owns the keys from then on: they are not taken back.
  },
};
