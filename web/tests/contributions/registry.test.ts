// @vitest-environment jsdom
// Declared features: stand-in commands, menus and defaults at once; the code on first use.
import { createLucideIcon } from 'lucide-react';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { toDisposable } from '../../src/base/events';
import type { App, Registration } from '../../src/services/app';
import { contributionRegistry } from '../../src/services/contributions/registry';
import {
  defineExtension,
  extensionRegistry,
  extensionRows,
  extensionsStarted,
} from '../../src/services/extensions/registry';
import type { DeclaredIcon, FeatureDeclaration } from '../../src/services/contributions/declaration';
import { makeMemoryApp } from '../support/frame-app';
import { mapStore } from '../support/memory-store';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { App as AppClass } from '../../src/services/app';
import { EVENT_QUEUE_LIMIT } from '../../src/services/contributions/events';
import { menuLabels } from '../support/app-views';

const declaration: FeatureDeclaration = {
  name: 'sample',
  activationEvents: ['onCommand:sample.add'],
  contributes: {
    commands: [
      { id: 'sample.add', title: 'Add One', keys: [{ key: 'Ctrl-Alt-9' }] },
      { id: 'sample.flag', title: 'Flag', checked: { setting: 'sample.flag' } },
      { id: 'sample.mode', title: 'Mode', checked: { setting: 'sample.mode', arg: 'mode' } },
      { id: 'sample.hidden', title: 'Hidden', when: 'sampleReady' },
    ],
    menus: { tools: [{ command: 'sample.add', group: '1_sample', order: 1 }] },
    settings: { 'sample.flag': true, 'sample.mode': 'b', 'sample.list': ['x'] },
    contextKeys: { sampleReady: false },
  },
};

/** The feature's real registration, counting its runs and registering what it declared. */
function sampleFeature(log: string[]): Registration {
  return (app: App) => {
    log.push('registered');
    app.settings.registerDefaults({ 'sample.flag': true, 'sample.mode': 'b', 'sample.list': ['x'] });
    app.commands.registerAll([
      {
        id: 'sample.add',
        title: 'Add One',
        keys: [{ key: 'Ctrl-Alt-9' }],
        run: (args) => log.push(`add ${String(args)}`),
      },
      {
        id: 'sample.flag',
        title: 'Flag',
        run: () => undefined,
        checked: () => app.settings.get('sample.flag') === true,
      },
      { id: 'sample.mode', title: 'Mode', run: () => undefined },
      { id: 'sample.hidden', title: 'Hidden', when: 'sampleReady', run: () => log.push('hidden') },
    ]);
    app.menus.add('tools', { command: 'sample.add', group: '1_sample', order: 1 });
  };
}

/** A load the test finishes by hand. */
function heldLoad(register: Registration) {
  let finish: (ok: boolean) => void = () => undefined;
  const load = vi.fn(
    () =>
      new Promise<Registration>((resolve, reject) => {
        finish = (ok) => (ok ? resolve(register) : reject(new Error('chunk missing')));
      }),
  );
  return { load, finish: (ok: boolean) => finish(ok) };
}

afterEach(() => vi.restoreAllMocks());

