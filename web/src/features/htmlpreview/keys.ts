// The preview's panel id and setting, known at start-up; the model and the panel load when shown.
export const SETTING_RUN_SCRIPTS = 'htmlPreview.runScripts';
export const PANEL_ID = 'htmlPreview';
