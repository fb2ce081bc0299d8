// Wrapping selections in a pair of delimiters, and the pair a custom wrapper text stands for.
import { EditorSelection, type EditorState, type TransactionSpec } from '@codemirror/state';
import { asText, editAnnotations } from '../../services/text/line-block';

export interface SurroundPair {
  left: string;
  right: string;
}

const CLOSING: Record<string, string> = { '(': ')', '[': ']', '{': '}', '<': '>' };
const TAG = /^([A-Za-z][A-Za-z0-9:_-]*)(.*)$/s;
const ATTRIBUTES = /^(\s+[A-Za-z_:@][-A-Za-z0-9_:.@]*(=("[^"]*"|'[^']*'|[^\s"'=<>`]+))?)*\s*$/;

/** The pair a wrapper text gives: split at "|" or "...", a bracket, an HTML tag, else the text twice. */
export function wrapperPair(field: string): SurroundPair | null {
  const text = field.trim();
  if (text === '') return null;
  for (const splitter of ['|', '...']) {
    const at = text.indexOf(splitter);
    if (at >= 0) return { left: text.slice(0, at), right: text.slice(at + splitter.length) };
  }
  if (CLOSING[text]) return { left: text, right: CLOSING[text] };
  const angled = text.length > 2 && text.startsWith('<') && text.endsWith('>');
  const inner = angled ? text.slice(1, -1).trim() : text;
  const tag = TAG.exec(inner);
  if (tag && (angled || ATTRIBUTES.test(tag[2]!))) return { left: `<${inner}>`, right: `</${tag[1]}>` };
  return { left: text, right: text };
}

/** Every range wrapped; the wrapped text stays selected between the delimiters. */
export function surroundTransaction(state: EditorState, pair: SurroundPair): TransactionSpec {
  const left = asText(pair.left);
  const right = asText(pair.right);
  const spec = state.changeByRange((range) => ({
    changes: [
      { from: range.from, insert: left },
      { from: range.to, insert: right },
    ],
    range: EditorSelection.range(range.anchor + left.length, range.head + left.length),
  }));
  return { ...spec, ...editAnnotations('surround') };
}
