// @vitest-environment jsdom
// The editor's code loads when it is first opened; a load that fails must not leave the panel
// marked open with nothing shown, nor a rejection nobody handles.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EDITOR_OPEN } from '../../src/features/udl/commands';
import { registerUdl, UDL_EDITOR_OVERLAY } from '../../src/features/udl/register';
import { until } from '../support/dialogs';
import { makeMemoryApp } from '../support/frame-app';

vi.mock('../../src/features/udl/UdlEditor', () => {
  throw new Error('the chunk did not arrive');
});

afterEach(() => vi.restoreAllMocks());

describe('the user-defined language editor, its code missing', () => {
  it('closes the panel and says why, so that opening it again tries again', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const app = await makeMemoryApp();
    const registration = registerUdl(app);
    await app.start();

    expect(await app.commands.execute('udl.define', undefined, 'api')).toBe(true);
    expect(app.context.get(EDITOR_OPEN)).toBe(true);
    await until(() => app.context.get(EDITOR_OPEN) === false);
    expect(app.overlays.isShown(UDL_EDITOR_OVERLAY)).toBe(false);
    expect(logged).toHaveBeenCalledWith(
      '[vantorel] the user-defined language editor failed to load',
      expect.any(Error),
    );

    expect(await app.commands.execute('udl.define', undefined, 'api')).toBe(true);
    await until(() => logged.mock.calls.length === 2);
    expect(app.context.get(EDITOR_OPEN)).toBe(false);
    registration.dispose();
  });
});
