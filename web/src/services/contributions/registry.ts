// The contributions of features whose code is not loaded yet. Declaring one costs table entries:
// its commands stand in with a run that loads the feature's chunk, activates it (its registration
// replaces each stand-in, menu item and toolbar button in place) and then runs what was asked.
// Calls made while the chunk loads wait for it in order, so keys pressed meanwhile are not lost.
// The events its code listens to are recorded until it arrives (events.ts); a context menu it adds
// items to and a mouse gesture it takes over, met first, wait for its code as a key's command does.
import { toDisposable, type Disposable } from '../../base/events';
import { loadOnce, type LoadOnce } from '../../base/load-once';
import type { App, Registration } from '../app';
import type { CommandSource } from '../commands/commands';
import { evaluateWhen } from '../context/when';
import type { ActivationEvent, Contributions, DeclaredCommand, FeatureDeclaration } from './declaration';
import { withViewTexts } from '../../i18n/view-texts';
import { applyContributions, applyPoint, POINTS, STAND_IN_POINTS, type AppliedContributions } from './points';
import type { ContributionOwner } from './points/point';
import { extensionRegistry, extensionsStarted } from '../extensions/registry';
import { LONGEST_HOLD_MS } from '../keybindings/key-hold';
import { FeatureEventQueue, liveEvents, type FeatureEvents } from './events';
import { gestureStandIn } from './gestures';
import { fileSystemStandIn } from './file-systems';
import { ownSessionPart } from './session-parts';

const FILE_SYSTEM = 'onFileSystem:';
const SESSION_PART = 'onSession:';

interface Entry {
  declaration: FeatureDeclaration;
  code: LoadOnce<Registration>;
  /** What stands in for the feature until it is active: menu items, submenus. */
  standIns: Disposable[];
  /** The providers standing in for its document schemes, until its own have registered. */
  fileSystems: Disposable[];
  activation: Promise<void> | null;
  active: boolean;
  /** The events its code listens to, kept until the code has registered. */
  events: FeatureEventQueue;
}

export interface CodeArrival {
  /** True once the code is in; false when it failed, or did not come within the longest hold. */
  arrived: Promise<boolean>;
  /** Lets the held keys go. */
  release: () => void;
}

/**
 * Waits for code that something met before it arrived needs (a hover, a right-click, a gesture)
 * as a key's command waits for its feature: keys typed into an editor meanwhile are held until
 * `release`, and the wait gives up when the held keys would.
 */
export function waitForCode(app: App, code: Promise<boolean>): CodeArrival {
  const release = app.keybindings.holdKeys();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<boolean>((resolve) => (timer = setTimeout(() => resolve(false), LONGEST_HOLD_MS)));
  const arrived = Promise.race([code.catch(() => false), late]).finally(() => clearTimeout(timer));
  return { arrived, release };
}

export class ContributionRegistry {
  private readonly entries = new Map<string, Entry>();
  /** Features waiting for an activation event other than a command: the event and their names. */
  private readonly waiting = new Map<ActivationEvent, string[]>();
  /** Each declared service's id and the feature that provides it. */
  private readonly providers = new Map<string, string>();
  private watching = false;
  private gated = false;

  constructor(private readonly app: App) {
    // The wait for a declared service loads with the first ask for one that is not there yet.
    app.declaredServices = {
      declares: (id) => this.providers.has(id),
      offers: (id) => {
        const provider = this.providerOf(id);
        return provider !== undefined && this.switchedOn(provider);
      },
      wait: async (key) => (await import('./services')).whenDeclaredService(app, this, key),
    };
  }

