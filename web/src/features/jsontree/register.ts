// The feature registration `jsontree`: the JSON / YAML Tree panel, the JSON Tools (format,
// minify, sort keys, validate) and the status-bar button "Tree".
import { createElement } from 'react';
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import { parseJsonTree } from '../../services/datatree/json-parse';
import { dispatchToolEdit } from '../../services/editor/tool-text';
import { asText } from '../../services/text/line-block';
import { jsonIndent, rewriteJson, valueSpan, type JsonTool } from './json-tools';
import { JsonTreePanel } from './JsonTreePanel';
import english from './locales/en.json';
import { JsonTreeModel } from './model';
import { TreeStatusButton } from './TreeStatusButton';
import './jsontree.css';

export const PANEL_ID = 'jsonTree';
export const TOGGLE_COMMAND = 'tools.jsonTree';
const CATEGORY = 'common:menu.tools';
const WRITABLE = 'editorWritable && !pagedDocument';

const TOOL_EDITS: Record<JsonTool, string> = { format: 'jsonFormat', minify: 'jsonMinify', sortKeys: 'jsonSortKeys' };

export function registerJsonTree(app: App): JsonTreeModel {
  app.i18n.addBundle('jsontree', { en: english });
  const t = (key: string, values?: Record<string, unknown>) => app.t(`jsontree:${key}`, values);
  const model = new JsonTreeModel(app);

  const writableView = () => {
    const doc = app.docs.active();
    const view = app.docs.activeView();
    return doc && view && !doc.isReadOnly() && !doc.paged ? view : null;
  };

  /** Each non-empty selection range, else the whole document, rewritten as one edit. */
  const rewrite = (tool: JsonTool): boolean => {
    const view = writableView();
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
        app.notifications.error(t('invalidJson'), result.message);
        return false;
      }
      if (result.text !== value)
        changes.push({ from: from + span.start, to: from + span.end, insert: asText(result.text) });
    }
    if (changes.length === 0) {
      app.notifications.info(t('alreadyFormatted'));
      return false;
    }
    dispatchToolEdit(view, { changes }, TOOL_EDITS[tool]);
    return true;
  };

  const validate = (): boolean => {
    const view = app.docs.activeView();
    const doc = app.docs.active();
    if (!view || !doc || doc.paged) return false;
    const result = parseJsonTree(view.state.doc.toString(), { maxNodes: 0, maxChars: Infinity });
    if (result.ok) {
      app.notifications.success(t('valid', { count: result.nodeCount }));
      return true;
    }
    const at = Math.min(result.offset, view.state.doc.length);
    view.dispatch({ selection: EditorSelection.cursor(at), effects: EditorView.scrollIntoView(at, { y: 'center' }) });
    view.focus();
    app.notifications.error(t('syntaxError', { format: 'JSON', line: result.line, col: result.col }), result.message);
    return false;
  };

  app.commands.registerAll([
    {
      id: TOGGLE_COMMAND,
      title: 'jsontree:cmd.tree',
      category: CATEGORY,
      recordable: false,
      run: () => app.panels.toggle(PANEL_ID),
      checked: () => app.panels.isOpen(PANEL_ID),
    },
    {
      id: 'tools.jsonFormat',
      title: 'jsontree:cmd.format',
      category: CATEGORY,
      when: WRITABLE,
      run: () => rewrite('format'),
    },
    {
      id: 'tools.jsonMinify',
      title: 'jsontree:cmd.minify',
      category: CATEGORY,
      when: WRITABLE,
      run: () => rewrite('minify'),
    },
    {
      id: 'tools.jsonSortKeys',
      title: 'jsontree:cmd.sortKeys',
      category: CATEGORY,
      when: WRITABLE,
      run: () => rewrite('sortKeys'),
    },
    {
      id: 'tools.jsonValidate',
      title: 'jsontree:cmd.validate',
      category: CATEGORY,
      when: 'hasDocument && !pagedDocument',
      recordable: false,
      run: validate,
    },
  ]);

  app.menus.add('tools/devStudio', { command: TOGGLE_COMMAND, group: '1_inspect', order: 40 });
  app.menus.addSubmenu('tools/jsonTools', 'jsontree:menu.jsonTools', { group: '2_smartops', order: 24 });
  app.menus.add(
    'tools/jsonTools',
    { command: 'tools.jsonFormat', group: '1_format', order: 1 },
    { command: 'tools.jsonMinify', group: '1_format', order: 2 },
    { command: 'tools.jsonSortKeys', group: '2_sort', order: 1 },
    { command: 'tools.jsonValidate', group: '3_check', order: 1 },
  );

  app.panels.register({
    id: PANEL_ID,
    title: 'jsontree:title',
    region: 'right',
    toggleCommand: TOGGLE_COMMAND,
    render: () => createElement(JsonTreePanel, { app, model }),
  });
  app.statusBar.add({
    id: 'jsonTree',
    align: 'left',
    order: 26,
    render: () => createElement(TreeStatusButton, { app }),
  });
  return model;
}
