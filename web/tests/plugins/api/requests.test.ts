// @vitest-environment jsdom
// The plugin API's requests, answered by the host's handler over a scripted worker on a real App
// with the in-memory back end: permissions, commands, editor changes and their versions, messages,
// dialogs, events and file reads.
import { undo, undoDepth } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../../src/services/app';
import { MemoryBackend } from '../../../src/backend/memory/memory-backend';
import { FOLDER_WORKSPACE } from '../../../src/services/points/folderworkspace';
import { PluginPermissions, type ManifestPermissions } from '../../../src/base/plugin-manifest/permissions';
import { DocumentVersions } from '../../../src/features/plugins/api/document-versions';
import {
  createRequestHandler,
  pluginRequests,
  type PluginApiHost,
  type PluginApiRecord,
} from '../../../src/features/plugins/api/requests';
import { PluginWorker } from '../../../src/features/plugins/worker/plugin-worker';
import { PermissionError } from '../../../src/features/plugins/worker/rpc-error';
import { openInView } from '../../support/app-views';
import { mapStore } from '../../support/memory-store';
import { ScriptedWorker } from '../worker/scripted-worker';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
  vi.restoreAllMocks();
});

const ALL: ManifestPermissions = {
  'editor.read': true,
  'editor.write': true,
  'documents.read': true,
  'fs.read': { scope: 'any' },
  network: ['example.com'],
  'clipboard.read': true,
  'clipboard.write': true,
  notifications: true,
};

interface Setup {
  app: App;
  record: PluginApiRecord;
  refused: string[];
  panelMessages: unknown[];
  /** Sends one request through the worker protocol; answers the wire reply. */
  request(method: string, params?: unknown): Promise<{ ok: boolean; value?: unknown; error?: Record<string, unknown> }>;
}

async function setup(permissions: ManifestPermissions = ALL, files: Record<string, string> = {}): Promise<Setup> {
  const backend = new MemoryBackend({ store: mapStore(), seed: files });
  const app = new App(backend, await backend.bootstrap());
  const refused: string[] = [];
  const panelMessages: unknown[] = [];
  const record: PluginApiRecord = {
    id: 'demo.plugin',
    manifest: {
      contributes: {
        commands: [
          { id: 'demo.plugin.run', title: 'Run' },
          { id: 'demo.plugin.say', title: 'Say', action: { type: 'showMessage', message: 'hi' } },
        ],
      },
    },
    permissions: new PluginPermissions(permissions),
    registered: new Set(),
    subscriptions: new Set(),
    userSelected: new Set(),
    versions: new DocumentVersions(),
  };
  const host: PluginApiHost = {
    displayName: () => 'Demo',
    refuse: (_, permission) => {
      refused.push(permission);
      return new PermissionError('Demo', permission);
    },
    postToPanel: (_, panelId, message) => panelMessages.push([panelId, message]),
  };
  const worker = new ScriptedWorker();
  const plugin = new PluginWorker(
    {
      label: 'Demo',
      source: '',
      data: null as never,
      timeoutMs: 60000,
      onRequest: createRequestHandler(app, host, record),
      onUnresponsive: () => {},
      onPluginError: () => {},
    },
    { createWorker: () => worker, createUrl: () => 'u', revokeUrl: () => {}, now: () => 0 },
  );
  worker.send({ k: 'loaded' });
  detachers.push(() => plugin.terminate());
  let nextId = 1;
  const request: Setup['request'] = async (method, params = {}) => {
    const id = nextId++;
    worker.send({ k: 'req', id, method, params });
    for (let i = 0; i < 200; i++) {
      const reply = worker.sent('res').find((m) => m.id === id);
      if (reply) {
        const { k: _k, id: _id, ...rest } = reply;
        return rest as never;
      }
      await new Promise((r) => setTimeout(r, 1));
    }
    throw new Error(`no answer to ${method}`);
  };
  return { app, record, refused, panelMessages, request };
}

function show(app: App, text: string) {
  const shown = openInView(app, text);
  detachers.push(shown.detach);
  return shown;
}

const refusal = (message: string, code: string) => ({ ok: false, error: expect.objectContaining({ message, code }) });