  /**
   * Registers what `declaration` contributes and loads `load` (the feature's registration) on
   * its first activation event.
   */
  declare(declaration: FeatureDeclaration, load: () => Promise<Registration>): void {
    const { app } = this;
    const { name, contributes } = declaration;
    if (this.entries.has(name)) throw new Error(`feature already declared: ${name}`);
    for (const id of contributes.services ?? []) {
      const other = this.providers.get(id);
      if (other !== undefined) throw new Error(`the service "${id}" is declared by ${other} and ${name}`);
    }
    // The extension registry is made before the events are followed: its defaults are an event too.
    if (contributes.extensions?.length) extensionRegistry(app);
    // Events are kept only while the code is surely on its way: from the start for a feature that
    // loads once start-up is done, else from when its load begins. One that loads on a view or a
    // command reads what it needs when it comes; a queue waiting for a view that may never open
    // would keep every document it heard of alive.
    const onItsWay = () => loadsOnceStarted(declaration) || entry.activation !== null;
    const events = new FeatureEventQueue(
      app,
      name,
      contributes.events ?? [],
      () => this.switchedOn(declaration) && onItsWay(),
    );
    const entry: Entry = {
      declaration,
      code: loadOnce(load),
      standIns: [],
      fileSystems: [],
      activation: null,
      active: false,
      events,
    };
    this.entries.set(name, entry);
    for (const id of contributes.services ?? []) this.providers.set(id, name);

    const owner = this.owner(name);
    const applyPoints = (points: typeof POINTS) => {
      for (const point of points) {
        if (contributes[point.key] === undefined) continue;
        // Menus and buttons stand in: the feature's own take their places, the rest go as it arrives.
        if (STAND_IN_POINTS.has(point.key))
          this.standInScope(point.key, () => this.applyStandIns(owner, point, contributes, entry));
        else void applyPoint(owner, point, contributes, () => {});
      }
    };
    // Its extensions are declared right after its commands, before the pages and menus that follow.
    const afterCommands = POINTS.findIndex((point) => point.key === 'commands') + 1;
    applyPoints(POINTS.slice(0, afterCommands));
    for (const { commands, menus, submenus, ...extension } of contributes.extensions ?? []) {
      extensionRegistry(app).declare({
        ...extension,
        // Its own definition, registered by the feature, replaces this one and starts in its place;
        // until then its commands and menu items stand in, so keys and menus work from the first frame.
        activate: () => {
          const standIns: Disposable[] = [];
          const extensionOwner = this.owner(name, true);
          const add = (item: Disposable) => standIns.push(item);
          const parts: Contributions = { ...(commands ? { commands } : {}), ...(menus ? { menus } : {}) };
          if (submenus) parts.submenus = submenus;
          for (const point of POINTS) void applyPoint(extensionOwner, point, parts, add);
          void app.whenStarted(() => this.activateReporting(name));
          return toDisposable(() => standIns.forEach((standIn) => standIn.dispose()));
        },
      });
    }
    applyPoints(POINTS.slice(afterCommands));
    if (contributes.gestures?.length) {
      const standIn = app.editor.registerExtension(
        gestureStandIn({
          gestures: contributes.gestures,
          loaded: () => entry.active,
          arrival: () => this.arrival([name]),
        }),
      );
      entry.standIns.push(standIn);
    }
    if (contributes.computedMenus?.length || contributes.extensions?.some((x) => x.computedMenus?.length)) this.gate();
    // A declared panel's first show asks for the code that draws it.
    const viewEvents = (contributes.views ?? []).map((view): ActivationEvent => `onView:${view.id}`);
    // So does the first ask for a service it provides.
    const serviceEvents = (contributes.services ?? []).map((id): ActivationEvent => `onService:${id}`);
    for (const event of new Set([...declaration.activationEvents, ...viewEvents, ...serviceEvents])) {
      if (event === 'onStartup') void this.activateReporting(name);
      else if (event === 'onStartupFinished') void app.whenStarted(() => this.activateReporting(name));
      else if (event.startsWith(SESSION_PART))
        ownSessionPart(app, event.slice(SESSION_PART.length), () => this.activateReporting(name));
      else if (event.startsWith(FILE_SYSTEM))
        entry.fileSystems.push(
          fileSystemStandIn(app, event.slice(FILE_SYSTEM.length), {
            arrive: () => this.activate(name),
            wanted: () => this.switchedOn(declaration),
          }),
        );
      else if (!event.startsWith('onCommand:')) {
        this.waiting.set(event, [...(this.waiting.get(event) ?? []), name]);
        if (!event.startsWith('onService:')) this.watch();
      }
    }
  }

  /**
   * Applies the contributions of an owner that is not a declared feature (a plugin) through the
   * same points: the parts that read no file are in place when this returns, the rest follow.
   */
  applyOwned(owner: ContributionOwner, contributes: Contributions): AppliedContributions {
    return applyContributions(owner, contributes);
  }

  /** What the points need of a declared feature: its commands stand in with a run that loads its code. */
  private owner(name: string, ofExtension = false): ContributionOwner {
    return {
      app: this.app,
      kind: 'feature',
      folder: name,
      scope: '',
      owned: new Set(),
      ownedSettings: new Set(),
      gone: () => false,
      warn: (key, vars) => console.error(`[vantorel] feature ${name}: ${key}`, vars),
      run: (declared) => this.standInRun(name, declared, ofExtension),
      activate: () => this.activate(name),
    };
  }

