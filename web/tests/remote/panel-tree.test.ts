import { describe, expect, it } from 'vitest';
import type { RemoteEntry } from '../../src/backend/domains/remote';
import { BackendError } from '../../src/backend/errors';
import { RemoteTree, type ListFolder } from '../../src/features/remote/panel/tree';

type Kind = RemoteEntry['kind'];

function entry(folder: string, name: string, kind: Kind = 'file', targetIsDir = false): RemoteEntry {
  return {
    name,
    path: folder === '/' ? `/${name}` : `${folder}/${name}`,
    kind,
    size: 0,
    mtimeMs: null,
    permissions: null,
    mode: null,
    linkTarget: null,
    targetIsDir,
  };
}

/** A fake server: folder path → [name, kind] rows; a folder mapped to an Error fails its listing. */
function server(folders: Record<string, Array<[string, Kind?, boolean?]> | Error>) {
  const calls: string[] = [];
  const list: ListFolder = async (siteId, path) => {
    calls.push(`${siteId}:${path}`);
    const rows = folders[path];
    if (rows === undefined) throw new BackendError('notFound', `no such folder ${path}`);
    if (rows instanceof Error) throw rows;
    return rows.map(([name, kind, target]) => entry(path, name, kind ?? 'file', target ?? false));
  };
  return { folders, calls, list };
}

const names = (tree: RemoteTree) => tree.rows().map((n) => `${n.depth}:${n.name}`);

describe('RemoteTree order', () => {
  it.each([
    { listed: ['file10', 'zeta/', 'file2'], shown: ['zeta', 'file2', 'file10'] },
    { listed: ['b', 'a/', 'link->dir', 'link->file'], shown: ['a', 'link->dir', 'b', 'link->file'] },
    // Equal for the collator: the code units decide, whatever the listing order.
    { listed: ['a', 'A'], shown: ['A', 'a'] },
    { listed: ['A', 'a'], shown: ['A', 'a'] },
    { listed: ['.', '..', 'x'], shown: ['x'] },
  ])('$listed is shown as $shown', async ({ listed, shown }) => {
    const rows: Array<[string, Kind?, boolean?]> = listed.map((n) =>
      n.endsWith('/')
        ? [n.slice(0, -1), 'dir']
        : n === 'link->dir'
          ? [n, 'symlink', true]
          : n === 'link->file'
            ? [n, 'symlink', false]
            : [n],
    );
    const { list } = server({ '/': rows });
    const tree = new RemoteTree('en');
    const root = tree.setRoot('s1', 'Site', '/');
    await tree.expand(root, list);
    expect(root.children!.map((c) => c.name)).toEqual(shown);
  });
});