describe('a declared feature', () => {
  it('offers its commands, keys, menu items, defaults and context keys before its code loads', async () => {
    const app = await makeMemoryApp();
    const load = vi.fn(async () => sampleFeature([]));
    contributionRegistry(app).declare(declaration, load);

    expect(load).not.toHaveBeenCalled();
    expect(app.commands.isDeclared('sample.add')).toBe(true);
    expect(app.keybindings.all().some((b) => b.command === 'sample.add')).toBe(true);
    expect(menuLabels(app, 'tools')).toContain('Add One');
    expect(app.settings.get('sample.mode')).toBe('b');
    expect(app.context.get('sampleReady')).toBe(false);
    expect(app.commands.isEnabled('sample.hidden')).toBe(false);
    expect(app.commands.isChecked('sample.flag')).toBe(true);
    expect(app.commands.isChecked('sample.mode', { mode: 'b' })).toBe(true);
    expect(app.commands.isChecked('sample.mode', { mode: 'a' })).toBe(false);
  });

  it.each([
    ['a context key that is true', { context: 'sampleOn' }, undefined, true],
    ['a context key that is false', { context: 'sampleOff' }, undefined, false],
    ['a context key equal to its value', { context: 'sampleLang', value: 'csv' }, undefined, true],
    ['a context key not equal to its value', { context: 'sampleLang', value: 'json' }, undefined, false],
    [
      'a computed context key equal to the argument',
      { context: 'sampleEncoding', arg: 'encoding' },
      { encoding: 'utf-8' },
      true,
    ],
    [
      'a computed context key not equal to the argument',
      { context: 'sampleEncoding', arg: 'encoding' },
      { encoding: 'cp437' },
      false,
    ],
    ['a computed context key and no argument', { context: 'sampleEncoding', arg: 'encoding' }, undefined, false],
    ['both a setting and a context key', { setting: 'sample.flag', context: 'sampleOn' }, undefined, false],
    ['neither a setting nor a context key', { value: true }, undefined, false],
  ] as const)('checks its stand-in by %s before its code loads', async (_case, rule, args, expected) => {
    const app = await makeMemoryApp();
    let encoding = 'cp437';
    app.context.set('sampleOn', true);
    app.context.set('sampleOff', false);
    app.context.set('sampleLang', 'csv');
    app.context.set('sampleEncoding', () => encoding);
    const load = vi.fn(async () => sampleFeature([]));
    contributionRegistry(app).declare(
      {
        name: 'ruled',
        activationEvents: [],
        contributes: {
          settings: { 'sample.flag': true },
          commands: [{ id: 'ruled.pick', title: 'Pick', checked: rule }],
        },
      },
      load,
    );
    // A computed key is read at each ask: the active document's state as it is now.
    encoding = 'utf-8';
    expect(app.commands.isChecked('ruled.pick', args)).toBe(expected);
    expect(load).not.toHaveBeenCalled();
  });

  it('loads on the first run, then runs every call made while loading, in order, once', async () => {
    const app = await makeMemoryApp();
    const log: string[] = [];
    const held = heldLoad(sampleFeature(log));
    contributionRegistry(app).declare(declaration, held.load);
    const order = app.commands.all().map((c) => c.id);

    expect(app.commands.executeSync('sample.add', 1)).toBe(true);
    const second = app.commands.execute('sample.add', 2);
    expect(app.commands.executeSync('sample.add', 3)).toBe(true);
    expect(log).toEqual([]);
    held.finish(true);
    await second;
    await vi.waitFor(() => expect(log).toEqual(['registered', 'add 1', 'add 2', 'add 3']));

    expect(held.load).toHaveBeenCalledTimes(1);
    expect(app.commands.isDeclared('sample.add')).toBe(false);
    expect(app.commands.all().map((c) => c.id)).toEqual(order);
    // The feature's own menu item took the stand-in's place: one entry, not two.
    expect(menuLabels(app, 'tools').filter((label) => label === 'Add One')).toHaveLength(1);
    await app.commands.execute('sample.add', 4);
    expect(log.at(-1)).toBe('add 4');
  });

  it('runs a key for a stand-in exactly once after the load; a key it does not take falls through', async () => {
    const app = await makeMemoryApp();
    const log: string[] = [];
    const held = heldLoad(sampleFeature(log));
    const keyed: FeatureDeclaration = {
      ...declaration,
      contributes: {
        ...declaration.contributes,
        commands: declaration.contributes.commands!.map((c) =>
          c.id === 'sample.hidden' ? { ...c, keys: [{ key: 'Ctrl-Alt-8' }] } : c,
        ),
      },
    };
    app.commands.register({
      id: 'other.eight',
      title: 'Eight',
      keys: [{ key: 'Ctrl-Alt-8' }],
      run: () => log.push('eight'),
    });
    contributionRegistry(app).declare(keyed, held.load);
    const executed: string[] = [];
    app.commands.onDidExecute((e) => executed.push(e.id));

    // The stand-in's when-clause does not hold: the key goes to the binding below it, nothing loads.
    expect(app.keybindings.runStroke('Ctrl-Alt-8')).toBe(true);
    expect(log).toEqual(['eight']);
    expect(held.load).not.toHaveBeenCalled();

    expect(app.keybindings.runStroke('Ctrl-Alt-9')).toBe(true);
    held.finish(true);
    await vi.waitFor(() => expect(log).toEqual(['eight', 'registered', 'add undefined']));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(log).toEqual(['eight', 'registered', 'add undefined']);
    expect(executed).toEqual(['other.eight', 'sample.add']);
  });

  it.each([
    ['loads', true, ['registered', 'add ""', 'add "xy"']],
    ['fails to load', false, []],
  ])(
    "holds keys typed into an editor while a key's feature %s, then types them after its command",
    async (_, ok, runs) => {
      const app = await makeMemoryApp();
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const log: string[] = [];
      let view: EditorView | null = null;
      // The command notes the text it finds, to show it ran before the keys typed after it.
      const held = heldLoad((a) => {
        log.push('registered');
        a.commands.register({
          id: 'sample.add',
          title: 'Add One',
          keys: [{ key: 'F9' }],
          run: () => void log.push(`add ${JSON.stringify(view!.state.doc.toString())}`),
        });
      });
      const keyed: FeatureDeclaration = {
        ...declaration,
        contributes: {
          ...declaration.contributes,
          commands: declaration.contributes.commands!.map((c) =>
            c.id === 'sample.add' ? { ...c, keys: [{ key: 'F9' }] } : c,
          ),
        },
      };
      contributionRegistry(app).declare(keyed, held.load);
      view = new EditorView({
        state: EditorState.create({ extensions: app.keybindings.editorKeymap() }),
        parent: document.body,
      });
      const press = (init: KeyboardEventInit) =>
        view!.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
      try {
        press({ key: 'F9', code: 'F9', keyCode: 120 });
        press({ key: 'x', code: 'KeyX', keyCode: 88 });
        press({ key: 'Shift', code: 'ShiftLeft', keyCode: 16, shiftKey: true });
        press({ key: 'y', code: 'KeyY', keyCode: 89 });
        press({ key: 'F9', code: 'F9', keyCode: 120 });
        expect(view.state.doc.toString()).toBe('');
        held.finish(ok);
        await vi.waitFor(() => expect(view!.state.doc.toString()).toBe('xy'));
        await new Promise((resolve) => setTimeout(resolve, 0));
        expect(log).toEqual(runs);
        // Nothing is held any more: a key goes straight to the editor's bindings.
        press({ key: 'z', code: 'KeyZ', keyCode: 90 });
        expect(view.state.doc.toString()).toBe('xy');
      } finally {
        view.destroy();
      }
    },
  );

  it('reports a failed load, keeps its stand-ins and loads again on the next run', async () => {
    const app = await makeMemoryApp();
    const errors = vi.spyOn(app.notifications, 'error');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const log: string[] = [];
    const held = heldLoad(sampleFeature(log));
    contributionRegistry(app).declare(declaration, held.load);

    const first = app.commands.execute('sample.add', 1);
    held.finish(false);
    await first;
    expect(errors).toHaveBeenCalledWith('Add One could not be loaded', 'chunk missing');
    expect(app.commands.isDeclared('sample.add')).toBe(true);
    expect(menuLabels(app, 'tools')).toContain('Add One');

    const second = app.commands.execute('sample.add', 2);
    held.finish(true);
    await second;
    expect(log).toEqual(['registered', 'add 2']);
  });

  it('activates on a declared language or view event, and once start-up is done', async () => {
    const app = await makeMemoryApp();
    const registry = contributionRegistry(app);
    const log: string[] = [];
    registry.declare({ ...declaration, activationEvents: ['onLanguage:sample'] }, async () => sampleFeature(log));
    const later: string[] = [];
    registry.declare(
      { name: 'later', activationEvents: ['onStartupFinished'], contributes: {} },
      async () => () => void later.push('registered'),
    );

    await registry.fire('onLanguage:other');
    expect(log).toEqual([]);
    await registry.fire('onLanguage:sample');
    expect(log).toEqual(['registered']);
    expect(registry.isActive('sample')).toBe(true);

    app.idle = (work) => {
      queueMicrotask(() => work(10));
      return () => undefined;
    };
    expect(later).toEqual([]);
    await app.start();
    await vi.waitFor(() => expect(later).toEqual(['registered']));
  });

  it('activates when a document takes the language (once started) or a panel of the view is shown, again after a failure', async () => {
    const app = await makeMemoryApp();
    app.idle = (work) => {
      queueMicrotask(() => work(10));
      return () => undefined;
    };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const registry = contributionRegistry(app);
    const log: string[] = [];
    let fails = true;
    registry.declare({ ...declaration, activationEvents: ['onLanguage:json'] }, async () => {
      if (fails) throw new Error('chunk missing');
      return sampleFeature(log);
    });
    const viewed: string[] = [];
    registry.declare(
      { name: 'viewer', activationEvents: ['onView:sample.panel'], contributes: {} },
      async () => () => void viewed.push('registered'),
    );

    const doc = app.docs.newDocument('main', '{}');
    app.docs.setLanguage(doc, 'markdown');
    app.docs.setLanguage(doc, 'json');
    // A language met before the first screen is up asks for code only once it is.
    await Promise.resolve();
    expect(console.error).not.toHaveBeenCalled();
    await app.start();
    await vi.waitFor(() => expect(console.error).toHaveBeenCalled());
    expect(registry.isActive('sample')).toBe(false);
    fails = false;
    app.docs.setLanguage(doc, 'text');
    app.docs.setLanguage(doc, 'json');
    await vi.waitFor(() => expect(log).toEqual(['registered']));

    expect(viewed).toEqual([]);
    app.panels.open('other.panel');
    app.panels.open('sample.panel');
    await vi.waitFor(() => expect(viewed).toEqual(['registered']));
  });

  it('lists a declared extension at once and loads its feature once it is on and start-up is done', async () => {
    const app = await makeMemoryApp();
    app.idle = (work) => {
      queueMicrotask(() => work(10));
      return () => undefined;
    };
    const extensions = extensionRegistry(app);
    const log: string[] = [];
    const extension = { id: 'vl.sample', name: 'Sample', description: 'Adds one' };
    const feature =
      (tag: string, id: string): Registration =>
      (target) =>
        void defineExtension(target, {
          ...extension,
          id,
          activate: (a) => {
            log.push(`${tag} on`);
            return a.commands.register({ id: `${tag}.run`, title: 'Run', run: () => undefined });
          },
        });
    const load = vi.fn(async () => feature('on', 'vl.sample'));
    const off = vi.fn(async () => feature('off', 'vl.off'));
    extensions.setEnabled('vl.off', false);
    contributionRegistry(app).declare(
      { name: 'on', activationEvents: [], contributes: { extensions: [extension] } },
      load,
    );
    contributionRegistry(app).declare(
      { name: 'off', activationEvents: [], contributes: { extensions: [{ ...extension, id: 'vl.off' }] } },
      off,
    );
    await extensionsStarted(app);
    expect(extensionRows(app).map((row) => [row.id, row.name, row.status])).toEqual([
      ['vl.sample', 'Sample', 'on'],
      ['vl.off', 'Sample', 'off'],
    ]);
    expect(load).not.toHaveBeenCalled();

    await app.start();
    await vi.waitFor(() => expect(log).toEqual(['on on']));
    expect(app.commands.get('on.run')).toBeDefined();
    expect(extensions.list().map((e) => [e.def.id, e.active])).toEqual([
      ['vl.sample', true],
      ['vl.off', false],
    ]);
    expect(off).not.toHaveBeenCalled();

    // Switched on later, the feature loads then, and its own definition takes the declared one's place.
    extensions.setEnabled('vl.off', true);
    await vi.waitFor(() => expect(log).toEqual(['on on', 'off on']));
    await extensionsStarted(app);
    expect(extensions.list()).toHaveLength(2);
    extensions.setEnabled('vl.sample', false);
    await extensionsStarted(app);
    expect(app.commands.get('on.run')).toBeUndefined();
  });

  it("stands in with an extension's commands and menu items while it is on, and runs the feature's own", async () => {
    const app = await makeMemoryApp();
    const log: string[] = [];
    const load = vi.fn(
      async (): Promise<Registration> => (target) =>
        void defineExtension(target, {
          id: 'vl.sample',
          name: 'Sample',
          description: 'Adds one',
          activate: (a) => {
            log.push('on');
            const command = a.commands.register({
              id: 'sample.go',
              title: 'Go',
              run: (args) => log.push(`go ${String(args)}`),
            });
            const item = a.menus.add('tools', { command: 'sample.go', group: '1_sample' });
            return toDisposable(() => [command, item].forEach((added) => added.dispose()));
          },
        }),
    );
    const extensions = extensionRegistry(app);
    contributionRegistry(app).declare(
      {
        name: 'sample',
        activationEvents: [],
        contributes: {
          extensions: [
            {
              id: 'vl.sample',
              name: 'Sample',
              description: 'Adds one',
              commands: [{ id: 'sample.go', title: 'Go', keys: [{ key: 'Ctrl-Alt-8' }] }],
              menus: { tools: [{ command: 'sample.go', group: '1_sample' }] },
            },
          ],
        },
      },
      load,
    );
    await extensionsStarted(app);
    expect(app.commands.isDeclared('sample.go')).toBe(true);
    expect(menuLabels(app, 'tools')).toContain('Go');

    // Off, nothing of it is offered; on again, its stand-ins are back.
    extensions.setEnabled('vl.sample', false);
    await extensionsStarted(app);
    expect(app.commands.get('sample.go')).toBeUndefined();
    expect(menuLabels(app, 'tools')).not.toContain('Go');
    extensions.setEnabled('vl.sample', true);
    await extensionsStarted(app);
    expect(app.commands.isDeclared('sample.go')).toBe(true);
    expect(load).not.toHaveBeenCalled();
    app.commands.register({ id: 'later.one', title: 'Later', run: () => undefined });

    // Run before start-up is done, the stand-in loads the feature and runs its own command once.
    await app.commands.execute('sample.go', 7);
    expect(log).toEqual(['on', 'go 7']);
    expect(app.commands.isDeclared('sample.go')).toBe(false);
    expect(menuLabels(app, 'tools').filter((label) => label === 'Go')).toHaveLength(1);
    // Its own command took the stand-in's place in the order, ahead of one registered after it.
    const ids = app.commands.all().map((command) => command.id);
    expect(ids.indexOf('sample.go')).toBeLessThan(ids.indexOf('later.one'));
  });

  it('refuses a second declaration of one feature', async () => {
    const app = await makeMemoryApp();
    const registry = contributionRegistry(app);
    registry.declare(declaration, async () => sampleFeature([]));
    expect(() => registry.declare(declaration, async () => sampleFeature([]))).toThrow(
      'feature already declared: sample',
    );
  });
});

