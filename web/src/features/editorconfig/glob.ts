// Section patterns of ".editorconfig" files as regular expressions over relative paths.
import { globRegExp, type GlobDialect } from '../../base/glob';

/** Number ranges, literal one-item braces, and "/" left out of classes. */
const EDITORCONFIG: GlobDialect = { numericRanges: true, singleItemBracesLiteral: true, slashInClass: 'drop' };

/** The matcher of a section pattern, or null when it does not compile (it then matches nothing). */
export function compileSection(pattern: string): RegExp | null {
  const anchored = pattern.includes('/') ? pattern.replace(/^\//, '') : `**/${pattern}`;
  try {
    return globRegExp(anchored, EDITORCONFIG);
  } catch {
    return null;
  }
}
