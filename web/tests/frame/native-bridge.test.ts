import { expect, test, vi } from 'vitest';
import type { MenuModel, MenuModelEntry } from '../../src/backend/native-menu';
import { registerFileCommands } from '../../src/features/file/register';
import { startHashing, hashFraction } from '../../src/services/files/hashing';
import { installNativeMenu } from '../../src/frame/menubar/native-bridge';
import { makeFrameApp } from '../support/frame-app';
import { tick, until } from '../support/dialogs';

test('the native menu is sent 150 ms after the last change, and its commands run', async () => {
  const app = await makeFrameApp();
  const sent: MenuModel[] = [];
  let chosen: ((id: string) => void) | null = null;
  Object.assign(app.backend, {
    capabilities: () => ({ nativeMenu: true, nativeClipboard: true }),
    setAppMenu: async (model: MenuModel) => {
      sent.push(model);
    },
    onMenuCommand: (callback: (id: string) => void) => {
      chosen = callback;
      return () => undefined;
    },
  });
  registerFileCommands(app);
  const remove = installNativeMenu(app);
  app.menus.invalidate();
  app.context.set('x', 1);
  await tick(60);
  expect(sent).toHaveLength(0);
  await until(() => sent.length === 1);
  await tick(200);
  expect(sent).toHaveLength(1);
  const file = sent[0].items.find((e) => 'label' in e && e.label === 'File') as Extract<
    MenuModelEntry,
    { kind: 'submenu' }
  >;
  expect(file.items[0]).toMatchObject({ kind: 'command', id: '{"command":"file.new"}', label: 'New' });
  chosen!('{"command":"file.new"}');
  await until(() => app.docs.all().length === 1);
  await until(() => sent.length === 2);
  remove();
});

test('hashing runs report progress and cancel through an abort', async () => {
  const app = await makeFrameApp({ files: { '/w/a.txt': 'abc' } });
  const run = startHashing(app.backend, ['/w/a.txt', '/w/missing'], 'sha256');
  const result = await run.result;
  expect(result[0]).toEqual({
    path: '/w/a.txt',
    hash: 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
  });
  expect(result[1]!.error?.code).toBe('notFound');
  const cancelled = startHashing(app.backend, ['/w/a.txt'], 'md5');
  cancelled.cancel();
  await expect(cancelled.result).rejects.toMatchObject({ code: 'cancelled' });
  expect(hashFraction({ index: 1, path: '', done: 50, total: 100 }, 2)).toBe(0.75);
  expect(hashFraction(null, 2)).toBe(0);
  vi.restoreAllMocks();
});
