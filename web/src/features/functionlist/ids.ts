// Names the function list's part at start shares with its code loaded on first use.
export const PANEL_ID = 'functionList';
export const SORT_SETTING = 'functionList.sort';
export const VIEW_SETTING = 'view.functionList';

/** The panel's place: the same before the code loads and after, so it never moves. */
export const PANEL_PLACE = {
  id: PANEL_ID,
  title: 'funclist:title',
  region: 'right',
  toggleCommand: 'functionList.toggle',
} as const;

/** A stored file's name: outside characters as "_", no leading dots, at most 80 characters. */
export function fileIdOf(parserId: string): string {
  const id = parserId
    .replace(/[^A-Za-z0-9_.-]+/g, '_')
    .replace(/^\.+/, '_')
    .slice(0, 80);
  return id === '' ? 'parser' : id;
}
