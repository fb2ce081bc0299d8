// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { walkNodes, type ProjectNode } from '../../src/features/projectpanels/model';
import { registerProjectPanels } from '../../src/features/projectpanels/register';
import { walkExcludes } from '../../src/features/projectpanels/scan';
import { mapStore } from '../support/memory-store';
import { scriptDialogs } from '../support/dialogs';

async function setup(files: Record<string, string> = {}, config: Record<string, string> = {}) {
  const backend = new MemoryBackend({ store: mapStore() });
  backend.writeFiles(files);
  for (const [name, text] of Object.entries(config)) await backend.configWrite(name, text);
  const app = new App(backend, await backend.bootstrap());
  await app.loadConfig();
  const copied: string[] = [];
  const service = registerProjectPanels(app, async (text) => {
    copied.push(text);
    return true;
  });
  const messages = () => app.notifications.items.get().map((n) => n.message);
  // The panels' state is read once start-up is done.
  const start = async () => {
    await app.start();
    await vi.waitFor(() => expect(service.restored).toBe(true), { timeout: 10_000 });
  };
  const rows = (n: 1 | 2 | 3 = 1) =>
    service.panels[n]
      .rows()
      .map(
        ({ node, depth }) =>
          `${'  '.repeat(depth)}${node.kind === 'root' ? service.panels[n].displayName() : node.name}`,
      );
  return { app, backend, service, messages, rows, copied, start };
}

const names = (node: ProjectNode) => node.children.map((c) => c.name);

describe('project panels', () => {
  it('saves a built project, keeps the state file and restores it after a restart', async () => {
    const first = await setup({ '/w/src/a.c': '', '/w/src/b.c': '' });
    await first.start();
    const { service, app, backend } = first;
    const project = (await service.addProject(1, 'Tools'))!;
    const src = (await service.addFolder(1, project, 'src'))!;
    service.addFilePaths(1, src, ['/w/src/a.c', '/w/src/b.c', '/w/gone.c']);
    expect(app.panels.get('project1')?.title).toBe('Project Panel 1 *');
    expect(await service.saveAs(1, '/w/ws/p.workspace')).toBe(true);
    expect(backend.readFileText('/w/ws/p.workspace')).toBe(
      '<?xml version="1.0" encoding="UTF-8" ?>\n<NotepadPlus>\n    <Project name="Tools">\n        <Folder name="src">\n' +
        '            <File name="../src/a.c" />\n            <File name="../src/b.c" />\n            <File name="../gone.c" />\n' +
        '        </Folder>\n    </Project>\n</NotepadPlus>\n',
    );
    expect(app.panels.get('project1')?.title).toBe('Project Panel 1 - p.workspace');
    app.panels.open('project1');
    await service.flushState();
    await service.writeState();
    expect(JSON.parse((await backend.configRead('projectPanels.json'))!)).toEqual({
      version: 1,
      panels: {
        '1': { path: '/w/ws/p.workspace', open: true, expanded: ['project:Tools', 'project:Tools/folder:src'] },
        '2': { open: false },
        '3': { open: false },
      },
    });
    expect((await backend.configRead('projectPanels.json'))!.endsWith('}\n')).toBe(true);

    // A new editor on the same configuration.
    const app2 = new App(backend, await backend.bootstrap());
    await app2.loadConfig();
    const service2 = registerProjectPanels(app2, async () => true);
    await app2.start();
    await vi.waitFor(() => expect(service2.restored).toBe(true), { timeout: 10_000 });
    const panel = service2.panels[1];
    expect(panel.rows().map((r) => r.node.name)).toEqual(['', 'Tools', 'src', 'a.c', 'b.c', 'gone.c']);
    expect(app2.panels.isOpen('project1')).toBe(true);
    await expect.poll(() => [...panel.missing].map((id) => panel.find(id)?.name)).toEqual(['gone.c']);
  });

  it("runs a panel command asked for before start-up's deferred work on the restored panel", async () => {
    const workspace =
      '<NotepadPlus>\n  <Project name="Tools">\n    <File name="a.c" />\n  </Project>\n</NotepadPlus>\n';
    const state = JSON.stringify({ version: 1, panels: { '1': { path: '/w/p.workspace', open: false } } });
    const { app, service, rows } = await setup(
      { '/w/p.workspace': workspace, '/w/a.c': '' },
      { 'projectPanels.json': state },
    );
    let idle: ((budgetMs: number) => void) | null = null;
    app.idle = (work) => {
      idle = work;
      return () => (idle = null);
    };
    let shown: string[] | null = null;
    const toggled = app.commands.execute('project.togglePanel1').then(() => (shown = rows(1)));
    await app.start();
    await vi.waitFor(() => expect(idle).not.toBeNull());
    idle!(10);
    await toggled;
    expect(service.restored).toBe(true);
    expect(app.panels.isOpen('project1')).toBe(true);
    expect(shown).toEqual(['p.workspace', '  Tools']);
  });

  it('warns about a missing workspace at start-up and ignores a malformed state file', async () => {
    const state = JSON.stringify({ version: 1, panels: { '2': { path: '/nowhere/x.workspace', open: true } } });
    const { app, messages, start } = await setup({}, { 'projectPanels.json': state });
    await start();
    expect(messages()).toEqual(['The workspace /nowhere/x.workspace of Project Panel 2 was not found.']);
    expect(app.panels.isOpen('project2')).toBe(true);
    const broken = await setup({}, { 'projectPanels.json': '{nope' });
    await broken.start();
    expect(broken.messages()).toEqual([]);
  });

  it.each([
    ['<foo/>', 'bad.workspace is not a project workspace.'],
    ['<NotepadPlus>', 'bad.workspace is not well-formed XML.'],
  ])('reports a workspace %j as %j and keeps the tree', async (text, message) => {
    const { service, messages } = await setup({ '/w/bad.workspace': text });
    await service.addProject(1, 'Kept');
    expect(await service.load(1, '/w/bad.workspace')).toBe(false);
    expect(messages()).toEqual([message]);
    expect(names(service.panels[1].root)).toEqual(['Kept']);
  });

  it('asks before replacing a dirty workspace and on quit; Cancel stops, Save saves', async () => {
    const { app, service, backend } = await setup({
      '/w/other.workspace': '<NotepadPlus><Project name="O"/></NotepadPlus>',
    });
    const dialogs = scriptDialogs(app.dialogs);
    await service.addProject(1, 'Mine');
    const opening = service.openWorkspace(1, '/w/other.workspace');
    await expect.poll(() => dialogs.asked.length).toBe(1);
    expect(dialogs.asked[0]).toMatchObject({
      message: 'Save the changes to the workspace “Workspace”?',
      detail: 'Project Panel 1 has unsaved changes.',
    });
    dialogs.answer('cancel');
    expect(await opening).toBe(false);
    expect(names(service.panels[1].root)).toEqual(['Mine']);

    const quitting = app.canQuit();
    await expect.poll(() => dialogs.asked.length).toBe(2);
    backend.queueSaveDialog('/w/mine.workspace');
    dialogs.answer('save');
    expect(await quitting).toBe(true);
    expect(backend.readFileText('/w/mine.workspace')).toContain('<Project name="Mine" />');
    expect(service.panels[1].dirty).toBe(false);
  });

  it('copies file paths, opens every existing file below a node, and marks missing files', async () => {
    const { app, service, copied } = await setup({ '/w/a.txt': 'A', '/w/dir/b.txt': 'B' });
    const project = (await service.addProject(1, 'P'))!;
    const added = service.addFilePaths(1, project, ['/w/a.txt', '/w/dir', '/w/none.txt', '/w/dir/b.txt']);
    expect(await service.copyPath(added[0]!)).toBe(true);
    expect(copied).toEqual(['/w/a.txt']);
    expect(await service.openAll(project)).toBe(2);
    expect(app.docs.ordered().map((d) => d.path)).toContain('/w/dir/b.txt');
    const panel = service.panels[1];
    await expect
      .poll(() => [...panel.missing].map((id) => panel.find(id)?.path).sort())
      .toEqual(['/w/dir', '/w/none.txt']);
  });
});

