// Clipboard commands: cut, copy, paste, delete and read-only, with their menus and toolbar.

import { ClipboardCopy, ClipboardPaste, Redo2, Scissors, Undo2 } from 'lucide-react';
import { createElement } from 'react';
import type { Command } from '../../services/commands/commands';
import type { EditorService } from '../../services/editor/editor-service';
import type { FrameApp } from '../../frame/deps';
import {
  clipboardHandler,
  copiedText,
  fireCopy,
  nativeClipboardEvents,
  readClipboard,
  type CopyEventsHost,
} from '../../services/clipboard/clipboard';
import { copyText } from '../../services/editor/tool-text';
import english from './locales/en.json';

const CATEGORY = 'common:menu.edit';
const icon = (component: typeof Scissors) =>
  createElement(component, { size: 16, strokeWidth: 1.75, 'aria-hidden': true });

async function copyOrCut(app: FrameApp & CopyEventsHost, cut: boolean): Promise<void> {
  const view = app.docs.activeView();
  const doc = app.docs.active();
  if (!view || !doc) return;
  const text = copiedText(view.state);
  if (!(await copyText(text))) {
    app.notifications.error(app.t('edit:clipboardWriteFailed'));
    return;
  }
  fireCopy(app, text);
  if (cut) view.dispatch(view.state.replaceSelection(''), { userEvent: 'delete.cut' });
}

export async function paste(app: FrameApp): Promise<void> {
  const text = await readClipboard(app);
  if (text === undefined) {
    app.notifications.error(app.t('edit:clipboardReadFailed'));
    return;
  }
  if (!text) return;
  const view = app.docs.activeView();
  if (!view || !app.commands.isEnabled('edit.paste')) return;
  const handler = view.state.facet(clipboardHandler);
  if (handler) view.dispatch(handler.paste(view.state, text));
  else view.dispatch(view.state.replaceSelection(text), { userEvent: 'input.paste', scrollIntoView: true });
  view.focus();
}

export function editCommands(app: FrameApp & CopyEventsHost): Command[] {
  return [
    {
      id: 'edit.cut',
      title: 'common:commands.edit.cut',
      category: CATEGORY,
      when: 'editorWritable && hasSelection',
      run: () => copyOrCut(app, true),
    },
    {
      id: 'edit.copy',
      title: 'common:commands.edit.copy',
      category: CATEGORY,
      when: 'hasSelection',
      run: () => copyOrCut(app, false),
    },
    {
      id: 'edit.paste',
      title: 'common:commands.edit.paste',
      category: CATEGORY,
      when: 'editorWritable',
      run: () => paste(app),
    },
    {
      id: 'edit.delete',
      title: 'common:commands.edit.delete',
      category: CATEGORY,
      when: 'editorWritable && hasSelection',
      run: () => {
        const view = app.docs.activeView();
        if (view) view.dispatch(view.state.replaceSelection(''), { userEvent: 'delete' });
      },
    },
    {
      id: 'edit.toggleReadOnly',
      title: 'common:commands.edit.toggleReadOnly',
      category: CATEGORY,
      when: 'hasDocument',
      run: () => {
        const doc = app.docs.active();
        if (doc) app.docs.setReadOnly(doc, !doc.meta.readOnly);
      },
      checked: () => app.docs.active()?.meta.readOnly === true,
    },
  ];
}

export function registerEdit(
  app: FrameApp & CopyEventsHost & { editor: Pick<EditorService, 'registerExtension'> },
): void {
  app.i18n.addBundle('edit', { en: english });
  app.commands.registerAll(editCommands(app));
  app.editor.registerExtension(nativeClipboardEvents((text) => fireCopy(app, text)));
  app.menus.add(
    'edit',
    { command: 'editor.undo', label: 'common:commands.edit.undo', group: '1_undo', order: 1 },
    { command: 'editor.redo', label: 'common:commands.edit.redo', group: '1_undo', order: 2 },
    { command: 'edit.cut', group: '2_clipboard', order: 1 },
    { command: 'edit.copy', group: '2_clipboard', order: 2 },
    { command: 'edit.paste', group: '2_clipboard', order: 3 },
    { command: 'edit.delete', group: '2_clipboard', order: 4 },
    { command: 'editor.selectAll', label: 'common:commands.edit.selectAll', group: '2_clipboard', order: 5 },
    { command: 'edit.toggleReadOnly', group: '9_readonly', order: 1 },
  );
  app.menus.add(
    'editor/context',
    { command: 'edit.cut', group: '1_clipboard', order: 1 },
    { command: 'edit.copy', group: '1_clipboard', order: 2 },
    { command: 'edit.paste', group: '1_clipboard', order: 3 },
    { command: 'edit.delete', group: '1_clipboard', order: 4 },
    { command: 'editor.selectAll', label: 'common:commands.edit.selectAll', group: '2_select', order: 1 },
  );
  app.toolbar.add(
    { group: '2_clipboard', order: 1, command: 'edit.cut', icon: icon(Scissors) },
    { group: '2_clipboard', order: 2, command: 'edit.copy', icon: icon(ClipboardCopy) },
    { group: '2_clipboard', order: 3, command: 'edit.paste', icon: icon(ClipboardPaste) },
    { group: '3_undo', order: 1, command: 'editor.undo', label: 'common:commands.edit.undo', icon: icon(Undo2) },
    { group: '3_undo', order: 2, command: 'editor.redo', label: 'common:commands.edit.redo', icon: icon(Redo2) },
  );
}
