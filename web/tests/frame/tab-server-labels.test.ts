// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { TabInfo } from '../../src/services/documents/model';
import { serverLabels } from '../../src/services/documents/tab-labels';

const tab = (id: string, path: string | null, title = path?.slice(path.lastIndexOf('/') + 1) ?? id): TabInfo => ({
  id,
  title,
  path,
  dirty: false,
  readOnly: false,
  untitled: path === null,
  languageId: 'text',
  encoding: 'utf-8',
  bom: false,
  eol: 'lf',
  monitoring: false,
  missing: false,
  ...(path?.includes('://') ? { remote: true } : {}),
});

const labels = (...tabs: TabInfo[]) => Object.fromEntries(serverLabels(Object.fromEntries(tabs.map((t) => [t.id, t]))));

describe('the server beside a remote tab name', () => {
  it.each<{ why: string; tabs: TabInfo[]; shown: Record<string, string> }>([
    {
      why: 'equal names on two hosts show each host',
      tabs: [tab('a', 'sftp://me@web.example/srv/index.php'), tab('b', 'ftp://files.example/www/index.php')],
      shown: { a: 'web.example', b: 'files.example' },
    },
    {
      why: 'a host with two servers (users or ports) shows the whole authority',
      tabs: [
        tab('a', 'sftp://me@web.example/index.php'),
        tab('b', 'sftp://you@web.example:2222/index.php'),
        tab('c', 'ftp://[::1]:2121/index.php'),
      ],
      shown: { a: 'me@web.example', b: 'you@web.example:2222', c: '[::1]' },
    },
    {
      why: 'equal names on one server, different names, and local twins show nothing',
      tabs: [
        tab('a', 'sftp://me@web.example/a/index.php'),
        tab('b', 'sftp://me@web.example/b/index.php'),
        tab('c', 'ftp://files.example/other.php'),
        tab('d', '/home/me/other.php'),
        tab('e', null, 'new 1'),
      ],
      shown: {},
    },
  ])('$why', ({ tabs, shown }) => {
    expect(labels(...tabs)).toEqual(shown);
  });
});
