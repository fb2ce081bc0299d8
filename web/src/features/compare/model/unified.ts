// The export of a compare as a unified diff: the shared writer with 3 lines of context, which
// also shows a difference in the final line break alone.
import { unifiedDiff } from '../../../base/line-diff';

/** The diff text, or undefined when the texts do not differ. */
export function compareUnifiedDiff(textA: string, textB: string, titleA: string, titleB: string): string | undefined {
  return unifiedDiff(textA, textB, titleA, titleB, 3);
}
