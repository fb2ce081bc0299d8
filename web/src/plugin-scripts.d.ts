// The shipped plugins' bundled scripts (web/scripts/plugin-scripts.ts).
declare module 'virtual:plugin-scripts' {
  const scripts: Readonly<Record<string, () => Promise<string>>>;
  export default scripts;
}

declare module 'virtual:plugin-script/*' {
  const script: string;
  export default script;
}

// The plugin panels' bridge script and its digest (web/scripts/panel-bridge.ts).
declare module 'virtual:panel-bridge' {
  export const BRIDGE: string;
  export const BRIDGE_DIGEST: string;
}
