// @vitest-environment jsdom
// The compare state of an editor in a real EditorView: classes, changed characters, spacers
// and anchors drawn from a result, kept in place through edits, and removed again.
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it } from 'vitest';
import type { CompareBackend } from '../../src/backend/types';
import { CompareModel } from '../../src/features/compare/model/compare-model';
import { sideMarks } from '../../src/features/compare/view/line-marks';
import { computeSpacers, countedHeight } from '../../src/features/compare/view/spacers';
import {
  anchorPositions,
  compareField,
  setCompareDrawing,
  setCompareSpacers,
} from '../../src/features/compare/view/state';
import '../support/jsdom-layout';

const pageOnly: CompareBackend = { diffLines: () => Promise.reject(new Error('the back end was called')) };
const views: EditorView[] = [];
afterEach(() => {
  while (views.length) views.pop()!.destroy();
});

const A = ['head', 'let total = 1;', 'removed one', 'removed two', 'tail'];
const B = ['head', 'let total = 2;', 'tail'];

async function drawnSideB() {
  const result = await new CompareModel(pageOnly).compute({
    textA: A.join('\n'),
    textB: B.join('\n'),
    options: { ignoreSpaces: 'none', ignoreCase: false, ignoreEmptyLines: false, detectMoves: true },
  });
  const view = new EditorView({ state: EditorState.create({ doc: B.join('\n'), extensions: [compareField] }) });
  document.body.append(view.dom);
  views.push(view);
  const marks = sideMarks(result, 'b', (line) => (line < B.length ? B[line]!.length : null));
  const spacers = computeSpacers(result.segments, countedHeight(20), countedHeight(20)).b;
  view.dispatch({ effects: setCompareDrawing.of({ session: 7, side: 'b', marks, spacers }) });
  return view;
}

const lineClasses = (view: EditorView) =>
  [...view.contentDOM.querySelectorAll('.cm-line')].map((line) =>
    [...line.classList].filter((name) => name.startsWith('vl-diff')).join(' '),
  );

describe('compare state of an editor', () => {
  it('draws classes, changed characters, a hidden spacer and anchors', async () => {
    const view = await drawnSideB();
    expect(view.dom.classList.contains('vl-compare')).toBe(true);
    expect(view.dom.classList.contains('vl-compare-b')).toBe(true);
    expect(lineClasses(view)).toEqual(['', 'vl-diff-line vl-diff-changed vl-diff-first vl-diff-last', '']);
    expect([...view.contentDOM.querySelectorAll('.vl-diff-inline')].map((e) => e.textContent)).toEqual(['2']);
    const spacer = view.contentDOM.querySelector<HTMLElement>('.vl-diff-spacer')!;
    expect(spacer.style.height).toBe('40px');
    expect(spacer.getAttribute('aria-hidden')).toBe('true');
    // The spacer stands before "tail", where side a has its two removed lines.
    expect(spacer.nextElementSibling?.textContent).toBe('tail');
    expect(anchorPositions(view.state)).toEqual([B[0]!.length + 1]);
    expect(view.state.field(compareField)?.session).toBe(7);
  });

  it('keeps everything on its lines through edits, and replaces spacers alone', async () => {
    const view = await drawnSideB();
    view.dispatch({ changes: { from: 0, insert: 'new first line\n' } });
    expect(lineClasses(view)).toEqual(['', '', 'vl-diff-line vl-diff-changed vl-diff-first vl-diff-last', '']);
    expect(anchorPositions(view.state)).toEqual(['new first line\n'.length + B[0]!.length + 1]);
    expect(view.contentDOM.querySelector('.vl-diff-spacer')?.nextElementSibling?.textContent).toBe('tail');

    view.dispatch({ effects: setCompareSpacers.of([{ line: 4, px: 12 }]) });
    const spacers = [...view.contentDOM.querySelectorAll<HTMLElement>('.vl-diff-spacer')];
    expect(spacers.map((s) => s.style.height)).toEqual(['12px']);
    // Past the last line: drawn after it.
    expect(spacers[0]!.previousElementSibling?.textContent).toBe('tail');
    expect(lineClasses(view)[2]).toContain('vl-diff-changed');
  });

  it('removes the compare state with a null drawing', async () => {
    const view = await drawnSideB();
    view.dispatch({ effects: setCompareDrawing.of(null) });
    expect(view.state.field(compareField)).toBeNull();
    expect(view.dom.classList.contains('vl-compare')).toBe(false);
    expect(view.contentDOM.querySelector('.vl-diff-spacer, .vl-diff-inline, .vl-diff-line')).toBeNull();
  });
});
