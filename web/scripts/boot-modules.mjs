// The modules the boot evaluates: everything in the entry chunk and in the chunks it imports
// statically, from a build of the project in `root` (nothing is written).
import { pathToFileURL } from 'node:url';
import { build } from 'vite';

export async function bootModules(root = process.cwd()) {
  const modules = new Set();
  await build({
    root,
    logLevel: 'error',
    build: { write: false },
    plugins: [
      {
        name: 'boot-modules',
        generateBundle(_options, bundle) {
          const chunks = new Map(
            Object.values(bundle)
              .filter((c) => c.type === 'chunk')
              .map((c) => [c.fileName, c]),
          );
          const walk = (chunk, seen = new Set()) => {
            if (seen.has(chunk.fileName)) return;
            seen.add(chunk.fileName);
            for (const id of chunk.moduleIds) modules.add(id);
            for (const name of chunk.imports) walk(chunks.get(name), seen);
          };
          for (const chunk of chunks.values()) if (chunk.isEntry) walk(chunk);
        },
      },
    ],
  });
  return [...modules];
}

// Run directly, it prints the list as JSON.
if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  console.log(JSON.stringify(await bootModules()));
}
