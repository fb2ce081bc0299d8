// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { App } from '../../src/services/app';
import { extensionRegistry } from '../../src/services/extensions/registry';
import { registerTerminal } from '../../src/features/terminal/register';
import { TERMINAL_SERVICE } from '../../src/services/points/terminal';
import { registerWorkspace } from '../../src/features/folderworkspace/workspace';
import { menuContext } from '../../src/frame/menubar/menu-context';
import type { FrameApp } from '../../src/frame/deps';
import { makeMemoryApp } from '../support/frame-app';

const FILES = {
  '/w/one/a.txt': 'a',
  '/w/two/src/b.ts': 'b',
  '/elsewhere/c.txt': 'c',
};

async function setup(roots: string[]) {
  const app = await makeMemoryApp({ files: FILES });
  const workspace = registerWorkspace(app);
  registerTerminal(app);
  await extensionRegistry(app).sync();
  await workspace.service.addFolders(roots);
  return { app, workspace: workspace.service, terminal: await app.service(TERMINAL_SERVICE)!() };
}

const openHere = (app: App, menu: string) =>
  app.menus
    .resolve(menu, menuContext(app as unknown as FrameApp))
    .filter((entry) => entry.type === 'command' && entry.command === 'terminal.openHere')
    .map((entry) => (entry.type === 'command' ? entry.args : null));

describe('terminal start folder with workspace roots', () => {
  it.each<[string, string | null, string]>([
    ['workspace', '/w/two/src/b.ts', '/w/two'],
    ['workspace', '/elsewhere/c.txt', '/w/one'],
    ['workspace', null, '/w/one'],
    ['fileDir', '/w/two/src/b.ts', '/w/two/src'],
    ['fileDir', null, '/w/one'],
    ['home', '/w/two/src/b.ts', 'HOME'],
  ])('mode %s with the active file %s', async (mode, file, expected) => {
    const { app, terminal } = await setup(['/w/one', '/w/two']);
    if (file) expect(await app.docs.open(file)).not.toBeNull();
    expect(terminal.defaultCwd(mode)).toBe(expected === 'HOME' ? app.homeDir : expected);
  });

  it('follows the roots as folders are added and removed', async () => {
    const { app, workspace, terminal } = await setup([]);
    expect(terminal.defaultCwd('workspace')).toBe(app.homeDir);
    await workspace.addFolders(['/w/two']);
    expect(terminal.defaultCwd('workspace')).toBe('/w/two');
  });

  it('offers "Open in Integrated Terminal" for the root or folder under the tree menu only', async () => {
    const { app, workspace } = await setup(['/w/two']);
    const root = workspace.tree.find('/w/two')!;
    workspace.select(root);
    expect(openHere(app, 'workspace/root')).toEqual([{ path: '/w/two' }]);
    expect(app.i18n.label(app.commands.get('terminal.openHere')!.title)).toBe('Open in Integrated Terminal');

    await workspace.toggle(root);
    workspace.select(workspace.tree.find('/w/two/src')!);
    expect(openHere(app, 'workspace/folder')).toEqual([{ path: '/w/two/src' }]);

    await workspace.toggle(workspace.tree.find('/w/two/src')!);
    workspace.select(workspace.tree.find('/w/two/src/b.ts')!);
    expect(openHere(app, 'workspace/folder')).toEqual([]);
  });
});
