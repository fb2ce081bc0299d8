// The front end's service container: one per page, handed to every feature's registration.
import { Emitter, Observable, toDisposable, type Disposable } from '../base/events';
import { browserIdle, type IdleScheduler } from '../base/idle';
import type { Backend, BootstrapInfo, EncodingInfo } from '../backend/types';
import { I18nService } from '../i18n/i18n';
import type { CommandRegistry } from './commands/commands';
import type { ContextKeyService } from './context/context-keys';
import type { KeybindingService, UserKeybinding } from './keybindings/keybindings';
import type { LanguageRegistry } from './languages/languages';
import type { ContextMenuService, OverlayService, StatusBarService, ToolbarService } from './ui/bars';
import type { DialogService } from './ui/dialogs';
import type { MenuRegistry } from './ui/menus';
import type { NotificationService } from './ui/notifications';
import type { PanelService } from './ui/panels';
import { DocumentManager } from './documents/manager';
import { directoryOf, isUri } from './documents/paths';
import { EditorService } from './editor/editor-service';
import { MONITOR, type MonitorService } from './points/monitor';
import { drawingOptions } from './editor/drawing/drawing-options';
import { installBookmarks } from './editor/bookmarks';
import { installEditorBehaviours } from './editor/behaviours/editor-behaviours';
import { DIRECTORY_DEFAULTS, directoryPolicy, type DirectoryPolicy } from './files/directory-policy';
import { installPageOptions } from './ui/page-options';
import { ViewsService } from './views/views';
import { QuickOpenRegistry } from './quickopen/sources';
import { createWorkbenchServices, type WorkbenchServices } from './workbench-services';
import { ExtensionPoints, type ContributionKey, type DeclaredServices, type ServiceKey } from './extension-points';
import { isDomainKey, provideBackendDomains, type DomainKey } from './backend-domains';
import { LARGE_FILE_VIEWER } from './points/large-file-viewer';
import {
  changedEntries,
  flattenSettings,
  formatSettingsFile,
  mergeIntoFile,
  SettingsService,
  type FlatSettings,
} from './settings';

export type Registration = (app: App) => void | Promise<void>;
export type QuitGuard = () => boolean | Promise<boolean>;
export type { DirectoryPolicy } from './files/directory-policy';
export type OsKind = 'macos' | 'windows' | 'linux';

const SETTINGS_FILE = 'settings.json';
const KEYBINDINGS_FILE = 'keybindings.json';
const WRITE_DELAY_MS = 300;

interface StartupTask {
  order: number;
  run: () => unknown;
}

type NavigatorLike = { userAgent?: string; platform?: string } | undefined;

/** The keyboard and display platform of the browser preview. */
export function osFromNavigator(nav: NavigatorLike): OsKind {
  if (!nav) return 'linux';
  const ua = nav.userAgent ?? '';
  if (/macintosh|mac os|iphone|ipad/i.test(ua)) return 'macos';
  if (/windows|win32|win64/i.test(ua)) return 'windows';
  if (/linux|x11/i.test(ua)) return 'linux';
  const platform = nav.platform ?? '';
  if (/mac|iphone|ipad/i.test(platform)) return 'macos';
  if (/win/i.test(platform)) return 'windows';
  return 'linux';
}

type ConfigRead = { valid: true; object: Record<string, unknown> | null; text: string | null } | { valid: false };

/** Runs `work`, reporting a throw or a rejected promise instead of passing it on. */
function runReporting(work: () => unknown, what: string): void {
  const report = (error: unknown) => console.error(`[vantorel] ${what}`, error);
  try {
    const result = work();
    if (result instanceof Promise) result.catch(report);
  } catch (error) {
    report(error);
  }
}

/** Runs `work` and waits for it; a failure is logged, and settles the promise as success does. */
async function settleReporting(work: () => unknown, what: string): Promise<void> {
  try {
    await work();
  } catch (error) {
    console.error(`[vantorel] ${what}`, error);
  }
}

function stripBom(text: string): string {
  return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
}

