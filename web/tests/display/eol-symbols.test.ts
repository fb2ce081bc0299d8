// Which line-ending symbols go where, with hidden lines, folds and mixed endings kept as they are.
import { codeFolding, foldEffect } from '@codemirror/language';
import { EditorState, Text } from '@codemirror/state';
import type { WidgetType } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import { eolDecorations, eolStateField, type EolState } from '../../src/services/editor/drawing/eol-symbols';
import { hideEffect, hiddenLines } from '../../src/services/editor/drawing/hidden-lines';
import { formatEffect } from '../../src/services/documents/format';

function symbols(text: string, eol: EolState, setup: (state: EditorState) => EditorState = (s) => s): string[] {
  // Split at LF only, as the editor does, so that kept CR characters stay in the text.
  const state = setup(EditorState.create({ doc: Text.of(text.split('\n')), extensions: [hiddenLines, codeFolding()] }));
  const out: string[] = [];
  const set = eolDecorations(state, [{ from: 0, to: state.doc.length }], eol);
  for (let it = set.iter(); it.value; it.next()) {
    const label = (it.value.spec.widget as WidgetType & { label: string }).label;
    out.push(`${state.doc.lineAt(it.from).number}:${it.from === it.to ? 'after' : 'replace'}:${label}`);
  }
  return out;
}

describe('line-ending symbols', () => {
  it.each([
    {
      name: 'CRLF without a final break',
      text: 'one\ntwo\nthree',
      eol: { eol: 'crlf', preserved: false },
      want: ['1:after:CRLF', '2:after:CRLF'],
    },
    {
      name: 'LF with a final break',
      text: 'a\nb\n',
      eol: { eol: 'lf', preserved: false },
      want: ['1:after:LF', '2:after:LF'],
    },
    {
      name: 'mixed endings kept',
      text: 'a\r\nb\nc\rd',
      eol: { eol: 'crlf', preserved: true },
      want: ['1:replace:CRLF', '2:after:LF', '3:replace:CR'],
    },
  ] as const)('$name', ({ text, eol, want }) => {
    expect(symbols(text, eol)).toEqual(want);
  });

  it('leaves out line ends covered by hidden lines or a fold', () => {
    const text = 'l1\nl2\nl3\nl4\nl5';
    const hidden = symbols(
      text,
      { eol: 'lf', preserved: false },
      (s) => s.update({ effects: hideEffect.of({ from: 3, to: 8 }) }).state,
    );
    expect(hidden).toEqual(['3:after:LF', '4:after:LF']);
    const folded = symbols(
      text,
      { eol: 'lf', preserved: false },
      (s) => s.update({ effects: foldEffect.of({ from: 2, to: 7 }) }).state,
    );
    expect(folded).toEqual(['3:after:LF', '4:after:LF']);
  });

  it('follows the document format changes', () => {
    let state = EditorState.create({
      doc: 'a',
      extensions: eolStateField.init(() => ({ eol: 'lf', preserved: false })),
    });
    state = state.update({
      effects: formatEffect.of({ old: { eol: 'lf' }, next: { eol: 'cr' }, modifies: true }),
    }).state;
    expect(state.field(eolStateField)).toEqual({ eol: 'cr', preserved: false });
    state = state.update({
      effects: formatEffect.of({ old: { eolPreserved: false }, next: { eolPreserved: true }, modifies: false }),
    }).state;
    expect(state.field(eolStateField)).toEqual({ eol: 'cr', preserved: true });
  });
});
