// The feature registration `mdtools`: Markdown editing commands in the submenu "Markdown Tools".
import type { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import { dispatchToolEdit } from '../../services/editor/tool-text';
import { asText, lineBlock, lineOperation, readLines, type LineBlock } from '../../services/text/line-block';
import english from './locales/en.json';
import { loadOnce } from '../../base/load-once';

type Tools = typeof import('./tools');

const CATEGORY = 'common:menu.tools';
const WRITABLE = 'editorWritable && !pagedDocument';
export const SUBMENU = 'tools/mdtools';

interface Tool {
  name: string;
  title: string;
  group: '1_inline' | '2_struct';
  order: number;
  run(view: EditorView, md: Tools): boolean;
}

export function registerMdTools(app: App): void {
  app.i18n.addBundle('mdtools', { en: english });
  const t = (key: string, values?: Record<string, unknown>) => app.t(`mdtools:${key}`, values);

  const md = loadOnce(() => import('./tools'));

  const writableView = () => {
    const doc = app.docs.active();
    const view = app.docs.activeView();
    return doc && view && !doc.isReadOnly() && !doc.paged && doc.largeFile?.mode !== 'paged' ? view : null;
  };

  const marker = (name: string, mark: string) => (view: EditorView, md: Tools) => {
    dispatchToolEdit(view, md.toggleMarker(view.state, mark), name);
    return true;
  };

  /** Replaces the block's lines with `lines` as one edit; false (with the message) when there are none. */
  const rewriteBlock = (
    view: EditorView,
    block: LineBlock,
    name: string,
    build: (texts: string[]) => string[] | null,
    failure: string,
    success: string,
  ): boolean => {
    const lines = build(readLines(view.state, block).texts);
    if (!lines) {
      app.notifications.error(t(failure));
      return false;
    }
    const spec = lineOperation(view.state, block, name, () => lines);
    if (spec) view.dispatch(spec);
    app.notifications.success(t(success));
    return true;
  };

  const tools: Tool[] = [
    { name: 'mdBold', title: 'bold', group: '1_inline', order: 1, run: marker('mdBold', '**') },
    { name: 'mdItalic', title: 'italic', group: '1_inline', order: 2, run: marker('mdItalic', '*') },
    { name: 'mdCode', title: 'code', group: '1_inline', order: 3, run: marker('mdCode', '`') },
    {
      name: 'mdStrikethrough',
      title: 'strikethrough',
      group: '1_inline',
      order: 4,
      run: marker('mdStrikethrough', '~~'),
    },
    {
      name: 'mdLink',
      title: 'link',
      group: '1_inline',
      order: 5,
      run: (view, md) => {
        dispatchToolEdit(view, md.insertLink(view.state), 'mdLink');
        return true;
      },
    },
    {
      name: 'mdToggleTask',
      title: 'task',
      group: '2_struct',
      order: 1,
      run: (view, md) => {
        const spec = md.toggleTasks(view.state);
        if (spec) dispatchToolEdit(view, spec, 'mdToggleTask');
        return spec !== null;
      },
    },
    {
      name: 'mdFormatTable',
      title: 'formatTable',
      group: '2_struct',
      order: 2,
      run: (view, md) => {
        const range = md.tableBlock(view.state);
        if (!range) {
          app.notifications.error(t('noTable'));
          return false;
        }
        const block = { ...range, fromSelection: !view.state.selection.main.empty, columns: null };
        return rewriteBlock(view, block, 'mdFormatTable', md.formatTableLines, 'noTable', 'tableAligned');
      },
    },
    {
      name: 'mdCsvToTable',
      title: 'csvToTable',
      group: '2_struct',
      order: 3,
      run: (view, md) =>
        rewriteBlock(
          view,
          lineBlock(view.state),
          'mdCsvToTable',
          (texts) => md.csvToTableLines(texts.join('\n')),
          'noCsv',
          'csvConverted',
        ),
    },
    {
      name: 'mdUpdateToc',
      title: 'toc',
      group: '2_struct',
      order: 4,
      run: (view, md) => {
        const before = view.state.doc.toString();
        const result = md.updateToc(before);
        if (!result) {
          app.notifications.error(t('noHeadings'));
          return false;
        }
        const change = changedSpan(before, result.text);
        if (change) dispatchToolEdit(view, { changes: change }, 'mdUpdateToc');
        app.notifications.success(t('tocUpdated', { count: result.count }));
        return true;
      },
    },
  ];

  app.commands.registerAll(
    tools.map((tool) => ({
      id: `tools.${tool.name}`,
      title: `mdtools:cmd.${tool.title}`,
      category: CATEGORY,
      when: WRITABLE,
      run: md.use((loaded) => {
        const view = writableView();
        return view ? tool.run(view, loaded) : false;
      }),
    })),
  );
  app.menus.addSubmenu(SUBMENU, 'mdtools:menu.title', { group: '2_smartops', order: 28 });
  app.menus.add(
    SUBMENU,
    ...tools.map((tool) => ({ command: `tools.${tool.name}`, group: tool.group, order: tool.order })),
  );
}

/** The one change between the common start and end of two texts; null when they are equal. */
function changedSpan(
  before: string,
  after: string,
): { from: number; to: number; insert: ReturnType<typeof asText> } | null {
  if (before === after) return null;
  const limit = Math.min(before.length, after.length);
  let start = 0;
  while (start < limit && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let end = 0;
  while (end < limit - start && before.charCodeAt(before.length - 1 - end) === after.charCodeAt(after.length - 1 - end))
    end++;
  return { from: start, to: before.length - end, insert: asText(after.slice(start, after.length - end)) };
}