describe('a declared toolbar button', () => {
  const play: DeclaredIcon = { name: 'play', node: [['polygon', { points: '6 3 20 12 6 21 6 3', key: 'p' }]] };
  const buttons: FeatureDeclaration = {
    name: 'buttons',
    activationEvents: [],
    contributes: {
      commands: [
        { id: 'buttons.play', title: 'Play', when: 'canPlay' },
        { id: 'buttons.gone', title: 'Gone' },
      ],
      toolbar: [
        { group: '5_b', order: 1, command: 'buttons.play', icon: { ...play, props: { size: 16, className: 'x' } } },
        { group: '5_b', order: 2, command: 'buttons.gone' },
      ],
      contextKeys: { canPlay: false },
    },
  };
  const PlayIcon = createLucideIcon(play);
  const buttonsFeature: Registration = (app) => {
    app.context.set('canPlay', true);
    app.commands.registerAll([
      { id: 'buttons.play', title: 'Play', when: 'canPlay', run: () => undefined },
      { id: 'buttons.gone', title: 'Gone', run: () => undefined },
    ]);
    app.toolbar.add({
      group: '5_b',
      order: 1,
      command: 'buttons.play',
      icon: createElement(PlayIcon, { size: 16, className: 'x' }),
    });
  };
  const shown = (app: App) =>
    app.toolbar.items.get().map((item) => ({
      command: item.command,
      enabled: app.commands.isEnabled(item.command),
      icon: item.icon === undefined ? null : renderToStaticMarkup(item.icon),
    }));

  it("shows in its place with its command's state and icon, and gives way to the feature's own", async () => {
    const app = await makeMemoryApp();
    const before = { group: '5_b', order: 1, command: 'other.first' };
    const after = { group: '5_b', order: 1, command: 'other.last' };
    app.toolbar.add(before);
    contributionRegistry(app).declare(buttons, async () => buttonsFeature);
    app.toolbar.add(after);
    const icon = renderToStaticMarkup(createElement(PlayIcon, { size: 16, className: 'x' }));

    expect(shown(app)).toEqual([
      { command: 'other.first', enabled: false, icon: null },
      { command: 'buttons.play', enabled: false, icon },
      { command: 'other.last', enabled: false, icon: null },
      { command: 'buttons.gone', enabled: true, icon: null },
    ]);

    await app.commands.execute('buttons.gone');

    // Ties keep their order; the button the feature no longer adds goes.
    expect(shown(app)).toEqual([
      { command: 'other.first', enabled: false, icon: null },
      { command: 'buttons.play', enabled: true, icon },
      { command: 'other.last', enabled: false, icon: null },
    ]);
  });
});