export class App {
  readonly backend: Backend;
  readonly info: BootstrapInfo;
  readonly platform: string;
  readonly os: string;
  readonly version: string;
  readonly homeDir: string;
  readonly encodings: EncodingInfo[];
  readonly i18n: I18nService;
  readonly settings: SettingsService;
  readonly context: ContextKeyService;
  readonly commands: CommandRegistry;
  readonly keybindings: KeybindingService;
  readonly menus: MenuRegistry;
  readonly languages: LanguageRegistry;
  readonly editor: EditorService;
  readonly views: ViewsService;
  readonly dialogs: DialogService;
  readonly notifications: NotificationService;
  readonly panels: PanelService;
  readonly statusBar: StatusBarService;
  readonly contextMenu: ContextMenuService;
  readonly toolbar: ToolbarService;
  readonly overlays: OverlayService;
  readonly docs: DocumentManager;
  readonly quickOpen = new QuickOpenRegistry();
  /** The typed services and contribution lists that features offer one another. */
  readonly points = new ExtensionPoints();

  isQuitting = false;
  lastDir: string | null = null;
  directoryPolicy: DirectoryPolicy | null = null;

  private readonly didStart = new Emitter<void>();
  private readonly willQuit = new Emitter<void>();
  readonly onDidStart = this.didStart.event;
  readonly onWillQuit = this.willQuit.event;
  private readonly willQuitHandlers: Array<() => unknown> = [];
  private readonly startupTasks: StartupTask[] = [];
  /** Work held back until start-up is over; null while the app is not starting. */
  private afterStartupWork: Array<() => unknown> | null = null;
  private started = false;
  /** How the app waits for the page's first idle moment after start-up. */
  idle: IdleScheduler = browserIdle();
  private readonly quitGuards: Array<{ check: QuitGuard; replacesDocumentCheck: boolean }> = [];

  /** Writes pending setting changes now; does nothing until `loadConfig` has run. */
  flushSettings: () => Promise<void> = async () => undefined;

  /** The user's bindings from "keybindings.json"; the keybinding service follows this value. */
  readonly userKeybindings = new Observable<unknown[]>([]);

  /**
   * Hooks filled in by the document manager and the notification service when they are wired
   * in; until then there are no documents to close and warnings go to the console.
   */
  closeModifiedDocuments: () => Promise<boolean> = async () => true;
  activeDocumentFolder: () => string | null = () => null;
  showStickyWarning: (text: string) => void = (text) => console.warn('[vantorel]', text);

  readonly t: I18nService['t'];

