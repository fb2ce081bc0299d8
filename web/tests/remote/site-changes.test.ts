// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { documentsOfDeletedSites, movedDocuments, sitesWithNewAddress } from '../../src/features/remote/site-changes';
import { parseSites, type RemoteSite } from '../../src/features/remote/sites';

const sites = (...fields: Record<string, unknown>[]): RemoteSite[] => parseSites(JSON.stringify(fields));

const before = sites(
  { id: 'web', name: 'Web', protocol: 'sftp', host: 'web.example', port: 22, user: 'me' },
  { id: 'ftp', name: 'Files', protocol: 'ftp', host: 'files.example', port: 21, user: 'me' },
  { id: 'twin', name: 'Twin', protocol: 'sftp', host: 'web.example', port: 22, user: 'me' },
);
const open = [
  'sftp://me@web.example/srv/a.txt',
  'sftp://me@web.example/srv/b.txt',
  'ftp://me@files.example/pub/c.txt',
  '/home/me/local.txt',
];
const none = () => false;
const edited = (id: string, fields: Partial<RemoteSite>) =>
  before.map((site) => (site.id === id ? { ...site, ...fields } : site));

describe('open documents when the sites change', () => {
  it.each<{ why: string; after: RemoteSite[]; moved: [string, string][] }>([
    {
      why: 'a new port moves the documents of that site to the same path',
      after: edited('web', { port: 2222 }),
      moved: [
        ['sftp://me@web.example/srv/a.txt', 'sftp://me@web.example:2222/srv/a.txt'],
        ['sftp://me@web.example/srv/b.txt', 'sftp://me@web.example:2222/srv/b.txt'],
      ],
    },
    {
      why: 'a new host and user',
      after: edited('ftp', { host: 'ftp.example', user: 'you' }),
      moved: [['ftp://me@files.example/pub/c.txt', 'ftp://you@ftp.example/pub/c.txt']],
    },
    {
      why: 'a new protocol',
      after: edited('ftp', { protocol: 'ftpsExplicit' }),
      moved: [['ftp://me@files.example/pub/c.txt', 'ftps://me@files.example/pub/c.txt']],
    },
    {
      why: 'a new name, folder or password choice moves nothing',
      after: edited('web', { name: 'W', initialDir: '/x', savePassword: true }),
      moved: [],
    },
    {
      why: 'the twin that the documents do not resolve to moves nothing',
      after: edited('twin', { port: 2222 }),
      moved: [],
    },
  ])('$why', ({ after, moved }) => {
    expect(movedDocuments(before, after, open, none).map((m) => [m.from, m.to])).toEqual(moved);
  });

  it('follows the connected twin, as opening and saving do', () => {
    const after = edited('twin', { port: 2222 });
    expect(movedDocuments(before, after, open, (id) => id === 'twin')).toHaveLength(2);
    expect(sitesWithNewAddress(before, after)).toEqual(['twin']);
  });

  it('finds the documents of each deleted site that no other site takes over', () => {
    const after = before.filter((site) => site.id === 'twin');
    expect([...documentsOfDeletedSites(before, after, open, none)]).toEqual([
      ['ftp', ['ftp://me@files.example/pub/c.txt']],
    ]);
    expect([...documentsOfDeletedSites(before, [], open, none)]).toEqual([
      ['web', ['sftp://me@web.example/srv/a.txt', 'sftp://me@web.example/srv/b.txt']],
      ['ftp', ['ftp://me@files.example/pub/c.txt']],
    ]);
    expect(documentsOfDeletedSites(before, before.slice(0, 2), open, none).size).toBe(0);
  });
});
