// The JSON Tools at work: rewriting the selections or the document, and validating it. Loaded
// when one of them first runs.
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import { parseJsonTree } from '../../services/datatree/json-parse';
import { dispatchToolEdit } from '../../services/editor/tool-text';
import { asText } from '../../services/text/line-block';
import { jsonIndent, rewriteJson, valueSpan, type JsonTool } from './json-tools';

const TOOL_EDITS: Record<JsonTool, string> = { format: 'jsonFormat', minify: 'jsonMinify', sortKeys: 'jsonSortKeys' };

const t = (app: App, key: string, values?: Record<string, unknown>) => app.t(`jsontree:${key}`, values);

function writableView(app: App) {
  const doc = app.docs.active();
  const view = app.docs.activeView();
  return doc && view && !doc.isReadOnly() && !doc.paged ? view : null;
}

/** Each non-empty selection range, else the whole document, rewritten as one edit. */
export function rewrite(app: App, tool: JsonTool): boolean {
  const view = writableView(app);
  if (!view) return false;
  const state = view.state;
  const selected = state.selection.ranges.filter((range) => !range.empty);
  const ranges = selected.length > 0 ? selected : [{ from: 0, to: state.doc.length }];
  const indent = jsonIndent(state.tabSize);
  const changes: Array<{ from: number; to: number; insert: ReturnType<typeof asText> }> = [];
  for (const { from, to } of ranges) {
    const text = state.sliceDoc(from, to);
    const span = valueSpan(text);
    const value = text.slice(span.start, span.end);
    const result = rewriteJson(value, tool, indent);
    if (!result.ok) {
      app.notifications.error(t(app, 'invalidJson'), result.message);
      return false;
    }
    if (result.text !== value)
      changes.push({ from: from + span.start, to: from + span.end, insert: asText(result.text) });
  }
  if (changes.length === 0) {
    app.notifications.info(t(app, 'alreadyFormatted'));
    return false;
  }
  dispatchToolEdit(view, { changes }, TOOL_EDITS[tool]);
  return true;
}

export function validate(app: App): boolean {
  const view = app.docs.activeView();
  const doc = app.docs.active();
  if (!view || !doc || doc.paged) return false;
  const result = parseJsonTree(view.state.doc.toString(), { maxNodes: 0, maxChars: Infinity });
  if (result.ok) {
    app.notifications.success(t(app, 'valid', { count: result.nodeCount }));
    return true;
  }
  const at = Math.min(result.offset, view.state.doc.length);
  view.dispatch({ selection: EditorSelection.cursor(at), effects: EditorView.scrollIntoView(at, { y: 'center' }) });
  view.focus();
  app.notifications.error(
    t(app, 'syntaxError', { format: 'JSON', line: result.line, col: result.col }),
    result.message,
  );
  return false;
}
