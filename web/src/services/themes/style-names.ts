// The few names and checks the per-language style layer shares with the Style Configurator; the
// layer is at work from the first document on, the configurator's model loads when it opens.
import { TOKEN_TAGS, type TokenTag } from '../points/themes';
import { toHex } from './colours';

export const ALL_LANGUAGES = '*';
export const DEFAULT_STYLE = 'default';
export const MAX_COLOUR_LENGTH = 64;

export function isTokenTag(style: string): style is TokenTag {
  return (TOKEN_TAGS as readonly string[]).includes(style);
}

/** A dialog colour as hex, or null when it is not a string of at most 64 characters that parses. */
export function acceptedColour(value: unknown): string | null {
  if (typeof value !== 'string' || value.length > MAX_COLOUR_LENGTH) return null;
  return toHex(value);
}