describe('RemoteTree listings', () => {
  it('keys by site, NUL and normalised path, and finds loaded nodes under the root', async () => {
    const { list } = server({ '/home/u': [['docs', 'dir'], ['a.txt']], '/home/u/docs': [['b.md']] });
    const tree = new RemoteTree('en');
    const root = tree.setRoot('s1', 'Site', '/home//u/');
    expect(root.key).toBe('s1\0/home/u');
    await tree.expand(root, list);
    const docs = tree.find('s1', '/home/u/docs')!;
    await tree.expand(docs, list);
    expect(tree.find('s1', 'home/u/./docs/b.md')?.key).toBe('s1\0/home/u/docs/b.md');
    expect(tree.findByKey('s1\0/home/u/a.txt')?.parent).toBe(root);
    expect(tree.find('s1', '/home/other')).toBeNull();
    expect(tree.find('s2', '/home/u')).toBeNull();
    expect(names(tree)).toEqual(['0:Site', '1:docs', '2:b.md', '1:a.txt']);
    tree.collapse(docs);
    expect(names(tree)).toEqual(['0:Site', '1:docs', '1:a.txt']);
  });

  it('refresh keeps open subfolders with their children and drops those of a folder that became a file', async () => {
    const srv = server({
      '/': [
        ['src', 'dir'],
        ['lib', 'dir'],
        ['gone', 'dir'],
      ],
      '/src': [['main.c']],
      '/lib': [['x.c']],
      '/gone': [['old.c']],
    });
    const tree = new RemoteTree('en');
    const root = tree.setRoot('s1', 'Site', '/');
    await tree.expand(root, srv.list);
    for (const name of ['src', 'lib', 'gone']) await tree.expand(tree.find('s1', `/${name}`)!, srv.list);
    tree.collapse(tree.find('s1', '/lib')!);

    srv.folders['/'] = [['src', 'dir'], ['lib', 'dir'], ['gone'], ['new', 'dir']];
    srv.folders['/src'] = [['main.c'], ['util.c']];
    srv.calls.length = 0;
    await tree.refresh(root, srv.list);

    // The closed folder is not listed again but keeps what it had; the open one is.
    expect(srv.calls).toEqual(['s1:/', 's1:/src']);
    expect(names(tree)).toEqual(['0:Site', '1:lib', '1:new', '1:src', '2:main.c', '2:util.c', '1:gone']);
    const src = tree.find('s1', '/src')!;
    expect(src.children!.every((c) => c.parent === src)).toBe(true);
    expect(tree.find('s1', '/lib')!.children!.map((c) => c.name)).toEqual(['x.c']);
    const gone = tree.find('s1', '/gone')!;
    expect([gone.isDir, gone.children, gone.expanded]).toEqual([false, null, false]);
  });

  it('a failed listing keeps the old children and stores the message; a later success clears it', async () => {
    const srv = server({ '/': [['www', 'dir']], '/www': [['index.html']] });
    const tree = new RemoteTree('en');
    const root = tree.setRoot('s1', 'Site', '/');
    await tree.expand(root, srv.list);
    const www = tree.find('s1', '/www')!;
    await tree.expand(www, srv.list);

    srv.folders['/www'] = new BackendError('notFound', 'No such file');
    await tree.refresh(root, srv.list); // the subfolder's failure is not passed on
    expect(www.error).toBe('No such file');
    expect(www.loading).toBe(false);
    expect(names(tree)).toEqual(['0:Site', '1:www', '2:index.html']);

    await expect(tree.refresh(www, srv.list)).rejects.toThrow('No such file');
    srv.folders['/www'] = [['a.html']];
    await tree.refresh(root, srv.list);
    expect(www.error).toBeNull();
    expect(names(tree)).toEqual(['0:Site', '1:www', '2:a.html']);
  });

  it('an expand that fails leaves the folder closed', async () => {
    const srv = server({ '/': [['locked', 'dir']], '/locked': new BackendError('permissionDenied', 'denied') });
    const tree = new RemoteTree('en');
    const root = tree.setRoot('s1', 'Site', '/');
    await tree.expand(root, srv.list);
    const locked = tree.find('s1', '/locked')!;
    await expect(tree.expand(locked, srv.list)).rejects.toThrow('denied');
    expect([locked.expanded, locked.children, locked.error]).toEqual([false, null, 'denied']);
  });

  it('setRoot renames in place for the same path, replaces for another, and removeRoot clears the selection', () => {
    const tree = new RemoteTree('en');
    const a = tree.setRoot('a', 'A', '/x');
    tree.setRoot('b', 'B', '/');
    expect(tree.setRoot('a', 'A2', 'x/')).toBe(a);
    expect(a.name).toBe('A2');
    const moved = tree.setRoot('a', 'A2', '/y');
    expect(tree.roots.map((r) => r.key)).toEqual(['a\0/y', 'b\0/']);
    tree.selectedKey = moved.key;
    expect(tree.selectedNode()).toBe(moved);
    tree.removeRoot('b');
    expect(tree.selectedNode()).toBe(moved);
    tree.removeRoot('a');
    expect([tree.roots.length, tree.selectedKey]).toEqual([0, null]);
  });
});