describe('permissions', () => {
  it.each([
    ['window.showMessage', 'notifications', { kind: 'info', message: 'hi', items: [] }],
    ['editor.getText', 'editor.read', {}],
    ['editor.getSelections', 'editor.read', {}],
    ['editor.getLanguageId', 'editor.read', {}],
    ['editor.getPath', 'editor.read', {}],
    ['editor.getEol', 'editor.read', {}],
    ['editor.getVersion', 'editor.read', {}],
    ['editor.setSelections', 'editor.read', { selections: [{ anchor: 0 }] }],
    ['editor.replaceSelections', 'editor.write', { texts: ['x'] }],
    ['editor.insertText', 'editor.write', { text: 'x' }],
    ['editor.setText', 'editor.write', { text: 'x' }],
    ['documents.list', 'documents.read', {}],
    ['events.subscribe', 'documents.read', { name: 'documents.didOpen' }],
    ['workspace.readFile', 'fs.read', { path: '/a.txt' }],
    ['net.fetch', 'network', { url: 'https://example.com/' }],
    ['clipboard.readText', 'clipboard.read', {}],
    ['clipboard.writeText', 'clipboard.write', { text: 'x' }],
  ])('%s needs %s, checked before anything else', async (method, permission, params) => {
    const denied = await setup({});
    expect(await denied.request(method, params)).toEqual({
      ok: false,
      error: {
        message: `Demo has no "${permission}" permission`,
        code: 'permission',
        i18n: { key: 'plugins:hostError.permission', vars: { name: 'Demo', permission } },
      },
    });
    expect(denied.refused).toEqual([permission]);
    const granted = await setup({ ...ALL });
    show(granted.app, 'text');
    const reply = await granted.request(method, params);
    expect(reply.error?.code).not.toBe('permission');
  });

  it('refuses unknown methods and reads parameters that are not an object as {}', async () => {
    const s = await setup();
    expect(await s.request('editor.deleteEverything')).toEqual(
      refusal('unknown method editor.deleteEverything', 'invalid'),
    );
    expect(await s.request('commands.register', 'demo.plugin.run')).toEqual(
      refusal('the command id must be a string', 'invalid'),
    );
    expect(await s.request('events.subscribe', { name: 'documents.didClose' })).toEqual(
      refusal('unknown event documents.didClose', 'invalid'),
    );
    expect(await s.request('events.subscribe', { name: 'documents.didSave' })).toEqual({ ok: true, value: null });
    expect([...s.record.subscriptions]).toEqual(['documents.didSave']);
  });
});

describe('commands', () => {
  async function withCommands(permissions: ManifestPermissions) {
    const s = await setup(permissions);
    const ran: unknown[] = [];
    const run = (args: unknown, source: string) => {
      ran.push([args, source]);
      return args === 'function' ? () => 1 : { done: true };
    };
    s.app.commands.register({ id: 'settings.preferences', title: 'Preferences', run });
    s.app.commands.register({ id: 'edit.upperCase', title: 'Upper', run });
    s.app.commands.register({ id: 'other.plugin.go', title: 'Go', run, source: 'plugin:other.plugin' });
    s.app.commands.register({ id: 'demo.plugin.run', title: 'Run', run, source: 'plugin:demo.plugin' });
    return { ...s, ran };
  }

  it.each([
    ['a forbidden built-in', 'settings.preferences', refusal('plugins cannot run "settings.preferences"', 'forbidden')],
    [
      "another plugin's command",
      'other.plugin.go',
      refusal('plugins cannot run another plugin\'s command "other.plugin.go"', 'forbidden'),
    ],
    ['an unknown command', 'no.such.command', refusal('unknown command "no.such.command"', 'invalid')],
    [
      'an allowed built-in without its permission',
      'edit.upperCase',
      refusal('Demo has no "editor.write" permission', 'permission'),
    ],
    ['its own command, with no permission at all', 'demo.plugin.run', { ok: true, value: { done: true } }],
  ])('refuses or runs %s', async (_, id, reply) => {
    const s = await withCommands({});
    expect(await s.request('commands.execute', { id, args: { n: 1 } })).toEqual(reply);
    expect(s.ran).toEqual(reply.ok ? [[{ n: 1 }, 'plugin']] : []);
  });

  it('runs an allowed built-in with editor.write, as a plugin, with cloned arguments', async () => {
    const s = await withCommands({ 'editor.write': true });
    expect(await s.request('commands.execute', { id: 'edit.upperCase', args: [1, 'a'] })).toEqual({
      ok: true,
      value: { done: true },
    });
    expect(s.ran).toEqual([[[1, 'a'], 'plugin']]);
    expect(await s.request('commands.execute', { id: 'edit.upperCase', args: 'function' })).toEqual({ ok: true });
  });

  it('registers only declared code commands', async () => {
    const s = await setup({});
    expect(await s.request('commands.register', { id: 'demo.plugin.run' })).toEqual({ ok: true, value: null });
    expect(await s.request('commands.register', { id: 'demo.plugin.say' })).toEqual(
      refusal('command "demo.plugin.say" is not declared in contributes.commands', 'invalid'),
    );
    expect(await s.request('commands.register', { id: 'other.cmd' })).toEqual(
      refusal('command "other.cmd" is not declared in contributes.commands', 'invalid'),
    );
    expect([...s.record.registered]).toEqual(['demo.plugin.run']);
    await s.request('commands.unregister', { id: 'demo.plugin.run' });
    expect([...s.record.registered]).toEqual([]);
  });
});

