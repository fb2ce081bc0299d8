// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { App } from '../src/services/app';
import { boot } from '../src/boot';
import { MemoryBackend } from '../src/backend/memory/memory-backend';
import { REGISTRATION_ORDER } from '../src/registration-order';
import { orderedRegistrations } from '../src/registrations';
import { unmountRoots } from './support/settle';

vi.mock('react-dom/client', async (real) => (await import('./support/settle')).keepingRoots(await real()));

afterEach(() => {
  unmountRoots();
  document.body.innerHTML = '';
  delete document.body.dataset.ready;
});

function root(): HTMLElement {
  const el = document.createElement('div');
  el.id = 'root';
  document.body.append(el);
  return el;
}

describe('boot', () => {
  it('runs registrations in order before the start-up tasks and marks the page ready', async () => {
    const steps: string[] = [];
    const backend = new MemoryBackend();
    const app = await boot({
      root: root(),
      backend: async () => backend,
      registrations: [
        async (a: App) => {
          steps.push('first');
          a.onStartup(1, () => steps.push('task'));
        },
        () => void steps.push('second'),
      ],
    });
    expect(steps).toEqual(['first', 'second', 'task']);
    expect(document.body.dataset.ready).toBe('true');
    expect(globalThis.__vl).toBe(app);
  });

  it('shows the fatal page when a registration fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const app = await boot({
      root: root(),
      backend: async () => new MemoryBackend(),
      registrations: [
        () => {
          throw new Error('feature exploded');
        },
      ],
    });
    expect(app).toBeNull();
    const fatal = document.querySelector('pre.vl-fatal');
    expect(fatal?.textContent).toMatch(/^Fennimar\+ failed to start:\nError: feature exploded/);
    expect(document.body.dataset.ready).toBeUndefined();
    vi.restoreAllMocks();
  });

  it('keeps the fixed order of the 69 registrations', () => {
    expect(REGISTRATION_ORDER).toHaveLength(69);
    expect(REGISTRATION_ORDER[45]).toBe('empty');
    const a = () => undefined;
    const b = () => undefined;
    expect(orderedRegistrations({ session: b, contextKeys: a })).toEqual([a, b]);
  });
});
