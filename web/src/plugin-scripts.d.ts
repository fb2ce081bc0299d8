// The shipped plugins' bundled scripts (web/scripts/plugin-scripts.ts).
declare module 'virtual:plugin-scripts' {
  const scripts: Readonly<Record<string, () => Promise<string>>>;
  export default scripts;
}

declare module 'virtual:plugin-script/*' {
  const script: string;
  export default script;
}
