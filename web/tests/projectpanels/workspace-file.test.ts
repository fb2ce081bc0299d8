// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import {
  append,
  createNode,
  dropTarget,
  fileNode,
  type DropPosition,
  type NodeKind,
  type ProjectNode,
} from '../../src/features/projectpanels/model';
import { ProjectPanel } from '../../src/features/projectpanels/panel';
import { isWindowsForm, relativeName, resolveName } from '../../src/features/projectpanels/paths';
import { escapeAttribute, readWorkspace, writeWorkspace } from '../../src/features/projectpanels/workspace-xml';

function tree(items: Array<[NodeKind, string, Array<unknown>?]>, parent = createNode('root', '')): ProjectNode {
  for (const [kind, name, children] of items) {
    const node = append(parent, kind === 'file' ? fileNode(name) : createNode(kind, name));
    if (children) tree(children as Array<[NodeKind, string, Array<unknown>?]>, node);
  }
  return parent;
}

/** The tree as plain data: kinds, names, paths. */
function shape(node: ProjectNode): unknown {
  return {
    kind: node.kind,
    name: node.name,
    ...(node.path ? { path: node.path } : {}),
    children: node.children.map(shape),
  };
}

function read(text: string, path: string): ProjectNode {
  const result = readWorkspace(text, path);
  if (!result.ok) throw new Error(result.reason);
  return result.root;
}

describe('workspace file format', () => {
  it('writes the example workspace byte for byte', () => {
    const root = tree([['project', 'P', [['file', '/home/a/src/x.c']]]]);
    expect(writeWorkspace(root, '/home/a/ws/proj.workspace')).toBe(
      '<?xml version="1.0" encoding="UTF-8" ?>\n<NotepadPlus>\n    <Project name="P">\n        <File name="../src/x.c" />\n    </Project>\n</NotepadPlus>\n',
    );
  });

  it('self-closes empty containers, nests folders and uses CRLF for Windows-form workspaces', () => {
    const root = tree([
      ['project', 'Empty'],
      [
        'project',
        'App',
        [
          [
            'folder',
            'src',
            [
              ['folder', 'none'],
              ['file', 'C:\\w\\src\\main.c'],
            ],
          ],
          ['file', 'D:\\other\\b.h'],
        ],
      ],
    ]);
    expect(writeWorkspace(root, 'C:\\w\\app.workspace')).toBe(
      [
        '<?xml version="1.0" encoding="UTF-8" ?>',
        '<NotepadPlus>',
        '    <Project name="Empty" />',
        '    <Project name="App">',
        '        <Folder name="src">',
        '            <Folder name="none" />',
        '            <File name="src\\main.c" />',
        '        </Folder>',
        '        <File name="D:\\other\\b.h" />',
        '    </Project>',
        '</NotepadPlus>',
        '',
      ].join('\r\n'),
    );
  });

  it.each([
    ['a & b', 'a &amp; b'],
    ['<x>', '&lt;x&gt;'],
    ['say "hi"', 'say &quot;hi&quot;'],
    ["it's", "it's"],
    ['tab\there', 'tab&#x9;here'],
    ['line\nfeed\r', 'line&#xA;feed&#xD;'],
    ['bell\u0007nul\u0000vt\u000b', 'bellnulvt'],
    ['\ufffe\uffff\ud800lone', 'lone'],
    ['emoji 😀 and é', 'emoji 😀 and é'],
    ['\ue000\ufffd', '\ue000\ufffd'],
  ])('escapes %j as %j', (value, escaped) => expect(escapeAttribute(value)).toBe(escaped));

  it('reads back what it writes for generated trees', () => {
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    const chars = ['a', 'B', '&', '<', '>', '"', "'", '\t', '\n', '\r', ' ', 'é', '😀', 'x y', '.', '-'];
    const name = () => 'n' + Array.from({ length: 1 + random(5) }, () => chars[random(chars.length)]).join('') + 'z';
    for (const [workspace, base] of [
      ['/home/u/ws/w.workspace', '/home/u'],
      ['C:\\Users\\u\\w.workspace', 'C:\\Users\\u'],
    ] as const) {
      for (let round = 0; round < 20; round++) {
        const root = createNode('root', '');
        const grow = (parent: ProjectNode, depth: number) => {
          for (let i = random(4); i > 0; i--) {
            const roll = random(3);
            if (roll === 0 || depth > 3) {
              const sep = isWindowsForm(base) ? '\\' : '/';
              const file = [
                base,
                ...Array.from({ length: random(3) }, () => `d${random(4)}`),
                `${name().replace(/[\\/]/g, '')}.txt`,
              ].join(sep);
              append(parent, fileNode(file));
            } else grow(append(parent, createNode('folder', name())), depth + 1);
          }
        };
        for (let p = 1 + random(3); p > 0; p--) grow(append(root, createNode('project', name())), 1);
        expect(shape(read(writeWorkspace(root, workspace), workspace))).toEqual(shape(root));
      }
    }
  });

  it('reads a lower-case root, a BOM, leading blanks, nested projects as folders and drops empty file names', () => {
    const text =
      '\ufeff  \n<?xml version="1.0"?>\n<notepadplus><PROJECT name="  Top "><file name="" /><File name="x.c"/><project name="inner"><FILE name="../y.c"/></project>' +
      '<Folder name=" "/><Other name="z"/></PROJECT><Project/><File name="stray.c"/></notepadplus>';
    expect(shape(read(text, '/w/ws/a.workspace'))).toEqual({
      kind: 'root',
      name: '',
      children: [
        {
          kind: 'project',
          name: 'Top',
          children: [
            { kind: 'file', name: 'x.c', path: '/w/ws/x.c', children: [] },
            { kind: 'folder', name: 'inner', children: [{ kind: 'file', name: 'y.c', path: '/w/y.c', children: [] }] },
            { kind: 'folder', name: 'Folder', children: [] },
          ],
        },
        { kind: 'project', name: 'Project', children: [] },
      ],
    });
  });

  it.each([
    ['<foo><Project name="a"/></foo>', 'notWorkspace'],
    ['<NotepadPlus><Project name="a"></NotepadPlus>', 'malformed'],
    ['not xml at all', 'malformed'],
    ['', 'malformed'],
  ])('refuses %j as %s', (text, reason) => {
    expect(readWorkspace(text, '/w/proj.workspace')).toEqual({ ok: false, reason });
  });
});

