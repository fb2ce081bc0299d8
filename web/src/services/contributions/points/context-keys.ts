// Context keys and the values they have before the contributor's code sets them.
import type { ContributionPoint } from './point';

export const contextKeysPoint: ContributionPoint<'contextKeys'> = {
  key: 'contextKeys',
  part: 'context keys',
  apply({ app }, keys) {
    for (const [key, value] of Object.entries(keys)) app.context.set(key, value);
    // The contributor's code owns the keys from then on: they are not taken back.
  },
};