describe('what a declared feature meets before its code', () => {
  const watcher: FeatureDeclaration = {
    name: 'watcher',
    activationEvents: ['onStartupFinished'],
    contributes: { events: ['documentOpened', 'documentSaved', 'configurationChanged'] },
  };

  /** A registration that writes down what it hears, as its code would. */
  const listening =
    (heard: string[]): Registration =>
    (app) => {
      const events = contributionRegistry(app).events('watcher');
      events.on('documentOpened', (doc) => heard.push(`opened ${doc.path}`));
      events.on('documentSaved', ({ doc, saved }) => heard.push(`saved ${doc.path}: ${saved.toString()}`));
      events.on('configurationChanged', ({ keys }) => heard.push(`settings ${keys.join()}`));
    };

  it('hears what happened before its code arrived, in order, as it was, and the rest as it comes', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    backend.writeFiles({ '/w/a.txt': 'one' });
    const app = new AppClass(backend, await backend.bootstrap());
    await app.loadConfig();
    const heard: string[] = [];
    const { load, finish } = heldLoad(listening(heard));
    contributionRegistry(app).declare(watcher, load);

    const doc = (await app.docs.open('/w/a.txt'))!;
    doc.dispatch({ changes: { from: 3, insert: ' two' } });
    await app.docs.save(doc);
    app.settings.set('watcher.flag', true);
    doc.dispatch({ changes: { from: 7, insert: ' three' } });
    await app.docs.save(doc);
    const activation = contributionRegistry(app).activate('watcher');
    finish(true);
    await activation;
    // The first save is heard with what it wrote, not with the text of the second.
    expect(heard).toEqual([
      'opened /w/a.txt',
      'saved /w/a.txt: one two',
      'settings watcher.flag',
      'saved /w/a.txt: one two three',
    ]);
    app.settings.set('watcher.flag', false);
    expect(heard.at(-1)).toBe('settings watcher.flag');
    expect(heard).toHaveLength(5);
  });

  it('drops what it kept when its code fails to load, says so once, and hears what comes after a later load', async () => {
    const app = await makeMemoryApp();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const heard: string[] = [];
    let fail = true;
    contributionRegistry(app).declare(watcher, async () => {
      if (fail) throw new Error('chunk missing');
      return listening(heard);
    });
    app.settings.set('watcher.a', 1);
    await expect(contributionRegistry(app).activate('watcher')).rejects.toThrow('chunk missing');
    app.settings.set('watcher.b', 1);
    await expect(contributionRegistry(app).activate('watcher')).rejects.toThrow('chunk missing');
    expect(warn.mock.calls.filter(([line]) => String(line).includes('watcher'))).toEqual([
      ['[vantorel] feature watcher failed to load; 1 events kept for it were dropped'],
    ]);
    fail = false;
    await contributionRegistry(app).activate('watcher');
    app.settings.set('watcher.c', 1);
    expect(heard).toEqual(['settings watcher.c']);
  });

  it('keeps no closed document that was not saved, and nothing for code that is not on its way', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    backend.writeFiles({ '/w/a.txt': 'one', '/w/b.txt': 'two', '/w/c.txt': 'three' });
    const app = new AppClass(backend, await backend.bootstrap());
    await app.loadConfig();
    const heard: string[] = [];
    const { load, finish } = heldLoad(listening(heard));
    contributionRegistry(app).declare(watcher, load);
    // A feature that loads only when its view opens: nothing is kept for it before then.
    const onView: FeatureDeclaration = {
      name: 'viewer',
      activationEvents: ['onView:viewerPanel'],
      contributes: { events: ['documentOpened'] },
    };
    const viewerHeard: string[] = [];
    contributionRegistry(app).declare(onView, async () => (app) => {
      contributionRegistry(app)
        .events('viewer')
        .on('documentOpened', (doc) => viewerHeard.push(doc.path ?? ''));
    });

    const a = (await app.docs.open('/w/a.txt'))!;
    const b = (await app.docs.open('/w/b.txt'))!;
    b.dispatch({ changes: { from: 3, insert: '!' } });
    await app.docs.save(b);
    await app.docs.close(a, true);
    await app.docs.close(b, true);
    await app.docs.open('/w/c.txt');
    const activation = contributionRegistry(app).activate('watcher');
    finish(true);
    await activation;
    // a closed unsaved is forgotten whole; b's save is history and comes with its opening.
    expect(heard).toEqual(['opened /w/b.txt', 'saved /w/b.txt: two!', 'opened /w/c.txt']);
    await contributionRegistry(app).activate('viewer');
    expect(viewerHeard).toEqual([]);
    await app.docs.open('/w/a.txt');
    expect(viewerHeard).toEqual(['/w/a.txt']);
  });

  it('keeps a bounded number of events and says once that it stopped', async () => {
    const app = await makeMemoryApp();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const heard: string[] = [];
    const { load, finish } = heldLoad(listening(heard));
    contributionRegistry(app).declare(watcher, load);
    for (let n = 0; n < EVENT_QUEUE_LIMIT + 10; n++) app.settings.set('watcher.n', n);
    const activation = contributionRegistry(app).activate('watcher');
    finish(true);
    await activation;
    expect(heard).toHaveLength(EVENT_QUEUE_LIMIT);
    expect(warn).toHaveBeenCalledOnce();
  });

  it('refuses a listener for an event it did not declare, and keeps nothing while its extension is off', async () => {
    const app = await makeMemoryApp();
    const switchable: FeatureDeclaration = {
      name: 'switchable',
      activationEvents: [],
      contributes: {
        events: ['configurationChanged'],
        extensions: [{ id: 'vl.switchable', name: 'Switchable', description: 'Switches' }],
      },
    };
    app.settings.set('extensions.disabled', ['vl.switchable']);
    const heard: string[] = [];
    contributionRegistry(app).declare(switchable, async () => (target: App) => {
      const events = contributionRegistry(target).events('switchable');
      expect(() => events.on('documentSaved', () => undefined)).toThrow(
        'feature switchable listens to documentSaved without declaring it',
      );
      events.on('configurationChanged', ({ keys }) => heard.push(keys.join()));
    });
    app.settings.set('switchable.a', 1);
    await contributionRegistry(app).activate('switchable');
    expect(heard).toEqual([]);
  });

  it('opens a context menu it adds items to once its code is in, holding the keys meanwhile', async () => {
    const app = await makeMemoryApp();
    const holds = vi.spyOn(app.keybindings, 'holdKeys');
    const declared: FeatureDeclaration = {
      name: 'menus',
      activationEvents: [],
      contributes: { computedMenus: ['editor/context/more'] },
    };
    const { load, finish } = heldLoad(() => undefined);
    contributionRegistry(app).declare(declared, load);

    // A menu it adds nothing to opens at once.
    app.contextMenu.show('tabs/context', 1, 2);
    expect(app.contextMenu.current.get()?.menuId).toBe('tabs/context');
    app.contextMenu.close();

    app.contextMenu.show('editor/context', 3, 4);
    expect(app.contextMenu.current.get()).toBeNull();
    expect(holds).toHaveBeenCalledOnce();
    expect(load).toHaveBeenCalledOnce();
    finish(true);
    await vi.waitFor(() => expect(app.contextMenu.current.get()).toEqual({ menuId: 'editor/context', x: 3, y: 4 }));
    // Once the code is in, nothing waits.
    app.contextMenu.show('editor/context', 5, 6);
    expect(app.contextMenu.current.get()?.x).toBe(5);
  });

  it('opens the menu without the items when the code fails, and not at all when closed meanwhile', async () => {
    const app = await makeMemoryApp();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const declared: FeatureDeclaration = {
      name: 'menus',
      activationEvents: [],
      contributes: { computedMenus: ['editor/context'] },
    };
    const first = heldLoad(() => undefined);
    let current = first;
    contributionRegistry(app).declare(declared, () => current.load());
    app.contextMenu.show('editor/context', 1, 1);
    first.finish(false);
    await vi.waitFor(() => expect(app.contextMenu.current.get()?.menuId).toBe('editor/context'));

    const second = heldLoad(() => undefined);
    current = second;
    app.contextMenu.show('editor/context', 2, 2);
    app.contextMenu.close();
    second.finish(true);
    await contributionRegistry(app).activate('menus');
    await Promise.resolve();
    expect(app.contextMenu.current.get()).toBeNull();
  });
});
