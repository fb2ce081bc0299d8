// The built-in plugins' manifests and texts, as the text of their files, keyed by the path below
// the plugins folder ("hello/plugin.json"). One chunk, loaded when the plugins are.
const files = import.meta.glob<string>('../../../plugins/*/{plugin.json,locales/*.json}', {
  eager: true,
  query: '?raw',
  import: 'default',
});

const PREFIX = '../../../plugins/';

export const shippedFiles: ReadonlyMap<string, string> = new Map(
  Object.entries(files).map(([path, text]) => [path.slice(PREFIX.length), text]),
);
