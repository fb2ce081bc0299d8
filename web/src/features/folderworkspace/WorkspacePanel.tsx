import { useSyncExternalStore } from 'react';
import { TreeView, type TreeViewActions } from './TreeView';
import type { WorkspaceService } from './service';
import './workspace.css';

export const TOOLBAR_COMMANDS = [
  'workspace.addFolder',
  'workspace.foldAll',
  'workspace.unfoldAll',
  'workspace.locateCurrentFile',
  'workspace.refresh',
  'workspace.removeAllFolders',
] as const;

export interface PanelCommands {
  title(id: string): string;
  keyLabel(id: string): string | undefined;
  isEnabled(id: string): boolean;
  run(id: string): void;
}

/** "Title (Key)" without a final ellipsis. */
export function toolbarTooltip(title: string, keyLabel: string | undefined): string {
  const plain = title.replace(/(…|\.\.\.)$/, '');
  return keyLabel ? `${plain} (${keyLabel})` : plain;
}

export function WorkspacePanel({
  service,
  commands,
  actions,
}: {
  service: WorkspaceService;
  commands: PanelCommands;
  actions: TreeViewActions;
}) {
  const tree = service.tree;
  useSyncExternalStore(
    (listener) => {
      const d = tree.onDidChange(listener);
      return () => d.dispose();
    },
    () => tree.version,
  );
  const empty = tree.roots.length === 0;
  return (
    <div className="vl-ws-panel">
      <div className="vl-ws-toolbar" role="toolbar">
        {TOOLBAR_COMMANDS.map((id) => (
          <button
            key={id}
            type="button"
            className={`vl-ws-tool vl-ws-tool-${id.slice('workspace.'.length)}`}
            data-command={id}
            title={toolbarTooltip(commands.title(id), commands.keyLabel(id))}
            aria-label={toolbarTooltip(commands.title(id), undefined)}
            disabled={!commands.isEnabled(id)}
            onClick={() => commands.run(id)}
          />
        ))}
      </div>
      {empty ? (
        <div className="vl-ws-empty">
          <p>{actions.t('workspace:empty.message')}</p>
          <button type="button" className="vl-btn" onClick={() => commands.run('workspace.addFolder')}>
            {actions.t('workspace:empty.addFolder')}
          </button>
        </div>
      ) : (
        <TreeView service={service} actions={actions} />
      )}
    </div>
  );
}
