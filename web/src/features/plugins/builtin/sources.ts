// The plugins that ship with the editor, read as installed ones are: their manifests and texts come
// with the page's code, their scripts, icons and READMEs are loaded the first time they are read.
import scripts from 'virtual:plugin-scripts';
import type { PluginSource } from '../host/record';

const PREFIX = '../../../plugins/';

// Only the keys are used here: which folders ship which files.
const shippedPaths = Object.keys(
  import.meta.glob('../../../plugins/*/{plugin.json,locales/*.json}', { query: '?raw', import: 'default' }),
).map((path) => path.slice(PREFIX.length));

const documentation = Object.fromEntries(
  Object.entries(
    import.meta.glob<string>('../../../plugins/*/{icon.svg,README.md}', { query: '?raw', import: 'default' }),
  ).map(([path, load]) => [path.slice(PREFIX.length), load]),
);

/** Loaders of the files read on first use, by path below the plugins folder. */
const onDemand: Record<string, () => Promise<string>> = {
  ...documentation,
  ...Object.fromEntries(Object.entries(scripts).map(([folder, load]) => [`${folder}/main.js`, load])),
};

const encoder = new TextEncoder();

function withoutMark(text: string): string {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

/** One shipped plugin folder. */
export class BuiltinPluginSource implements PluginSource {
  readonly builtin = true;
  private readonly paths: readonly string[];

  constructor(readonly folder: string) {
    const own = (path: string) => path.startsWith(`${folder}/`);
    this.paths = [...shippedPaths.filter(own), ...Object.keys(onDemand).filter(own)]
      .map((path) => path.slice(folder.length + 1))
      .sort();
  }

  async files(): Promise<string[]> {
    return [...this.paths];
  }

  async readText(path: string): Promise<string> {
    const key = `${this.folder}/${path}`;
    if (shippedPaths.includes(key)) {
      const { shippedFiles } = await import('./shipped-files');
      return withoutMark(shippedFiles.get(key) ?? '');
    }
    const load = onDemand[key];
    if (!load) throw new Error(`${this.folder}: no file ${path}`);
    return withoutMark(await load());
  }

  async readBytes(path: string): Promise<Uint8Array> {
    return encoder.encode(await this.readText(path));
  }
}

/** A source per shipped folder that has a "plugin.json"; the host reads them before installed plugins. */
export function builtinPluginSources(): BuiltinPluginSource[] {
  return shippedPaths
    .filter((path) => path.endsWith('/plugin.json') && path.split('/').length === 2)
    .map((path) => new BuiltinPluginSource(path.slice(0, -'/plugin.json'.length)))
    .sort((a, b) => (a.folder < b.folder ? -1 : a.folder > b.folder ? 1 : 0));
}
