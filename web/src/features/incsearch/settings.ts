// The incremental search and Find Characters in Range settings with their defaults.
import type { CharsRangeSettings } from './chars';
import type { IncOptions } from './bar';

export const INC_SETTING = 'search.incremental';
export const INC_DEFAULTS: IncOptions = { matchCase: false, wholeWord: false, highlightAll: false };

export const CHARS_SETTING = 'search.charsInRange';
export const CHARS_DEFAULTS: CharsRangeSettings = {
  mode: 'nonAscii',
  from: '128',
  to: '255',
  backward: false,
  wrapAround: true,
};
