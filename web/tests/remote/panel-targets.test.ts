import { describe, expect, it } from 'vitest';
import type { RemoteEntry } from '../../src/backend/domains/remote';
import { commandTarget, targetFolder } from '../../src/features/remote/panel/register';
import type { RemotePanelService } from '../../src/features/remote/panel/service';
import { RemoteTree } from '../../src/features/remote/panel/tree';

const row = (path: string, kind: RemoteEntry['kind']): RemoteEntry => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  kind,
  size: 0,
  mtimeMs: null,
  permissions: null,
  mode: null,
  linkTarget: null,
  targetIsDir: false,
});

async function panel() {
  const tree = new RemoteTree('en');
  const root = tree.setRoot('s1', 'Site', '/srv');
  await tree.expand(root, async () => [row('/srv/www', 'dir'), row('/srv/a.txt', 'file')]);
  return { tree } as unknown as RemotePanelService;
}

describe('what the panel commands act on', () => {
  it.each([
    // [arguments, selected path, target path, folder of the target]
    [{ siteId: 's1', path: '/srv/a.txt' }, '/srv/www', '/srv/a.txt', '/srv'],
    [{ siteId: 's1', path: '/srv/www' }, null, '/srv/www', '/srv/www'],
    [{ siteId: 's1', path: '/srv' }, null, '/srv', '/srv'],
    // A path the tree does not hold counts as a folder.
    [{ siteId: 's1', path: '/elsewhere/x' }, null, '/elsewhere/x', '/elsewhere/x'],
    [{ siteId: 's1' }, '/srv/a.txt', '/srv/a.txt', '/srv'],
    [undefined, '/srv/www', '/srv/www', '/srv/www'],
    [{ path: 7 }, null, null, null],
  ])('%j with %s selected acts on %s in %s', async (args, selected, path, folder) => {
    const p = await panel();
    if (selected) p.tree.selectedKey = `s1\0${selected}`;
    const target = commandTarget(p, args);
    expect(target?.path ?? null).toBe(path);
    expect(target ? targetFolder(target) : null).toBe(folder);
  });
});