  /** Runs `work` in the stand-in scope of the registry `key` adds to. */
  private standInScope(key: string, work: () => void): void {
    if (key === 'toolbar') this.app.toolbar.standIn(work);
    else this.app.menus.standIn(work);
  }

  private applyStandIns(
    owner: ContributionOwner,
    point: (typeof POINTS)[number],
    contributes: Contributions,
    entry: Entry,
  ): void {
    void applyPoint(owner, point, contributes, (item) => entry.standIns.push(item));
  }

  /** True unless every switchable extension the feature declares is off: then nothing takes its events. */
  switchedOn(declaration: FeatureDeclaration): boolean {
    const extensions = declaration.contributes.extensions ?? [];
    return extensions.length === 0 || extensions.some((x) => extensionRegistry(this.app).isEnabled(x.id));
  }

  /** The menus `declaration` computes items for while it is on. */
  private computedMenus(declaration: FeatureDeclaration): string[] {
    const { computedMenus = [], extensions = [] } = declaration.contributes;
    const registry = extensionRegistry(this.app);
    return [
      ...computedMenus,
      ...extensions.filter((x) => registry.isEnabled(x.id)).flatMap((x) => x.computedMenus ?? []),
    ];
  }

  /** Context menus wait for the code of the features not loaded yet that compute items for them. */
  private gate(): void {
    if (this.gated) return;
    this.gated = true;
    this.app.contextMenu.addGate((menuId) => {
      const waiting = [...this.entries.values()]
        .filter((entry) => !entry.active)
        .filter((entry) =>
          this.computedMenus(entry.declaration).some((menu) => menu === menuId || menu.startsWith(`${menuId}/`)),
        )
        .map((entry) => entry.declaration.name);
      if (waiting.length === 0) return null;
      const { arrived, release } = this.arrival(waiting);
      return arrived.finally(release);
    });
  }

  /**
   * Loads the features' code for something met before it arrived: keys typed meanwhile are held,
   * and the wait ends after the longest hold as theirs does. Resolves with whether all of it came.
   */
  private arrival(names: string[]): CodeArrival {
    return waitForCode(
      this.app,
      Promise.all(names.map((name) => this.activateReporting(name))).then((done) => done.every(Boolean)),
    );
  }

  /** What the feature's code listens through: its declared events, kept from the start. */
  events(name: string): FeatureEvents {
    return this.entries.get(name)?.events ?? liveEvents(this.app);
  }

  /** Turns documents taking a language and panels being shown into activation events. */
  private watch(): void {
    if (this.watching) return;
    this.watching = true;
    const { docs, panels } = this.app;
    // A document's language asks for code once the first screen is up, never ahead of it.
    // Only the id is kept until then: a closed document must not be held by the wait.
    const language = (doc: { meta: { languageId: string } }) => {
      const event: ActivationEvent = `onLanguage:${doc.meta.languageId}`;
      void this.app.whenStarted(() => this.fire(event));
    };
    docs.onDidOpen(language);
    docs.onDidChangeMeta(language);
    const views = () => {
      for (const ids of Object.values(panels.layout.get().open)) for (const id of ids) void this.fire(`onView:${id}`);
    };
    panels.layout.subscribe(views);
  }

  /** Activates the features waiting for `event` (a language's first match, a view's first show). */
  async fire(event: ActivationEvent): Promise<void> {
    const names = this.waiting.get(event);
    if (!names) return;
    this.waiting.delete(event);
    const failed: string[] = [];
    await Promise.all(names.map(async (name) => void ((await this.activateReporting(name)) || failed.push(name))));
    // A feature that failed to load waits for the next such event.
    if (failed.length > 0) this.waiting.set(event, [...(this.waiting.get(event) ?? []), ...failed]);
  }

  /** The declaration of the feature that provides the service `id`, if a declared one does. */
  providerOf(id: string): FeatureDeclaration | undefined {
    const name = this.providers.get(id);
    return name === undefined ? undefined : this.entries.get(name)?.declaration;
  }

  /** Activates `name`; a failure is logged and answered false. */
  private async activateReporting(name: string): Promise<boolean> {
    try {
      await this.activate(name);
      return true;
    } catch (error) {
      console.error(`[vantorel] feature ${name} failed to load`, error);
      return false;
    }
  }