  constructor(backend: Backend, info: BootstrapInfo, i18n: I18nService = new I18nService()) {
    this.backend = backend;
    this.info = info;
    this.platform = info.platform;
    this.os =
      info.platform === 'web'
        ? osFromNavigator(typeof navigator === 'undefined' ? undefined : navigator)
        : info.platform;
    this.version = info.version;
    this.homeDir = info.homeDir;
    this.encodings = info.encodings;
    this.i18n = i18n;
    this.settings = new SettingsService();
    this.t = i18n.t;
    provideBackendDomains(this.points, backend);

    const workbench: WorkbenchServices = createWorkbenchServices({
      os: this.os as OsKind,
      t: (key, options) => this.t(key, options),
    });
    this.context = workbench.context;
    this.commands = workbench.commands;
    this.keybindings = workbench.keybindings;
    this.menus = workbench.menus;
    this.languages = workbench.languages;
    this.editor = new EditorService(this.settings);
    this.views = new ViewsService();
    this.dialogs = workbench.dialogs;
    this.notifications = workbench.notifications;
    this.panels = workbench.panels;
    this.statusBar = workbench.statusBar;
    this.contextMenu = workbench.contextMenu;
    this.toolbar = workbench.toolbar;
    this.overlays = workbench.overlays;
    this.docs = new DocumentManager({
      backend: this.backend,
      settings: this.settings,
      languages: this.languages,
      editor: this.editor,
      views: this.views,
      dialogs: this.dialogs,
      notifications: this.notifications,
      t: (key, options) => this.t(key, options),
      encodings: () => this.encodings,
      host: {
        os: this.os,
        homeDir: this.homeDir,
        locale: () => this.i18n.locale,
        isQuitting: () => this.isQuitting,
        lastDirectory: () => this.lastDirectory(),
        rememberDirectory: (path) => this.rememberDirectory(path),
        setTitle: (title) => void this.backend.setTitle(title).catch(() => undefined),
      },
    });
    // A save over a document's own file asks the monitor first, its code loaded for it if need be.
    this.docs.saveGuard = async (doc) => {
      let monitor: MonitorService | undefined;
      try {
        monitor = await this.serviceIfOffered(MONITOR);
      } catch (error) {
        // Its load failure is logged by its registry; the save goes on as it would without it.
        console.error('[vantorel] the save goes on unchecked for outside changes', error);
      }
      return monitor ? monitor.beforeSave(doc) : true;
    };
    // Editors are drawn as the settings say, with their bookmarks, from the first one on.
    drawingOptions(this);
    installBookmarks(this);
    this.docs.largeFileViewer = () => this.serviceIfOffered(LARGE_FILE_VIEWER);
    // What the editing, page and start-folder settings change holds from the first frame too.
    installEditorBehaviours(this);
    installPageOptions(this, typeof document === 'undefined' ? null : document.documentElement);
    this.settings.registerDefaults({ ...DIRECTORY_DEFAULTS });
    this.setDirectoryPolicy(directoryPolicy(this.settings));
    // The keymap is built when the first editor needs it, not on each change while features register.
    const editorKeymap = () => this.keybindings.editorKeymap();
    this.editor.setKeymap(editorKeymap);
    this.keybindings.onDidChange(() => this.editor.setKeymap(editorKeymap));
    this.closeModifiedDocuments = () => this.docs.closeMany(this.docs.ordered().filter((doc) => doc.isDirty()));
    this.activeDocumentFolder = () => {
      const path = this.docs.active()?.path;
      return path && !isUri(path) ? directoryOf(path) : null;
    };
    // "keybindings.json" arrives with loadConfig and again whenever it is saved.
    this.userKeybindings.subscribe(() =>
      this.keybindings.setUserBindings(this.userKeybindings.get() as readonly UserKeybinding[]),
    );
    this.showStickyWarning = (text) => {
      this.notifications.show({ kind: 'warning', message: text, timeout: 0 });
    };

    this.settings.registerDefaults({ 'app.locale': 'auto' });
  }

  /** Offers `service` under `key` to the other features until the returned handle is disposed. */
  provide<T>(key: ServiceKey<T>, service: T): Disposable {
    return this.points.provide(key, service);
  }

  /** The back-end domain under `key`; the App provides every domain when it is built. */
  service<T>(key: DomainKey<T>): T;
  /** The service under `key`, or undefined while its feature is not registered or is off. */
  service<T>(key: ServiceKey<T>): T | undefined;
  service<T>(key: ServiceKey<T>): T | undefined {
    const found = this.points.service(key);
    if (found === undefined && isDomainKey(key)) throw new Error(`back-end domain "${key.id}" is not provided`);
    return found;
  }

  /**
   * The service under `key` once it is there: a declared feature that provides it is activated
   * for it. For a consumer that needs a service on a user action, whose provider may not have run.
   * Rejects, saying why, when its feature is off or fails to load.
   */
  async whenService<T>(key: ServiceKey<T>): Promise<T> {
    const present = this.points.service(key);
    if (present !== undefined) return present;
    if (this.declaredServices?.declares(key.id)) return this.declaredServices.wait(key);
    // A feature whose code runs at boot provides its services as it registers: asked for before
    // start-up is done, the service may still come.
    if (!this.started) await new Promise<void>((resolve) => this.onDidStart(() => resolve()));
    const started = this.points.service(key);
    if (started !== undefined) return started;
    throw new Error(`the service "${key.id}" is not available: no feature that is on provides it`);
  }

  /**
   * The service under `key`, its declared feature's code loaded first when it has not arrived;
   * undefined when no feature that is on offers it. For a consumer that goes without.
   */
  async serviceIfOffered<T>(key: ServiceKey<T>): Promise<T | undefined> {
    const present = this.points.service(key);
    if (present !== undefined) return present;
    return this.offersService(key) ? this.whenService(key) : undefined;
  }

