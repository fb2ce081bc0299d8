import { describe, expect, test } from 'vitest';
import { registerStartupOpenRequests } from '../../src/features/window/startup';
import { applyOpenRequest, parentFolder } from '../../src/frame/open-requests';
import { scriptDialogs, until } from '../support/dialogs';
import { makeFrameApp } from '../support/frame-app';

describe('open requests', () => {
  test.each([
    ['/home/user/a.txt', '/home/user'],
    ['/a.txt', '/'],
    ['C:\\a.txt', 'C:\\'],
    ['C:\\dir\\a.txt', 'C:\\dir'],
    ['a.txt', null],
  ])('parent folder of %s is %s', (path, parent) => {
    expect(parentFolder(path)).toBe(parent);
  });

  test('start-up finishes while the question for a missing file waits; the next file opens after the answer', async () => {
    const app = await makeFrameApp({ files: { '/home/user/exists.txt': 'hello', '/home/user/keep': '' } });
    const dialogs = scriptDialogs(app.dialogs);
    app.info.pendingOpens = [{ path: '/home/user/missing.txt' }, { path: '/home/user/exists.txt' }];
    registerStartupOpenRequests(app);
    await app.start();
    expect(app.docs.all().map((d) => d.path)).toEqual([null]);
    await until(() => dialogs.asked.length === 1);
    expect(dialogs.asked[0]).toMatchObject({
      title: 'Create new file?',
      message: '"/home/user/missing.txt" does not exist. Create it?',
    });
    dialogs.answer('no');
    await until(() => app.docs.log.includes('open /home/user/exists.txt'));
    expect(await app.backend.stat('/home/user/missing.txt')).toBeNull();
  });

  test('Yes creates the file and opens it; a failed creation is reported and skipped', async () => {
    const app = await makeFrameApp({ files: { '/w/keep': '' } });
    const dialogs = scriptDialogs(app.dialogs);
    const done = applyOpenRequest(app, { path: '/w/new.txt' });
    await until(() => dialogs.asked.length === 1);
    dialogs.answer('yes');
    await done;
    expect(app.docs.log).toContain('open /w/new.txt');

    const failing = Object.assign(app.backend, {
      createFile: async () => {
        throw Object.assign(new Error('permission denied'), { code: 'permissionDenied' });
      },
    });
    const again = applyOpenRequest(Object.assign(app, { backend: failing }), { path: '/w/other.txt' });
    await until(() => dialogs.asked.length === 2);
    dialogs.answer('yes');
    await again;
    expect(app.docs.log).toContain('error /w/other.txt permission denied');
    expect(app.docs.log).not.toContain('open /w/other.txt');
  });

  test('no question for files in a missing folder, for monitored requests, or for open documents', async () => {
    const app = await makeFrameApp({ files: { '/w/a.txt': 'a' } });
    const dialogs = scriptDialogs(app.dialogs);
    await applyOpenRequest(app, { path: '/nowhere/x.txt' });
    await applyOpenRequest(app, { path: '/w/y.txt', monitor: true });
    expect(dialogs.asked).toHaveLength(0);
    expect(app.docs.log).toEqual(['failed /nowhere/x.txt', 'failed /w/y.txt']);
  });

  test('stdin text becomes a "stdin" document; a comparison with one unreadable side runs no compare', async () => {
    const app = await makeFrameApp({ files: { '/w/a.txt': 'a' } });
    scriptDialogs(app.dialogs);
    const compared: string[] = [];
    app.commands.register({ id: 'compare.compare', title: 'Compare', run: () => compared.push('run') });
    await applyOpenRequest(app, { path: '', inlineText: 'from stdin', line: 1 });
    const stdin = app.docs.active()!;
    expect(app.docs.title(stdin)).toBe('stdin');
    expect(stdin.state.doc.toString()).toBe('from stdin');
    await applyOpenRequest(app, { path: '/w/a.txt', diffWith: '/w/gone.txt' });
    expect(app.docs.log).toContain('open /w/a.txt');
    expect(compared).toEqual([]);
  });
});