describe('the active document', () => {
  it.each([
    ['no document', () => {}, 'editor.getText', refusal('no document is open', 'noEditor')],
    [
      'a paged document',
      (doc: { paged: unknown }) => (doc.paged = {}),
      'editor.getText',
      refusal('the document is too large for plugins (it is shown in pages)', 'tooLarge'),
    ],
    [
      'a read-only document',
      (doc: { meta: { readOnly: boolean } }) => (doc.meta.readOnly = true),
      'editor.insertText',
      refusal('the document is read-only', 'readOnly'),
    ],
  ])('refuses with %s', async (what, prepare, method, reply) => {
    const s = await setup();
    if (what !== 'no document') prepare(show(s.app, 'abc').doc as never);
    expect(await s.request(method, { text: 'x' })).toEqual(reply);
  });

  it.each([
    [{ eol: 'crlf', mixedEol: false }, '\r\n'],
    [{ eol: 'cr', mixedEol: false }, '\r'],
    [{ eol: 'lf', mixedEol: false }, '\n'],
    [{ eol: 'crlf', mixedEol: true }, '\n'],
  ])('gives the line end of %j as %j', async (meta, eol) => {
    const s = await setup();
    Object.assign(show(s.app, 'a').doc.meta, meta);
    expect(await s.request('editor.getEol')).toEqual({ ok: true, value: eol });
  });

  it('lists the selections with their text', async () => {
    const s = await setup();
    const { view } = show(s.app, 'one two three');
    view.dispatch({ selection: EditorSelection.create([EditorSelection.range(7, 4), EditorSelection.cursor(13)], 0) });
    expect(await s.request('editor.getSelections')).toEqual({
      ok: true,
      value: [
        { anchor: 7, head: 4, from: 4, to: 7, text: 'two' },
        { anchor: 13, head: 13, from: 13, to: 13, text: '' },
      ],
    });
  });

  it('replaces each range with its text as one undo step, or refuses a wrong count', async () => {
    const s = await setup();
    const { view } = show(s.app, 'one two three');
    const events: string[] = [];
    view.dispatch({
      selection: EditorSelection.create([
        EditorSelection.range(0, 3),
        EditorSelection.cursor(7),
        EditorSelection.range(8, 13),
      ]),
    });
    const spy = vi.spyOn(s.app.docs.active()!, 'dispatch');
    expect(await s.request('editor.replaceSelections', { texts: ['a', 'b'] })).toEqual({
      ok: false,
      error: {
        message: 'expected 1 or 3 texts, got 2',
        code: 'invalid',
        i18n: { key: 'plugins:hostError.textCount', vars: { expected: '3', got: '2' } },
      },
    });
    expect(await s.request('editor.replaceSelections', { texts: ['1', '22', '333'] })).toEqual({
      ok: true,
      value: null,
    });
    expect(view.state.doc.toString()).toBe('1 two22 333');
    expect(view.state.selection.ranges.map((r) => [r.anchor, r.head])).toEqual([
      [0, 1],
      [7, 7],
      [8, 11],
    ]);
    for (const call of spy.mock.calls) events.push(String((call[0] as { userEvent?: string }).userEvent));
    expect(events).toEqual(['input.plugin']);
    expect(undoDepth(view.state)).toBe(1);
    undo(view);
    expect(view.state.doc.toString()).toBe('one two three');
  });

  it('replaces only what lies between the common prefix and suffix, and nothing for the same text', async () => {
    const s = await setup();
    show(s.app, 'alpha beta gamma');
    const spy = vi.spyOn(s.app.docs.active()!, 'dispatch');
    await s.request('editor.setText', { text: 'alpha BETA gamma' });
    await s.request('editor.setText', { text: 'alpha BETA gamma' });
    expect(spy.mock.calls.map((c) => (c[0] as { changes: unknown }).changes)).toEqual([
      { from: 6, to: 10, insert: 'BETA' },
    ]);
    expect(s.app.docs.active()!.text).toBe('alpha BETA gamma');
  });

  it('sets 1 to 10000 selections of whole numbers, clamped to the text', async () => {
    const s = await setup();
    const { view } = show(s.app, 'abcdef');
    expect(await s.request('editor.setSelections', { selections: [{ anchor: 1, head: 3 }, { anchor: 99 }] })).toEqual({
      ok: true,
      value: null,
    });
    expect(view.state.selection.ranges.map((r) => [r.anchor, r.head])).toEqual([
      [1, 3],
      [6, 6],
    ]);
    for (const [selections, message] of [
      [[], 'expected 1 to 10000 selections'],
      [Array.from({ length: 10001 }, () => ({ anchor: 0 })), 'expected 1 to 10000 selections'],
      [[{ anchor: -1 }], 'anchor must be a whole number of at least 0'],
      [[{ anchor: 1, head: 1.5 }], 'head must be a whole number of at least 0'],
      ['all', 'expected 1 to 10000 selections'],
    ] as const) {
      expect(await s.request('editor.setSelections', { selections })).toEqual(refusal(message, 'invalid'));
    }
  });
});

