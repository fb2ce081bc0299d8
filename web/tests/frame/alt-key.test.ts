// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
import { registerView } from '../../src/features/viewtoggles/register';
import { registerFrameContextKeys } from '../../src/features/window/context-keys';
import { frameServices } from '../../src/frame/frame-services';
import { installAltKey } from '../../src/frame/menubar/alt-key';
import { topMenuMnemonics } from '../../src/frame/menubar/MenuBar';
import { tick } from '../support/dialogs';
import { makeFrameApp } from '../support/frame-app';

let remove: (() => void) | null = null;
afterEach(() => remove?.());

async function setup() {
  const app = await makeFrameApp();
  registerFrameContextKeys(app);
  registerView(app);
  remove = installAltKey(app, { topMnemonics: () => topMenuMnemonics(app), blocked: () => app.dialogs.isOpen });
  return { app, bar: frameServices(app).menuBar };
}

const key = (type: string, init: KeyboardEventInit) => {
  const event = new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init });
  document.body.dispatchEvent(event);
  return event;
};

test('a tap of Alt opens File; Alt then another key does not', async () => {
  const { bar } = await setup();
  key('keydown', { key: 'Alt', altKey: true });
  key('keyup', { key: 'Alt' });
  await tick();
  expect(bar.state.get()).toMatchObject({ open: 'file', keyboard: true, first: false });
  bar.close();
  key('keydown', { key: 'Alt', altKey: true });
  key('keydown', { key: 'ArrowDown', altKey: true });
  key('keyup', { key: 'Alt' });
  await tick();
  expect(bar.state.get().open).toBeNull();
});

test('Alt with a mnemonic opens that menu unless a binding already handled the key', async () => {
  const { bar } = await setup();
  // An editor binding on Alt-w runs first and prevents the default.
  const handled = (event: KeyboardEvent) => {
    if (event.key === 'w') event.preventDefault();
  };
  document.body.addEventListener('keydown', handled);
  key('keydown', { key: 'w', code: 'KeyW', altKey: true });
  await tick();
  expect(bar.state.get().open).toBeNull();
  document.body.removeEventListener('keydown', handled);
  const event = key('keydown', { key: 'w', code: 'KeyW', altKey: true });
  await tick();
  expect(event.defaultPrevented).toBe(true);
  expect(bar.state.get()).toMatchObject({ open: 'window', first: true });
  key('keydown', { key: 'q', code: 'KeyQ', altKey: true });
  await tick();
  expect(bar.state.get().open).toBe('window');
});
