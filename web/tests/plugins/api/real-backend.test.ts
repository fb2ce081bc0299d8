// The plugin API's network and file requests against the real back end: its commands run
// through `vlcall` (build/bin, built by the C++ build) with a loopback HTTP server and real links
// on disk, while the rest of the App stays in memory.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { App } from '../../../src/services/app';
import { MemoryBackend } from '../../../src/backend/memory/memory-backend';
import { BackendError } from '../../../src/backend/errors';
import type { PluginFetchRequest } from '../../../src/backend/domains/plugins';
import type { HttpResult } from '../../../src/backend/domains/http';
import { FOLDER_WORKSPACE } from '../../../src/services/points/folderworkspace';
import { PluginPermissions, type ManifestPermissions } from '../../../src/base/plugin-manifest/permissions';
import { DocumentVersions } from '../../../src/features/plugins/api/document-versions';
import { createRequestHandler } from '../../../src/features/plugins/api/requests';
import { PermissionError } from '../../../src/features/plugins/worker/rpc-error';
import { mapStore } from '../../support/memory-store';

const VLCALL = resolve(__dirname, '../../../../build/bin/vlcall');
const built = existsSync(VLCALL);

let folder: string;
let server: Server;
let port: number;

/** Runs one back-end command; a failure becomes the BackendError the desktop client raises. */
function vlcall(command: string, args: string[], input?: Uint8Array): Promise<Buffer> {
  return new Promise((resolvePromise, reject) => {
    const child = execFile(
      VLCALL,
      [command, ...args, '--config-dir', join(folder, 'config')],
      { encoding: 'buffer', maxBuffer: 1 << 28 },
      (error, stdout, stderr) => {
        if (!error) return resolvePromise(stdout);
        try {
          const parsed = JSON.parse(stderr.toString()) as { code: string; message: string };
          reject(new BackendError(parsed.code as never, parsed.message));
        } catch {
          reject(new Error(stderr.toString() || String(error)));
        }
      },
    );
    // A command that takes no body exits without reading its input; the pipe's EPIPE then says
    // nothing the exit status does not, and left unheard it would fail the run as an uncaught error.
    child.stdin!.on('error', () => {});
    child.stdin!.end(input ?? new Uint8Array(0));
  });
}

/** A framed reply as vlcall prints it: the head's JSON on one line, then the payload. */
function framed(out: Buffer): { head: Record<string, unknown>; payload: Buffer } {
  const end = out.indexOf(0x0a);
  return { head: JSON.parse(out.subarray(0, end).toString()), payload: out.subarray(end + 1) };
}

const realBackend = {
  async pluginFetch(request: PluginFetchRequest): Promise<HttpResult> {
    const { body, ...meta } = request;
    const { head, payload } = framed(
      await vlcall('plugin_fetch', ['--meta', JSON.stringify(meta), '--body', '-'], body ?? undefined),
    );
    return { ...head, body: new Uint8Array(payload) } as HttpResult;
  },
  async pluginRealPath(path: string): Promise<string> {
    return JSON.parse((await vlcall('plugin_real_path', [JSON.stringify({ path })])).toString());
  },
  async openFile(path: string, options: { maxSize?: number } = {}) {
    const { head, payload } = framed(await vlcall('file_open', [JSON.stringify({ path, options })]));
    return { ...head, path, text: payload.toString() } as never;
  },
};

async function handlerWith(permissions: ManifestPermissions, roots: string[] = []) {
  const backend = new MemoryBackend({ store: mapStore() });
  Object.assign(backend, realBackend);
  const app = new App(backend, await backend.bootstrap());
  app.provide(FOLDER_WORKSPACE, { tree: { roots: roots.map((path) => ({ path, isDir: true })), selected: null } });
  const handle = createRequestHandler(
    app,
    {
      displayName: () => 'Demo',
      refuse: (_, permission) => new PermissionError('Demo', permission),
      postToPanel: () => undefined,
    },
    {
      id: 'demo.plugin',
      manifest: null,
      permissions: new PluginPermissions(permissions),
      registered: new Set(),
      subscriptions: new Set(),
      userSelected: new Set(),
      versions: new DocumentVersions(),
    },
  );
  return async (method: string, params: unknown) => {
    try {
      return { value: await handle(method, params) };
    } catch (error) {
      return { error: { message: (error as Error).message, code: (error as { code: string }).code } };
    }
  };
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'vl-plugin-api-'));
  mkdirSync(join(folder, 'config'));
  server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    const hop = /^\/hop(\d+)$/.exec(url.pathname);
    if (hop) {
      res.writeHead(302, { location: `/hop${Number(hop[1]) + 1}` }).end();
    } else if (url.pathname === '/away') {
      res.writeHead(301, { location: `http://localhost:${port}/hello` }).end();
    } else if (url.pathname === '/hello') {
      res.writeHead(200, { 'content-type': 'text/plain', 'x-answer': '42' }).end(`hello ${req.method}`);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  port = (server.address() as { port: number }).port;
});

afterAll(async () => {
  await new Promise((ok) => server?.close(ok));
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe.skipIf(!built)('plugin requests against the real back end', () => {
  it('fetches from a permitted host, refuses a redirect to another host and answers the sixth redirect', async () => {
    const request = await handlerWith({ network: ['127.0.0.1'] });
    const answer = (await request('net.fetch', { url: `http://127.0.0.1:${port}/hello`, method: 'post' })).value as {
      status: number;
      headers: Array<{ name: string; value: string }>;
      body: Uint8Array;
      url: string;
    };
    expect(answer.status).toBe(200);
    expect(new TextDecoder().decode(answer.body)).toBe('hello POST');
    expect(answer.headers).toContainEqual({ name: 'x-answer', value: '42' });
    expect(answer.url).toBe(`http://127.0.0.1:${port}/hello`);

    expect(await request('net.fetch', { url: `http://127.0.0.1:${port}/away` })).toEqual({
      error: { message: `Demo may not connect to localhost:${port} (redirected)`, code: 'forbidden' },
    });

    const sixth = (await request('net.fetch', { url: `http://127.0.0.1:${port}/hop0` })).value as {
      status: number;
      url: string;
      headers: Array<{ name: string; value: string }>;
    };
    expect([sixth.status, sixth.url]).toEqual([302, `http://127.0.0.1:${port}/hop5`]);
    expect(sixth.headers.find((h) => h.name.toLowerCase() === 'location')?.value).toBe('/hop6');
  });

  it('refuses a link inside the workspace that leads outside it, and reads what lies inside', async () => {
    const workspace = join(folder, 'workspace');
    const outside = join(folder, 'outside');
    mkdirSync(workspace);
    mkdirSync(outside);
    writeFileSync(join(outside, 'secret.txt'), 'secret');
    writeFileSync(join(workspace, 'notes.txt'), 'notes');
    symlinkSync(join(outside, 'secret.txt'), join(workspace, 'link.txt'));
    const request = await handlerWith({ 'fs.read': { scope: 'workspace' } }, [workspace]);
    const link = join(workspace, 'link.txt');
    expect(await request('workspace.readFile', { path: link })).toEqual({
      error: { message: `Demo cannot read ${link}: the file is outside the workspace folders`, code: 'forbidden' },
    });
    expect(await request('workspace.readFile', { path: join(workspace, 'notes.txt') })).toEqual({ value: 'notes' });
    expect((await request('workspace.readFile', { path: join(workspace, 'gone.txt') })).error?.code).toBe('notFound');
  });
});