describe('document versions', () => {
  it('refuses a change from a version taken before an edit, and after a time-out the late change', async () => {
    const s = await setup();
    const { view } = show(s.app, 'abc');
    const first = (await s.request('editor.getVersion')).value;
    expect(first).toEqual({ documentId: s.app.docs.active()!.id, version: 1 });
    view.dispatch({ changes: { from: 3, insert: '!' } });
    expect(await s.request('editor.insertText', { text: 'x', ifVersion: first })).toEqual({
      ok: false,
      error: {
        message: 'the document changed since vl.editor.getVersion()',
        code: 'stale',
        i18n: { key: 'plugins:hostError.stale' },
      },
    });
    expect(view.state.doc.toString()).toBe('abc!');

    const second = (await s.request('editor.getVersion')).value;
    expect(await s.request('editor.setText', { text: 'new', ifVersion: second })).toEqual({ ok: true, value: null });
    const third = (await s.request('editor.getVersion')).value;
    s.record.versions.cancel();
    expect(await s.request('editor.setText', { text: 'late', ifVersion: third })).toEqual({
      ok: false,
      error: {
        message: 'the command that read the document timed out: its change is not made',
        code: 'cancelled',
        i18n: { key: 'plugins:hostError.lateChange' },
      },
    });
    expect(view.state.doc.toString()).toBe('new');
  });

  it('tells a moved selection apart from a changed text, and refuses a made-up version', async () => {
    const s = await setup();
    const { view } = show(s.app, 'abc');
    const version = (await s.request('editor.getVersion')).value;
    view.dispatch({ selection: { anchor: 1 } });
    expect((await s.request('editor.insertText', { text: 'x', ifVersion: version })).error?.code).toBe('stale');
    expect(await s.request('editor.setText', { text: 'abcd', ifVersion: version })).toEqual({ ok: true, value: null });
    for (const bad of [5, { documentId: 'x' }, { documentId: 1, version: 1 }, { documentId: 'x', version: 1.5 }]) {
      expect(await s.request('editor.setText', { text: 'y', ifVersion: bad })).toEqual(
        refusal('ifVersion must be a version vl.editor.getVersion() returned', 'invalid'),
      );
    }
    const other = { ...(version as object), documentId: 'someone-else' };
    expect((await s.request('editor.setText', { text: 'y', ifVersion: other })).error?.code).toBe('stale');
  });

  it('keeps the last 64 versions', async () => {
    const s = await setup();
    show(s.app, 'abc');
    const versions = [];
    for (let i = 0; i < 65; i++) versions.push((await s.request('editor.getVersion')).value);
    expect((await s.request('editor.insertText', { text: 'x', ifVersion: versions[0] })).error?.code).toBe('stale');
    expect(await s.request('editor.insertText', { text: 'x', ifVersion: versions[1] })).toEqual({
      ok: true,
      value: null,
    });
  });
});

