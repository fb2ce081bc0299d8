// Import boundaries of the front end: layers import downwards only, and a feature reaches
// another feature through the App's service and contribution keys, never by importing it.
/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    {
      name: 'feature-imports-feature',
      comment: 'A feature reaches another one through keys on the App; shared code belongs in the services.',
      severity: 'error',
      from: { path: '^src/features/([^/]+)/' },
      to: { path: '^src/features/[^/]+/', pathNot: '^src/features/$1/' },
    },
    {
      name: 'lower-layer-imports-upper',
      comment: 'backend/ and base/ sit below the services, the frame and the features.',
      severity: 'error',
      from: { path: '^src/(backend|base)/' },
      // app/ is the services' old name; both stay forbidden while the rename lands.
      to: { path: '^src/(app|services|frame|features)/' },
    },
    {
      name: 'plugin-imports-outside',
      comment: 'A shipped plugin runs in its worker as one bundled script: it reaches the editor through vl only.',
      severity: 'error',
      from: { path: '^src/plugins/' },
      to: { path: '^src/', pathNot: '^src/plugins/' },
    },
    {
      name: 'imports-plugin-source',
      comment: "A plugin's code reaches the page only as its bundled script; its manifest and texts may be read.",
      severity: 'error',
      from: { path: '^src/', pathNot: '^src/plugins/' },
      to: { path: '^src/plugins/.+[.]ts$' },
    },
    {
      name: 'no-circular',
      comment: 'A circle between modules makes their load order and their layering ambiguous.',
      severity: 'error',
      from: { path: '^src/' },
      to: { circular: true },
    },
  ],
  options: {
    // Type-only imports count: they tie the modules together just as well.
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
    doNotFollow: { path: 'node_modules' },
    exclude: { path: '(^|/)node_modules/' },
    enhancedResolveOptions: { extensions: ['.ts', '.tsx', '.js', '.mjs', '.json'] },
  },
};
