// Names the function list's light registration shares with its code loaded on first use.
export const PANEL_ID = 'functionList';
export const SORT_SETTING = 'functionList.sort';
export const VIEW_SETTING = 'view.functionList';