describe('messages and dialogs', () => {
  it('shows a message with at most 5 items and answers the clicked one, or null once it is gone', async () => {
    const s = await setup();
    const asked = s.request('window.showMessage', {
      kind: 'warning',
      message: 'm'.repeat(2500),
      items: ['1', 2, '3', '4', '5', '6', '7'],
    });
    await vi.waitFor(() => expect(s.app.notifications.items.get()).toHaveLength(1));
    const shown = s.app.notifications.items.get()[0]!;
    expect([shown.kind, shown.message.length, shown.detail, shown.actions?.map((a) => a.label)]).toEqual([
      'warning',
      2000,
      'Demo',
      ['1', '3', '4', '5', '6'],
    ]);
    shown.actions![1]!.run();
    s.app.notifications.dismiss(shown.id);
    expect(await asked).toEqual({ ok: true, value: '3' });

    const dismissed = s.request('window.showMessage', { kind: 'odd', message: 'm', items: ['a'] });
    await vi.waitFor(() => expect(s.app.notifications.items.get()).toHaveLength(1));
    const second = s.app.notifications.items.get()[0]!;
    expect(second.kind).toBe('info');
    s.app.notifications.dismiss(second.id);
    expect(await dismissed).toEqual({ ok: true, value: null });

    expect(await s.request('window.showMessage', { message: 'plain' })).toEqual({ ok: true, value: null });
  });

  it('answers a quick pick with the index, the sorted indices, or null', async () => {
    const s = await setup({});
    const answer = async (params: unknown, value: unknown) => {
      const reply = s.request('window.showQuickPick', params);
      await vi.waitFor(() => expect(s.app.dialogs.stack.get()).toHaveLength(1));
      const top = s.app.dialogs.stack.get()[0]!;
      if (value === undefined) top.close();
      else top.close(value);
      return reply;
    };
    expect(await answer({ items: [{ label: 'a' }, { label: 'b' }] }, 1)).toEqual({ ok: true, value: 1 });
    expect(await answer({ items: [{ label: 'a' }], options: { canPickMany: true } }, [0])).toEqual({
      ok: true,
      value: [0],
    });
    expect(await answer({ items: 'none' }, undefined)).toEqual({ ok: true, value: null });
  });

  it('adds every path picked in an open dialog to the paths the plugin may read', async () => {
    const s = await setup({ 'fs.read': { scope: 'userSelected' } }, { '/home/user/picked.txt': 'picked text' });
    const dialog = vi
      .spyOn(s.app.backend, 'showOpenDialog')
      .mockResolvedValueOnce(['/home/user/picked.txt'])
      .mockResolvedValueOnce(null);
    expect(
      await s.request('window.showOpenDialog', {
        title: 'Pick',
        canSelectMany: true,
        filters: { Text: ['txt', 3], Bad: 'x' },
      }),
    ).toEqual({ ok: true, value: ['/home/user/picked.txt'] });
    expect(dialog.mock.calls[0]![0]).toEqual({
      title: 'Pick',
      multiple: true,
      defaultPath: expect.any(String),
      filters: [{ name: 'Text', extensions: ['txt'] }],
    });
    expect(await s.request('window.showOpenDialog', {})).toEqual({ ok: true, value: null });
    expect(dialog.mock.calls[1]![0]).toEqual({ title: 'Demo', multiple: false, defaultPath: expect.any(String) });
    expect(await s.request('workspace.readFile', { path: '/home/user/picked.txt' })).toEqual({
      ok: true,
      value: 'picked text',
    });
    expect(await s.request('workspace.readFile', { path: '/home/user/other.txt' })).toEqual(
      refusal('Demo cannot read /home/user/other.txt: the user did not pick this file for the plugin', 'forbidden'),
    );
  });

  it('hands checked panel updates to the host', async () => {
    const s = await setup({});
    expect(await s.request('panels.postMessage', { panelId: 'main', message: { selector: '#a', text: 'x' } })).toEqual({
      ok: true,
      value: null,
    });
    expect(await s.request('panels.postMessage', { panelId: 3 })).toEqual(
      refusal('the panel id must be a string', 'invalid'),
    );
    expect(
      await s.request('panels.postMessage', { panelId: 'main', message: { selector: '#x', foo: 1 } }),
    ).toMatchObject({
      ok: false,
      error: { message: 'invalid panel update: update 0: unknown field "foo"', code: 'invalid' },
    });
    expect(s.panelMessages).toEqual([['main', { selector: '#a', text: 'x' }]]);
  });
});

