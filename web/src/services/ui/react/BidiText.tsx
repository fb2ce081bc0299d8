import type { ReactNode } from 'react';
import { directionAgainst } from '../../../base/bidi';
import { uiDirection } from '../direction';

/**
 * Shows a text of unknown direction (a plugin's text, a file name, a back end's detail) inside
 * the UI: a text written wholly in the other direction than the window is isolated in its own
 * direction, so that "Hello." keeps its full stop at its end in a right-to-left window, while the
 * element around keeps the window's alignment. `children` may stand for the text (a label with
 * a marked letter).
 */
export function BidiText({ text, children }: { text: string; children?: ReactNode }): ReactNode {
  const dir = directionAgainst(text, uiDirection());
  const shown = children ?? text;
  return dir ? <bdi dir={dir}>{shown}</bdi> : shown;
}
