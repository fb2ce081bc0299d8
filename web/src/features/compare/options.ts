// The compare settings and their defaults, needed at boot for the menus and preferences.
import type { IgnoreSpaces } from './model/types';

export const SETTINGS = {
  'compare.ignoreSpaces': 'none',
  'compare.ignoreCase': false,
  'compare.ignoreEmptyLines': false,
  'compare.detectMoves': true,
  'compare.showOnlyDiffs': false,
  'compare.navigationBar': true,
  'compare.syncScroll': true,
} as const;

export const SPACE_MODES: readonly IgnoreSpaces[] = ['none', 'leading', 'trailing', 'leadingTrailing', 'all'];
