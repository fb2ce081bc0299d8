// The editor commands: cursor, selection, editing and history.
import type { StateCommand } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { Disposable } from '../../base/events';
import en from './locales/en.json';
import { EDITOR_COMMANDS, keyEntries, whenOf, type EditorCommandRow } from './commands-table';

export interface EditorCommandSpec {
  id: string;
  title: string;
  category?: string;
  when?: string;
  keys?: { key: string; mac?: string; when?: string }[];
  run(args: unknown, source: string): unknown;
}

export interface EditorFeatureHost {
  commands: { register(command: EditorCommandSpec): Disposable };
  context: { set(key: string, value: unknown): void };
  settings: { get<V = unknown>(key: string): V };
  docs: { activeView(): EditorView | null; runHistory(command: StateCommand): boolean };
  i18n: { addBundle(namespace: string, texts: Record<string, Record<string, string>>): void };
}

function commandFor(host: EditorFeatureHost, row: EditorCommandRow): EditorCommandSpec {
  return {
    id: `editor.${row.name}`,
    title: `editor:${row.name}`,
    category: 'editor:category',
    when: whenOf(row),
    keys: keyEntries(row),
    run: () => {
      if (row.flag === 'H') return host.docs.runHistory(row.run as StateCommand);
      const view = host.docs.activeView();
      if (!view) return false;
      return (row.run as (view: EditorView) => boolean)(view);
    },
  };
}

export function registerEditorCommands(host: EditorFeatureHost): void {
  host.i18n.addBundle('editor', { en });
  host.context.set('multiCursorEnabled', () => host.settings.get('editor.multiCursor') !== false);
  for (const row of EDITOR_COMMANDS) host.commands.register(commandFor(host, row));
}