describe('workspace path rules', () => {
  it.each([
    ['/home/a/src/x.c', '/home/a/ws/proj.workspace', '../src/x.c'],
    ['/home/a/ws/x.c', '/home/a/ws/proj.workspace', 'x.c'],
    ['/home/a/ws/sub/x.c', '/home/a/ws/proj.workspace', 'sub/x.c'],
    ['/etc/x.conf', '/home/a/ws/proj.workspace', '../../../etc/x.conf'],
    ['/x.c', '/p.workspace', 'x.c'],
    ['C:\\w\\src\\x.c', 'C:\\w\\ws\\p.workspace', '..\\src\\x.c'],
    ['c:\\W\\SRC\\x.c', 'C:\\w\\ws\\p.workspace', '..\\SRC\\x.c'],
    ['D:\\src\\x.c', 'C:\\w\\ws\\p.workspace', 'D:\\src\\x.c'],
    ['\\\\srv\\share\\x.c', 'C:\\w\\p.workspace', '\\\\srv\\share\\x.c'],
    ['\\\\srv\\share\\a\\x.c', '\\\\srv\\share\\p.workspace', 'a\\x.c'],
    ['/home/a/x.c', 'C:\\w\\p.workspace', '/home/a/x.c'],
    ['C:\\w\\x.c', '/home/a/p.workspace', 'C:\\w\\x.c'],
    ['/home/a/./b/../x.c', '/home/a/p.workspace', 'x.c'],
  ])('writes %s in %s as %s', (path, workspace, written) => expect(relativeName(path, workspace)).toBe(written));

  it.each([
    ['../src/x.c', '/home/a/ws', '/home/a/src/x.c'],
    ['./x.c', '/home/a/ws', '/home/a/ws/x.c'],
    ['/abs/./y/../x.c', '/home/a/ws', '/abs/x.c'],
    ['../../../../x.c', '/home/a', '/x.c'],
    ['..\\src\\x.c', 'C:\\w\\ws', 'C:\\w\\src\\x.c'],
    ['src/x.c', 'C:\\w\\ws', 'C:\\w\\ws\\src\\x.c'],
    ['\\top\\x.c', 'c:\\w\\ws', 'C:\\top\\x.c'],
    ['d:\\x.c', 'C:\\w', 'D:\\x.c'],
    ['\\\\srv\\share\\..\\x.c', 'C:\\w', '\\\\srv\\share\\x.c'],
  ])('resolves %s in %s to %s', (name, folder, path) => expect(resolveName(name, folder)).toBe(path));

  it.each([
    ['C:', true],
    ['C:\\x', true],
    ['c:/x', true],
    ['\\\\srv\\s', true],
    ['a\\b', true],
    ['a\\b/c', false],
    ['/home/x', false],
    ['x.c', false],
  ])('%s is in Windows form: %s', (path, windows) => expect(isWindowsForm(path)).toBe(windows));
});

