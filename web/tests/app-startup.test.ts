// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { App } from '../src/services/app';
import { registerDiagnostics } from '../src/features/diagnostics/register';
import { makeMemoryApp } from './support/frame-app';
import { openInView } from './support/app-views';

/** Replaces the app's wait for an idle page with one the test ends by hand. */
function holdIdle(app: App): { idle: () => void; waiting: () => boolean } {
  let pending: ((budgetMs: number) => void) | null = null;
  app.idle = (work) => {
    pending = work;
    return () => (pending = null);
  };
  return {
    idle: () => {
      const work = pending;
      pending = null;
      work?.(10);
    },
    waiting: () => pending !== null,
  };
}

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('work after start-up', () => {
  it('holds work asked for while starting until the tasks are done and the page is idle', async () => {
    const app = await makeMemoryApp();
    const page = holdIdle(app);
    const steps: string[] = [];
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    app.onStartup(1, () => {
      app.afterStartup(() => steps.push('held 1'));
      app.afterStartup(() => {
        throw new Error('held work failed');
      });
      app.afterStartup(() => Promise.reject(new Error('held promise failed')));
      app.afterStartup(() => steps.push('held 2'));
      steps.push('task 1');
    });
    app.onStartup(2, async () => {
      await Promise.resolve();
      steps.push('task 2');
    });
    await app.start();
    expect(steps).toEqual(['task 1', 'task 2']);
    expect(page.waiting()).toBe(true);
    page.idle();
    // A failing piece of work is reported and the rest still runs.
    expect(steps).toEqual(['task 1', 'task 2', 'held 1', 'held 2']);
    await vi.waitFor(() => expect(errors).toHaveBeenCalledTimes(2));
    // Once started, nothing waits.
    app.afterStartup(() => steps.push('now'));
    expect(steps.at(-1)).toBe('now');
  });

  it('answers, for work asked for once started, a promise settled when the deferred work has run', async () => {
    const app = await makeMemoryApp();
    const page = holdIdle(app);
    const steps: string[] = [];
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const settled: string[] = [];
    const slow = app.whenStarted(async () => {
      await Promise.resolve();
      steps.push('restored');
    });
    void slow.then(() => settled.push('restored'));
    void app.whenStarted(() => Promise.reject(new Error('restore failed'))).then(() => settled.push('failed'));
    await app.start();
    await Promise.resolve();
    expect(page.waiting()).toBe(true);
    expect(steps).toEqual([]);
    page.idle();
    await slow;
    expect(steps).toEqual(['restored']);
    await vi.waitFor(() => expect(settled.sort()).toEqual(['failed', 'restored']));
    expect(errors).toHaveBeenCalledWith('[vantorel] deferred start-up work failed', expect.any(Error));
    // Code that arrives once the app has started runs its part at once.
    const late = app.whenStarted(() => steps.push('late'));
    expect(steps).toEqual(['restored', 'late']);
    await late;
  });

  it('runs work at once in an app that is not starting', async () => {
    const app = await makeMemoryApp();
    const ran = vi.fn();
    app.afterStartup(ran);
    expect(ran).toHaveBeenCalledTimes(1);
  });
});

describe('the first document of a start-up', () => {
  it('gets its problems once the page is idle, also when asked for before', async () => {
    const app = await makeMemoryApp();
    const page = holdIdle(app);
    const diagnostics = registerDiagnostics(app);
    let doc = null as ReturnType<typeof openInView>['doc'] | null;
    app.onStartup(90, () => {
      doc = openInView(app, '{"a": 1, "a": 2}').doc;
      app.docs.setLanguage(doc, 'json');
      // Asked for by the Problems panel before the checks have come.
      diagnostics.ensureChecked(doc);
    });
    await app.start();
    // Nothing asked for the checks' code during start-up; even once it is here, the held check
    // waits for the idle page.
    expect(diagnostics.checks.loaded).toBeUndefined();
    await diagnostics.checks();
    expect(diagnostics.get(doc!)).toEqual([]);
    page.idle();
    await vi.waitFor(() => expect(diagnostics.get(doc!).map((d) => d.line)).toEqual([1]), { timeout: 20000 });
  });
});

describe('key bindings and open editors', () => {
  it('runs in an open editor a binding registered after it was built', async () => {
    const app = await makeMemoryApp();
    const ran: string[] = [];
    app.commands.register({
      id: 'test.early',
      title: 'early',
      keys: [{ key: 'F7' }],
      run: () => void ran.push('early'),
    });
    const { view } = openInView(app, 'text');
    app.commands.register({ id: 'test.late', title: 'late', keys: [{ key: 'F8' }], run: () => void ran.push('late') });
    await Promise.resolve();
    for (const [key, keyCode] of [
      ['F7', 118],
      ['F8', 119],
    ] as const) {
      view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key, keyCode, bubbles: true, cancelable: true }));
    }
    expect(ran).toEqual(['early', 'late']);
  });
});
