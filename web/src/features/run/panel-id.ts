// The Run Output panel's id, known at boot and to the service that opens the panel.
export const PANEL_ID = 'run.output';