  /** Whether the service under `key` is there, or comes with the code of a declared feature that is on. */
  offersService<T>(key: ServiceKey<T>): boolean {
    return this.points.service(key) !== undefined || this.declaredServices?.offers(key.id) === true;
  }

  /** The services of declared features, set by their registry as it is made. */
  declaredServices: DeclaredServices | null = null;

  /** Adds `item` to the list under `key` until the returned handle is disposed. */
  contribute<T>(key: ContributionKey<T>, item: T): Disposable {
    return this.points.contribute(key, item);
  }

  /** The items added under `key`, in order of addition. */
  contributions<T>(key: ContributionKey<T>): readonly T[] {
    return this.points.contributions(key);
  }

  async use(...registrations: Registration[]): Promise<void> {
    // Only an asynchronous registration is awaited: a pause after every one would let the
    // services rebuild what the registrations change (key bindings, menus) once per feature.
    // Defaults are announced once per run of registrations that do not wait.
    let release = this.settings.holdDefaultChanges();
    try {
      for (const register of registrations) {
        const pending = register(this);
        if (!pending) continue;
        release();
        await pending;
        release = this.settings.holdDefaultChanges();
      }
    } finally {
      release();
    }
  }

  private async readSettingsFile(): Promise<ConfigRead> {
    let text: string | null;
    try {
      text = await this.backend.configRead(SETTINGS_FILE);
    } catch (error) {
      console.error('[vantorel] settings.json cannot be read as JSON', error);
      return { valid: false };
    }
    if (text === null) return { valid: true, object: null, text: null };
    text = stripBom(text);
    if (text.trim() === '') return { valid: true, object: null, text: null };
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch (error) {
      console.error('[vantorel] settings.json cannot be read as JSON', error);
      return { valid: false };
    }
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return { valid: false };
    return { valid: true, object: parsed as Record<string, unknown>, text };
  }

  private async readKeybindings(): Promise<unknown[]> {
    let text: string | null;
    try {
      text = await this.backend.configRead(KEYBINDINGS_FILE);
    } catch (error) {
      console.error('[vantorel] keybindings.json is invalid', error);
      return [];
    }
    if (text === null) return [];
    try {
      const parsed: unknown = JSON.parse(stripBom(text));
      if (Array.isArray(parsed)) return parsed;
    } catch {
      // reported below
    }
    console.error('[vantorel] keybindings.json is invalid');
    return [];
  }

