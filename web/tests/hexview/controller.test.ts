import { describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { BackendError } from '../../src/backend/errors';
import type { HexSlice } from '../../src/backend/types';
import { HexController } from '../../src/features/hexview/controller';
import english from '../../src/features/hexview/locales/en.json';
import { makeMemoryApp } from '../support/frame-app';

async function setup() {
  const app = await makeMemoryApp();
  const backend = app.backend as MemoryBackend;
  backend.writeFiles({ '/w/a.bin': new Uint8Array(10_000).map((_, i) => i & 0xff), '/w/b.txt': 'bee' });
  app.i18n.addBundle('hexview', { en: english });
  await app.docs.open('/w/a.bin');
  const controller = new HexController(app);
  const detach = controller.attach();
  await until(() => controller.state.get().page !== null);
  return { app, backend, controller, detach };
}

async function until(check: () => boolean): Promise<void> {
  const deadline = Date.now() + 10_000;
  while (!check()) {
    if (Date.now() > deadline) throw new Error('condition not met in time');
    await new Promise((ok) => setTimeout(ok, 5));
  }
}

/** Holds every slice read until the test lets it through, in any order. */
function gateSlices(backend: MemoryBackend) {
  const real = backend.hexReadSlice.bind(backend);
  const pending: Array<{ offset: number; release: (fail?: string) => void }> = [];
  backend.hexReadSlice = (path, offset, length) =>
    new Promise<HexSlice>((resolve, reject) => {
      pending.push({
        offset,
        release: (fail) =>
          fail ? reject(new BackendError('io', fail)) : real(path, offset, length).then(resolve, reject),
      });
    });
  return pending;
}

describe('hex view controller', () => {
  it('drops a page that arrives after a newer request', async () => {
    const { backend, controller, detach } = await setup();
    const pending = gateSlices(backend);
    void controller.nextPage();
    void controller.nextPage();
    expect(pending.map((p) => p.offset)).toEqual([4096, 8192]);
    pending[1]!.release();
    await until(() => controller.state.get().page?.offset === 8192);
    pending[0]!.release();
    await new Promise((ok) => setTimeout(ok, 20));
    expect(controller.state.get().page?.offset).toBe(8192);
    expect(controller.state.get().page?.bytes.length).toBe(10_000 - 8192);
    detach();
  });

  it('shows a failed read until the next good one and drops answers for another document', async () => {
    const { app, backend, controller, detach } = await setup();
    const pending = gateSlices(backend);
    void controller.nextPage();
    pending[0]!.release('disk went away');
    await until(() => controller.state.get().error === 'disk went away');
    void controller.previousPage();
    pending[1]!.release();
    await until(() => controller.state.get().error === null && controller.state.get().page?.offset === 0);

    // A read still running when the active document changes does not reach the new one.
    void controller.nextPage();
    await app.docs.open('/w/b.txt');
    await until(() => pending.length === 4);
    pending[3]!.release();
    await until(() => controller.state.get().page?.totalSize === 3);
    pending[2]!.release();
    await new Promise((ok) => setTimeout(ok, 20));
    expect(controller.state.get()).toMatchObject({ pageOffset: 0, page: { totalSize: 3, offset: 0 } });
    detach();
  });

  it('clamps go-to-offset to the last byte and reports bad input', async () => {
    const { controller, detach } = await setup();
    controller.setOffsetText('99999');
    await controller.goToOffset();
    expect(controller.state.get()).toMatchObject({ selected: 9999, pageOffset: 8192, offsetText: '0x270F' });
    controller.setOffsetText('0x');
    await controller.goToOffset();
    expect(controller.state.get().status).toBe('Enter a valid decimal or hex offset (e.g. 0x100).');
    controller.setSearch({ searchMode: 'hex', searchText: 'abc' });
    await controller.search();
    expect(controller.state.get().status).toBe('Enter a valid byte pattern (even hex digits or text).');
    detach();
  });
});
