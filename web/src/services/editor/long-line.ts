// Typing into very long lines: the web view's own input handling re-measures the whole line on
// every keystroke, so plain insertions there are applied directly as one transaction.
import { EditorView } from '@codemirror/view';

export const LONG_LINE = 4000;

function inLongLine(view: EditorView): boolean {
  const { state } = view;
  return state.selection.ranges.some((range) => state.doc.lineAt(range.head).length >= LONG_LINE);
}

export const longLineInput = EditorView.domEventHandlers({
  beforeinput(event, view) {
    if (event.inputType !== 'insertText' && event.inputType !== 'insertReplacementText') return false;
    // The wrapping class is set with the state; `view.lineWrapping` follows only after a measure.
    const wraps = view.contentDOM.classList.contains('cm-lineWrapping');
    if (wraps || view.composing || event.isComposing) return false;
    if (!inLongLine(view)) return false;
    const text = event.data ?? event.dataTransfer?.getData('text/plain') ?? '';
    if (text === '' || view.state.readOnly) return false;
    event.preventDefault();
    const { from, to } = view.state.selection.main;
    const insert = () =>
      view.state.update(view.state.replaceSelection(text), { userEvent: 'input.type', scrollIntoView: true });
    for (const handler of view.state.facet(EditorView.inputHandler)) {
      if (handler(view, from, to, text, insert)) return true;
    }
    view.dispatch(insert());
    return true;
  },
});