describe('project tree edits', () => {
  function fixture() {
    const panel = new ProjectPanel(1);
    const root = panel.root;
    const p1 = append(root, createNode('project', 'P1'));
    const p2 = append(root, createNode('project', 'P2'));
    const src = append(p1, createNode('folder', 'src'));
    const deep = append(src, createNode('folder', 'deep'));
    const a = append(src, fileNode('/w/a.c'));
    const b = append(p1, fileNode('/w/b.c'));
    return { panel, root, p1, p2, src, deep, a, b };
  }

  it.each<[string, string, DropPosition, boolean]>([
    ['src', 'root', 'inside', false],
    ['p1', 'src', 'inside', false],
    ['p1', 'a', 'before', false],
    ['a', 'root', 'inside', false],
    ['root', 'p2', 'inside', false],
    ['src', 'deep', 'inside', false],
    ['src', 'src', 'inside', false],
    ['a', 'b', 'inside', false],
    ['p2', 'p1', 'after', false],
    ['p1', 'p2', 'after', true],
    ['src', 'p2', 'inside', true],
    ['a', 'b', 'after', true],
    ['deep', 'p1', 'before', false],
  ])('dragging %s %s %s is allowed: %s', (from, to, position, allowed) => {
    const nodes = fixture() as unknown as Record<string, ProjectNode>;
    expect(dropTarget(nodes[from]!, nodes[to]!, position) !== null).toBe(allowed);
  });

  it('moves within one parent counting the index after removal', () => {
    const { panel, p1, src, b } = fixture();
    expect(panel.drop(src, b, 'after')).toBe(true);
    expect(p1.children.map((c) => c.name)).toEqual(['b.c', 'src']);
    expect(panel.dirty).toBe(true);
    expect(panel.drop(src, b, 'after')).toBe(false);
  });

  it('adds a path once per container, without case only off Linux', () => {
    const { panel, p2 } = fixture();
    expect(panel.addFiles(p2, ['/w/x.c', '/w/x.c', '/w/X.c'], true).map((n) => n.path)).toEqual(['/w/x.c', '/w/X.c']);
    expect(panel.addFiles(p2, ['/w/x.c'], true)).toEqual([]);
    expect(panel.addFiles(p2, ['/W/X.C', '/w/y.c'], false).map((n) => n.path)).toEqual(['/w/y.c']);
    expect(panel.selected()?.path).toBe('/w/y.c');
  });

  it('removes with the selection moving to the next sibling, the previous one, then the parent', () => {
    const { panel, p1, src, b, deep, a } = fixture();
    panel.remove(src);
    expect(panel.selected()).toBe(b);
    panel.remove(b);
    expect(panel.selected()).toBe(p1);
    expect(p1.children).toEqual([]);
    expect(panel.find(deep.id)).toBeNull();
    expect(panel.find(a.id)).toBeNull();
  });

  it('renames a file node by the name part of its path and keeps expanded keys by kind and name', () => {
    const { panel, a, deep, src, p1 } = fixture();
    panel.rename(a, 'renamed.c');
    expect(a.path).toBe('/w/renamed.c');
    panel.expand(p1);
    panel.expand(src);
    panel.expand(deep);
    expect(panel.expandedKeys()).toEqual(['project:P1', 'project:P1/folder:src', 'project:P1/folder:src/folder:deep']);
  });
});