  isActive(name: string): boolean {
    return this.entries.get(name)?.active === true;
  }

  /** The declared features, in declaration order. */
  declarations(): FeatureDeclaration[] {
    return [...this.entries.values()].map((entry) => entry.declaration);
  }

  /** Activates every declared feature, in declaration order. */
  async activateAll(): Promise<void> {
    for (const name of this.entries.keys()) await this.activate(name);
  }

  /** Loads the feature's code and runs its registration, once; a failed load is tried again next time. */
  activate(name: string): Promise<void> {
    const entry = this.entries.get(name);
    if (!entry) return Promise.reject(new Error(`no feature declared as ${name}`));
    entry.activation ??= this.load(entry).catch((error: unknown) => {
      entry.activation = null;
      entry.events.drop();
      throw error;
    });
    return entry.activation;
  }

  private async load(entry: Entry): Promise<void> {
    // The feature's code names its view texts (titles of what it adds by code included): they
    // arrive with it, so nothing it shows reads as a key.
    const register = await withViewTexts(entry.code());
    // The feature's own menu items and buttons take the stand-ins' places; any it no longer adds go.
    await register(this.app);
    for (const standIn of entry.standIns.splice(0)) standIn.dispose();
    // A switchable feature's listeners come as its extension starts.
    if ((entry.declaration.contributes.extensions ?? []).length > 0) await extensionsStarted(this.app);
    // Its providers have registered by now: the calls that waited went on to them.
    for (const standIn of entry.fileSystems.splice(0)) standIn.dispose();
    // What happened while the code was on the way reaches it now, in order; the rest as it comes.
    entry.events.deliver();
    entry.active = true;
  }

  /** The run of a declared command: loads the feature's code, then runs the command it registered. */
  private standInRun(name: string, declared: DeclaredCommand, ofExtension: boolean) {
    const { app } = this;
    return async (args: unknown, source: CommandSource) => {
      // Keys typed after this one wait for the command to start, so none lands before it.
      const release = source === 'key' ? app.keybindings.holdKeys() : () => {};
      try {
        try {
          await this.activate(name);
        } catch (error) {
          console.error(`[vantorel] feature ${name} failed to load`, error);
          const detail = error instanceof Error ? error.message : String(error);
          app.notifications.error(app.t('common:featureLoadFailed', { command: app.t(declared.title) }), detail);
          return undefined;
        }
        // An extension's own commands come once its definition has started.
        if (ofExtension) await extensionsStarted(app);
        const loaded = app.commands.get(declared.id);
        if (!loaded || app.commands.isDeclared(declared.id)) {
          throw new Error(`feature ${name} did not register the command ${declared.id}`);
        }
        if (!evaluateWhen(loaded.when, app.context.lookup)) return undefined;
        const result = loaded.run(args, source);
        release();
        return await result;
      } finally {
        release();
      }
    };
  }
}

/** True when the feature's code loads as start-up ends (rather than on a command, language or view). */
export function loadsOnceStarted(declaration: FeatureDeclaration): boolean {
  return (
    declaration.activationEvents.includes('onStartupFinished') || (declaration.contributes.extensions ?? []).length > 0
  );
}

const registries = new WeakMap<App, ContributionRegistry>();

/** The App's registry of declared features, created on first use. */
export function contributionRegistry(app: App): ContributionRegistry {
  let registry = registries.get(app);
  if (!registry) {
    registry = new ContributionRegistry(app);
    registries.set(app, registry);
  }
  return registry;
}

/**
 * What the code of the feature `name` listens through: the events its contributes.json declares,
 * recorded from the start until the code has registered. Undeclared (registered without its
 * declaration, as tests do), the App's events as they come.
 */
export function featureEvents(app: App, name: string): FeatureEvents {
  return contributionRegistry(app).events(name);
}

/**
 * The show of `id`, a view that is not a panel (a dialog): the features waiting for its first
 * show load first, so what they add to it is there as it opens. Settles once they came or failed.
 */
export function viewShowing(app: App, id: string): Promise<void> {
  return contributionRegistry(app).fire(`onView:${id}`);
}

/** A registration that declares the feature `declaration` and loads `load` on first activation. */
export function declaredFeature(declaration: FeatureDeclaration, load: () => Promise<Registration>): Registration {
  return (app) => contributionRegistry(app).declare(declaration, load);
}
