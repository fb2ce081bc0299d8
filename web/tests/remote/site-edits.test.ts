import { describe, expect, it } from 'vitest';
import {
  addedSite,
  duplicatedSite,
  nameEncodings,
  portFromField,
  secretsToForget,
  siteProblem,
  siteProblems,
  withProtocol,
} from '../../src/features/remote/site-edits';
import { newSite, type RemoteSite } from '../../src/features/remote/sites';

const site = (fields: Partial<RemoteSite> = {}): RemoteSite => ({
  ...newSite('Web'),
  host: 'web.example',
  ...fields,
});

describe('what keeps a site from being saved', () => {
  it.each<{ fields: Partial<RemoteSite>; problem: string | null }>([
    { fields: {}, problem: null },
    { fields: { name: '  ' }, problem: 'name' },
    { fields: { host: '' }, problem: 'host' },
    { fields: { host: 'web example' }, problem: 'host' },
    { fields: { host: 'web.example\t' }, problem: 'host' },
    { fields: { host: 'web.example/srv' }, problem: 'host' },
    { fields: { port: 0 }, problem: 'port' },
    { fields: { port: 65536 }, problem: 'port' },
    { fields: { port: 65535 }, problem: null },
    { fields: { protocol: 'ftp', auth: 'agent', port: 21 }, problem: 'ftpAuth' },
    { fields: { protocol: 'ftpsImplicit', auth: 'keyFile', port: 990 }, problem: 'ftpAuth' },
    { fields: { auth: 'keyFile', keyPath: null }, problem: 'keyPath' },
    { fields: { auth: 'keyFile', keyPath: ' ' }, problem: 'keyPath' },
    { fields: { auth: 'keyFile', keyPath: '~/.ssh/id_ed25519' }, problem: null },
    // The first rule that fails is the one shown.
    { fields: { name: '', host: '', port: 0 }, problem: 'name' },
    { fields: { host: 'a b', port: 0, protocol: 'ftp', auth: 'agent' }, problem: 'host' },
    { fields: { port: 70000, protocol: 'ftp', auth: 'agent' }, problem: 'port' },
  ])('$fields gives $problem', ({ fields, problem }) => {
    expect(siteProblem(site(fields))).toBe(problem);
  });

  it.each<{ fields: Partial<RemoteSite>; problems: string[] }>([
    { fields: {}, problems: [] },
    { fields: { host: '', port: 0 }, problems: ['host', 'port'] },
    {
      fields: { name: '', host: 'a b', port: 70000, protocol: 'ftp', auth: 'agent' },
      problems: ['name', 'host', 'port', 'ftpAuth'],
    },
    { fields: { port: 0, auth: 'keyFile', keyPath: null }, problems: ['port', 'keyPath'] },
  ])('all of them at once: $fields gives $problems', ({ fields, problems }) => {
    expect(siteProblems(site(fields))).toEqual(problems);
  });
});

describe('editing a site', () => {
  it.each<{ from: Partial<RemoteSite>; to: RemoteSite['protocol']; port: number; auth: string }>([
    { from: { port: 22 }, to: 'ftpsImplicit', port: 990, auth: 'password' },
    { from: { port: 2222, auth: 'agent' }, to: 'ftpsImplicit', port: 2222, auth: 'password' },
    { from: { port: 22, auth: 'keyFile' }, to: 'ftp', port: 21, auth: 'password' },
    { from: { protocol: 'ftp', port: 21 }, to: 'ftpsExplicit', port: 21, auth: 'password' },
    { from: { protocol: 'ftpsImplicit', port: 990 }, to: 'sftp', port: 22, auth: 'password' },
    { from: { port: 0 }, to: 'ftp', port: 0, auth: 'password' },
  ])('$from.port on $to gives port $port', ({ from, to, port, auth }) => {
    const changed = withProtocol(site(from), to);
    expect([changed.protocol, changed.port, changed.auth]).toEqual([to, port, auth]);
  });

  it.each([
    ['2222', '2222', 2222],
    ['22a2b', '222', 222],
    ['', '', 0],
    ['port', '', 0],
    ['99999', '99999', 99999],
  ])('the port field %j keeps %j and stores %d', (typed, text, port) => {
    expect(portFromField(typed)).toEqual({ text, port });
  });

  it('names new sites and copies with the smallest free number', () => {
    const sites: RemoteSite[] = [];
    for (let i = 0; i < 3; i++) sites.push(addedSite(sites, 'New site'));
    expect(sites.map((s) => s.name)).toEqual(['New site', 'New site (2)', 'New site (3)']);
    sites.splice(1, 1);
    expect(addedSite(sites, 'New site').name).toBe('New site (2)');

    const original = site({ name: 'Web', savePassword: true });
    const copy = duplicatedSite([original, site({ name: 'Web (2)' })], original);
    expect(copy).toEqual({ ...original, id: copy.id, name: 'Web (3)' });
    expect(copy.id).not.toBe(original.id);
  });

  it('forgets the secrets of deleted sites that were saved, then of unticked ones', () => {
    const kept = site({ id: 'kept', savePassword: true });
    const unticked = site({ id: 'unticked', savePassword: true });
    const gone = site({ id: 'gone' });
    const after = [kept, { ...unticked, savePassword: false }, site({ id: 'new', savePassword: false })];
    expect(secretsToForget([kept, unticked, gone], after, ['fresh', 'gone'])).toEqual(['gone', 'unticked']);
  });

  it('offers no UTF-16 and no numbered code page for FTP file names', () => {
    const ids = ['utf-8', 'utf-16le', 'utf-16be', 'cp437', 'cp866', 'windows-1252', 'koi8-r', 'cpx'].map((id) => ({
      id,
    }));
    expect(nameEncodings(ids).map((e) => e.id)).toEqual(['utf-8', 'windows-1252', 'koi8-r', 'cpx']);
  });
});