describe('add files from directory', () => {
  const files = {
    '/d/a.c': '',
    '/d/b.h': '',
    '/d/x.min.js': '',
    '/d/y.js': '',
    '/d/src/z10.c': '',
    '/d/src/z9.c': '',
    '/d/build/out.c': '',
    '/d/lib/node_modules/m.c': '',
    '/d/.hidden/h.c': '',
    '/d/.dot.c': '',
  };

  it.each([
    [
      '*.*',
      true,
      false,
      'Added 9 files.',
      [
        'P',
        '  build',
        '    out.c',
        '  lib',
        '    node_modules',
        '      m.c',
        '  src',
        '    z9.c',
        '    z10.c',
        '  .dot.c',
        '  a.c',
        '  b.h',
        '  x.min.js',
        '  y.js',
      ],
    ],
    [
      '*.c *.h !+node_modules !\\build',
      true,
      false,
      'Added 5 files.',
      ['P', '  src', '    z9.c', '    z10.c', '  .dot.c', '  a.c', '  b.h'],
    ],
    ['*.js !*.min.js', false, false, 'Added 1 file.', ['P', '  y.js']],
    [
      '*.c',
      true,
      true,
      'Added 7 files.',
      [
        'P',
        '  .hidden',
        '    h.c',
        '  build',
        '    out.c',
        '  lib',
        '    node_modules',
        '      m.c',
        '  src',
        '    z9.c',
        '    z10.c',
        '  .dot.c',
        '  a.c',
      ],
    ],
  ])('with %j (sub-folders %s, hidden %s)', async (filters, inSubfolders, inHiddenFolders, said, expected) => {
    const { service, rows } = await setup(files);
    const project = (await service.addProject(1, 'P'))!;
    const message = await service.addFromDirectory(1, project, {
      directory: '/d',
      filters,
      inSubfolders,
      inHiddenFolders,
    });
    expect(message).toBe(said);
    for (const node of walkNodes(project)) service.panels[1].expanded.add(node.id);
    service.panels[1].changedNow();
    expect(rows().slice(1)).toEqual(expected.map((r) => `  ${r}`));
    expect(service.panels[1].selected()).toBe(project);
  });

  it('reuses folders, skips duplicates and says when nothing matched or the folder is missing', async () => {
    const { service } = await setup(files);
    const project = (await service.addProject(1, 'P'))!;
    const request = { directory: '/d', filters: '*.c', inSubfolders: true, inHiddenFolders: false };
    await service.addFromDirectory(1, project, request);
    const before = [...walkNodes(project)].length;
    expect(await service.addFromDirectory(1, project, request)).toBe('No matching files in /d.');
    expect([...walkNodes(project)].length).toBe(before);
    expect(names(project).filter((n) => n === 'src')).toHaveLength(1);
    expect(await service.addFromDirectory(1, project, { ...request, directory: '/nope' })).toBe(
      'The folder /nope was not found.',
    );
  });

  it.each([
    ['*.c', false, ['.*/']],
    ['*.c', true, []],
    ['!+node_modules !+[ab] !\\build !/a\\b !\\x{y}', false, ['.*/', 'node_modules/', 'build/*', 'a/b/']],
  ])('derives the walk excludes of %j (hidden %s)', (filters, hidden, excludes) => {
    expect(walkExcludes(filters, hidden)).toEqual(excludes);
  });
});
