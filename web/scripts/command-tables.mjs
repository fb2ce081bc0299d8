// Writes build/command-tables.json from the back-end domains' command tables (run by
// `npm run build`): each command's domain, argument names and types (a record's shape with them;
// for a byte-body command they are its header record), body, reply kind and, for a reply or
// channel event that is a record, its shape, cancel command and, while the back end lacks it, the
// message the page shows instead. The back end's CommandTable tests compare it with the
// parameters each C++ command binds and with the C++ readers and writers of those records.
import { mkdir, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';

const web = fileURLToPath(new URL('..', import.meta.url));
const target = fileURLToPath(new URL('../build/command-tables.json', import.meta.url));

const server = await createServer({
  root: web,
  configFile: false,
  logLevel: 'error',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, ws: false },
});
let status = 0;
try {
  const { DOMAIN_COMMANDS } = await server.ssrLoadModule('/src/backend/commands.ts');
  const commands = {};
  for (const [domain, table] of Object.entries(DOMAIN_COMMANDS)) {
    for (const [name, spec] of Object.entries(table)) {
      if (name in commands) throw new Error(`${name} is declared by ${commands[name].domain} and ${domain}`);
      commands[name] = {
        domain,
        args: Object.entries(spec.args).map(([key, a]) => ({
          key,
          type: a.kind,
          optional: a.optional,
          ...(a.shape ? { shape: a.shape } : {}),
        })),
        body: spec.body,
        reply: spec.reply,
        ...(spec.replyShape ? { replyShape: spec.replyShape } : {}),
        ...(spec.eventShape ? { eventShape: spec.eventShape } : {}),
        ...(spec.cancel ? { cancel: spec.cancel } : {}),
        ...(spec.unavailable ? { unavailable: spec.unavailable } : {}),
      };
    }
  }
  for (const [name, c] of Object.entries(commands))
    if (c.cancel && !(c.cancel in commands)) throw new Error(`${name}: its cancel command ${c.cancel} is not declared`);
  await mkdir(fileURLToPath(new URL('../build', import.meta.url)), { recursive: true });
  await writeFile(target, `${JSON.stringify({ commands }, null, 1)}\n`);
} catch (error) {
  console.error(error);
  status = 1;
} finally {
  await server.close();
}
process.exit(status);