describe('documents', () => {
  it('lists the open documents in tab order', async () => {
    const s = await setup();
    const first = show(s.app, 'one').doc;
    const second = show(s.app, 'two').doc;
    s.app.docs.setLanguage(second, 'javascript');
    const listed = (await s.request('documents.list')).value as Array<Record<string, unknown>>;
    expect(listed.map((d) => [d.id, d.path, d.languageId, d.isDirty, d.isReadOnly])).toEqual([
      [first.id, null, first.meta.languageId, false, false],
      [second.id, null, 'javascript', false, false],
    ]);
    expect(listed.every((d) => typeof d.name === 'string' && d.name !== '')).toBe(true);
  });
});

describe('reading files', () => {
  const files = { '/ws/a.txt': 'in the workspace', '/elsewhere/b.txt': 'outside' };

  async function workspace(scope: 'workspace' | 'any') {
    const s = await setup({ 'fs.read': { scope } }, files);
    s.app.provide(FOLDER_WORKSPACE, { tree: { roots: [{ path: '/ws', isDir: true }], selected: null } });
    return s;
  }

  it.each([
    ['workspace', '/ws/a.txt', { ok: true, value: 'in the workspace' }],
    ['workspace', '/ws/./sub/../a.txt', { ok: true, value: 'in the workspace' }],
    [
      'workspace',
      '/ws/../elsewhere/b.txt',
      refusal('Demo cannot read /ws/../elsewhere/b.txt: the file is outside the workspace folders', 'forbidden'),
    ],
    [
      'workspace',
      '/WS/a.txt',
      refusal('Demo cannot read /WS/a.txt: the file is outside the workspace folders', 'forbidden'),
    ],
    [
      'workspace',
      '/wsx/a.txt',
      refusal('Demo cannot read /wsx/a.txt: the file is outside the workspace folders', 'forbidden'),
    ],
    ['workspace', 'ws/a.txt', refusal('Demo cannot read ws/a.txt: the path must be absolute', 'forbidden')],
    ['workspace', '/ws/missing.txt', { ok: false, error: expect.objectContaining({ code: 'notFound' }) }],
    ['any', '/elsewhere/b.txt', { ok: true, value: 'outside' }],
  ] as const)('under %s, %s', async (scope, path, reply) => {
    const s = await workspace(scope);
    expect(await s.request('workspace.readFile', { path })).toEqual(reply);
  });

  it('carries the reason as a host text', async () => {
    const s = await workspace('workspace');
    expect((await s.request('workspace.readFile', { path: '/elsewhere/b.txt' })).error?.i18n).toEqual({
      key: 'plugins:hostError.fsRead.outsideWorkspace',
      vars: { name: 'Demo', path: '/elsewhere/b.txt' },
    });
  });
});

describe('the clipboard', () => {
  it('reads through the shared reader and writes through the shared writer', async () => {
    const s = await setup();
    vi.spyOn(s.app.backend, 'readClipboardText').mockResolvedValue('held');
    let written = '';
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: async (t: string) => void (written = t) },
    });
    expect(await s.request('clipboard.readText')).toEqual({ ok: true, value: 'held' });
    expect(await s.request('clipboard.writeText', { text: 'new' })).toEqual({ ok: true, value: null });
    expect(written).toBe('new');
    expect(await s.request('clipboard.writeText', { text: 5 })).toEqual(
      refusal('the text must be a string', 'invalid'),
    );
  });
});

describe('the handler per record', () => {
  it('answers each record with its own permissions and state', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    const app = new App(backend, await backend.bootstrap());
    show(app, 'shared text');
    const record = (id: string, permissions: ManifestPermissions): PluginApiRecord => ({
      id,
      manifest: null,
      permissions: new PluginPermissions(permissions),
      registered: new Set(),
      subscriptions: new Set(),
      userSelected: new Set(),
      versions: new DocumentVersions(),
    });
    const requests = pluginRequests<PluginApiRecord>(app, {
      displayName: (r) => r.id,
      refuse: (r, permission) => new PermissionError(r.id, permission),
    });
    const reader = record('reader', { 'editor.read': true });
    const other = record('other', {});
    expect(await requests(reader, 'editor.getText', {})).toBe('shared text');
    await expect(requests(other, 'editor.getText', {})).rejects.toThrow('other has no "editor.read" permission');
    expect(await requests(reader, 'editor.getVersion', {})).toMatchObject({ version: 1 });
    expect(await requests(reader, 'editor.getVersion', {})).toMatchObject({ version: 2 });
    await expect(requests(reader, 'panels.postMessage', { panelId: 'p' })).rejects.toThrow(
      'plugin panels are not available',
    );
  });
});
