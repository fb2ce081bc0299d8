// A project panel: the Workspace and Edit buttons above the tree.
import { useSyncExternalStore, type MouseEvent } from 'react';
import type { ProjectPanel } from './panel';
import { ProjectTree, type TreeActions } from './ProjectTree';

export interface PanelViewActions extends TreeActions {
  menu(menuId: string, x: number, y: number, anchor: Element): void;
}

export function ProjectPanelView({ panel, actions }: { panel: ProjectPanel; actions: PanelViewActions }) {
  useSyncExternalStore(
    (listener) => {
      const d = panel.onDidChange(listener);
      return () => d.dispose();
    },
    () => panel.version,
  );
  const openMenu = (menuId: string) => (event: MouseEvent<HTMLButtonElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    actions.menu(menuId, box.left, box.bottom, event.currentTarget);
  };
  return (
    <div className="vl-proj-panel" data-panel={panel.number}>
      <div className="vl-proj-toolbar" role="toolbar">
        <button type="button" className="vl-btn vl-proj-menu-workspace" onClick={openMenu('project/workspaceMenu')}>
          {actions.t('toolbar.workspace')}
        </button>
        <button type="button" className="vl-btn vl-proj-menu-edit" onClick={openMenu('project/editMenu')}>
          {actions.t('toolbar.edit')}
        </button>
      </div>
      <ProjectTree panel={panel} actions={actions} />
      {panel.root.children.length === 0 ? <div className="vl-proj-empty">{actions.t('tree.empty')}</div> : null}
    </div>
  );
}