  async loadConfig(): Promise<void> {
    const file = await this.readSettingsFile();
    this.settings.load(file.valid ? file.text : null);
    this.userKeybindings.set(await this.readKeybindings());
    await this.i18n.setLocale(this.settings.get<string>('app.locale'));
    let knownInvalid = !file.valid;
    if (knownInvalid) this.showStickyWarning(this.t('common:settingsFile.invalid'));

    let baseline: FlatSettings = flattenSettings(this.settings);
    let timer: ReturnType<typeof setTimeout> | null = null;
    let queue: Promise<void> = Promise.resolve();

    const write = async () => {
      const current = flattenSettings(this.settings);
      const changed = changedEntries(baseline, current);
      if (changed.length === 0) return;
      const now = await this.readSettingsFile();
      if (!now.valid) {
        if (!knownInvalid) this.showStickyWarning(this.t('common:settingsFile.invalidOnSave'));
        knownInvalid = true;
        return;
      }
      const merged = mergeIntoFile(now.object ?? {}, current, changed);
      await this.backend.configWrite(SETTINGS_FILE, formatSettingsFile(merged));
      knownInvalid = false;
      baseline = current;
    };
    const enqueue = () => {
      queue = queue.then(write).catch((error) => console.error('[vantorel] could not write settings.json', error));
      return queue;
    };
    this.settings.onDidChange(({ keys }) => {
      if (keys.includes('app.locale')) void this.i18n.setLocale(this.settings.get<string>('app.locale'));
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        void enqueue();
      }, WRITE_DELAY_MS);
    });
    this.flushSettings = () => {
      if (timer !== null) {
        clearTimeout(timer);
        timer = null;
      }
      return enqueue();
    };
  }

  async saveKeybindings(list: unknown[]): Promise<void> {
    this.userKeybindings.set(list);
    await this.backend.configWrite(KEYBINDINGS_FILE, `${JSON.stringify(list, null, 2)}\n`);
  }

  onStartup(order: number, run: () => unknown): void {
    this.startupTasks.push({ order, run });
  }

  /**
   * Runs `work` now; while the app is starting, once the start-up tasks are done and the page
   * has had an idle moment after them (its first screen shown), so work nothing on that screen
   * needs does not hold it back.
   */
  afterStartup(work: () => unknown): void {
    if (this.afterStartupWork) this.afterStartupWork.push(work);
    else runReporting(work, 'deferred start-up work failed');
  }

  /** Whether the start-up tasks have run (the session restored, the first screen up). */
  get hasStarted(): boolean {
    return this.started;
  }

  /**
   * Runs `work` with start-up's deferred work (once the tasks are done and the page has had an
   * idle moment); at once when the app has started already. Answers a promise settled once the
   * work has run, so what needs it done (a restored state) can wait for it; a failure is logged
   * and settles it too.
   */
  whenStarted(work: () => unknown): Promise<void> {
    if (this.started) return settleReporting(work, 'deferred start-up work failed');
    return new Promise<void>((resolve) => {
      const done = this.onDidStart(() => {
        done.dispose();
        this.afterStartup(() => settleReporting(work, 'deferred start-up work failed').then(resolve));
      });
    });
  }

  async start(): Promise<void> {
    this.afterStartupWork ??= [];
    // Array.prototype.sort is stable: equal orders keep their registration order.
    const tasks = [...this.startupTasks].sort((a, b) => a.order - b.order);
    for (const task of tasks) {
      try {
        await task.run();
      } catch (error) {
        console.error('[vantorel] startup task failed', error);
      }
    }
    this.started = true;
    this.didStart.fire();
    this.idle(() => {
      const held = this.afterStartupWork ?? [];
      this.afterStartupWork = null;
      for (const work of held) runReporting(work, 'deferred start-up work failed');
    });
  }

  onBeforeQuit(handler: () => unknown): Disposable {
    this.willQuitHandlers.push(handler);
    return toDisposable(() => {
      const i = this.willQuitHandlers.indexOf(handler);
      if (i >= 0) this.willQuitHandlers.splice(i, 1);
    });
  }

  addQuitGuard(check: QuitGuard, options: { replacesDocumentCheck?: boolean } = {}): Disposable {
    const guard = { check, replacesDocumentCheck: options.replacesDocumentCheck !== false };
    this.quitGuards.push(guard);
    return toDisposable(() => {
      const i = this.quitGuards.indexOf(guard);
      if (i >= 0) this.quitGuards.splice(i, 1);
    });
  }

  async canQuit(): Promise<boolean> {
    const guards = [...this.quitGuards];
    for (const guard of guards) if (!(await guard.check())) return false;
    if (!guards.some((g) => g.replacesDocumentCheck)) {
      this.isQuitting = true;
      this.isQuitting = await this.closeModifiedDocuments();
      if (!this.isQuitting) return false;
    }
    this.isQuitting = true;
    this.willQuit.fire();
    for (const handler of [...this.willQuitHandlers]) await handler();
    await this.flushSettings();
    return true;
  }

  async quit(): Promise<void> {
    if (await this.canQuit()) await this.backend.quit();
  }

  rememberDirectory(path: string): void {
    const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    if (i <= 0) return;
    this.lastDir = path.slice(0, i);
  }

  setDirectoryPolicy(policy: DirectoryPolicy): Disposable {
    this.directoryPolicy = policy;
    return toDisposable(() => {
      if (this.directoryPolicy === policy) this.directoryPolicy = null;
    });
  }

  lastDirectory(): string | null {
    const current = this.activeDocumentFolder();
    if (this.directoryPolicy) return this.directoryPolicy({ current, last: this.lastDir });
    return current ?? this.lastDir;
  }
}
