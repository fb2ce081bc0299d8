// The shipped plugins' scripts: each `src/plugins/<folder>/main.ts` is bundled into one classic
// CommonJS-style script (the plugin worker refuses `import` and `require`) and handed to the page as
// text, loaded on first use:
//   virtual:plugin-script/<folder>  default export: the script text
//   virtual:plugin-scripts          default export: { <folder>: () => Promise<string> }
import { existsSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { rolldown } from 'rolldown';
import type { Plugin } from 'vite';

const SCRIPT_PREFIX = 'virtual:plugin-script/';
const INDEX_ID = 'virtual:plugin-scripts';

/** The folders of `pluginsDir` that have a main.ts, sorted. */
export function pluginScriptFolders(pluginsDir: string): string[] {
  return readdirSync(pluginsDir, { withFileTypes: true })
    .filter((entry) => entry.isDirectory() && existsSync(join(pluginsDir, entry.name, 'main.ts')))
    .map((entry) => entry.name)
    .sort();
}

/** Bundles one plugin's main.ts into a script text; also gives the files it was made from. */
export async function bundlePluginScript(entry: string): Promise<{ code: string; files: string[] }> {
  const bundle = await rolldown({ input: entry, platform: 'neutral', logLevel: 'warn' });
  try {
    const { output } = await bundle.generate({ format: 'cjs', exports: 'named', minify: false });
    if (output.length !== 1 || output[0].type !== 'chunk')
      throw new Error(`${entry}: a plugin script must be one file`);
    return { code: output[0].code, files: output[0].moduleIds.filter((id) => !id.startsWith('\0')) };
  } finally {
    await bundle.close();
  }
}

/** The Vite plugin serving both virtual modules. */
export function pluginScripts(pluginsDir: string): Plugin {
  const dir = resolve(pluginsDir);
  return {
    name: 'plugin-scripts',
    resolveId(id: string) {
      if (id === INDEX_ID || id.startsWith(SCRIPT_PREFIX)) return '\0' + id;
      return null;
    },
    async load(id: string) {
      if (id === '\0' + INDEX_ID) {
        const entries = pluginScriptFolders(dir).map(
          (folder) =>
            `  ${JSON.stringify(folder)}: () => import(${JSON.stringify(SCRIPT_PREFIX + folder)}).then((m) => m.default),`,
        );
        return `export default {\n${entries.join('\n')}\n};\n`;
      }
      if (!id.startsWith('\0' + SCRIPT_PREFIX)) return null;
      const folder = id.slice(1 + SCRIPT_PREFIX.length);
      if (!/^[\w.-]+$/.test(folder)) throw new Error(`not a plugin folder: ${folder}`);
      const { code, files } = await bundlePluginScript(join(dir, folder, 'main.ts'));
      for (const file of files) this.addWatchFile(file);
      return `export default ${JSON.stringify(code)};\n`;
    },
  };
}
