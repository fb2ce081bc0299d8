// Page classes and attributes that follow the settings, and the tab-bar options, from the first
// frame on.
import type { CommandRegistry } from '../commands/commands';
import type { DocumentManager } from '../documents/manager';
import type { SettingsService } from '../settings';
import './page-options.css';

/** What the page options need of the App (they are made as it is built). */
export interface PageOptionsHost {
  readonly settings: SettingsService;
  readonly docs: DocumentManager;
  readonly commands: Pick<CommandRegistry, 'execute'>;
  readonly isQuitting: boolean;
  quit(): Promise<void>;
}

/** The settings the page options read, with their defaults. */
export const PAGE_OPTION_DEFAULTS = {
  'link.noUnderline': false,
  'link.fullBox': false,
  'search.monospaceFont': false,
  'editor.smoothScrolling': false,
  'editor.lineNumberWidth': 'dynamic',
  'editor.caretWidth': 'default',
  'tabs.lockDrag': false,
  'tabs.closeOnInactive': true,
  'tabs.doubleClickClose': false,
  'tabs.exitOnLastClose': false,
  'window.titleFileNameOnly': false,
} as const;

const CLASS_SETTINGS: ReadonlyArray<[string, string, unknown]> = [
  ['vl-links-no-underline', 'link.noUnderline', true],
  ['vl-links-fullbox', 'link.fullBox', true],
  ['vl-find-monospace', 'search.monospaceFont', true],
  ['vl-smooth-scroll', 'editor.smoothScrolling', true],
  ['vl-linenumbers-constant', 'editor.lineNumberWidth', 'constant'],
  ['vl-tabs-locked', 'tabs.lockDrag', true],
  ['vl-tabs-close-active-only', 'tabs.closeOnInactive', false],
];

const CARET_WIDTHS = new Set(['1', '2', '3', 'block']);

/** The page classes and the `data-caret` value the settings ask for. */
export function pageState(get: (key: string) => unknown): { classes: Record<string, boolean>; caret: string | null } {
  const classes: Record<string, boolean> = {};
  for (const [name, key, value] of CLASS_SETTINGS) classes[name] = get(key) === value;
  const caret = String(get('editor.caretWidth'));
  return { classes, caret: CARET_WIDTHS.has(caret) ? caret : null };
}

/**
 * Installs the page options of the App as it is built: the settings' defaults, the title and the
 * exit after the last tab, and, where there is a page (`root`), its classes and tab gestures.
 */
export function installPageOptions(app: PageOptionsHost, root: HTMLElement | null): void {
  const { settings, docs } = app;
  settings.registerDefaults({ ...PAGE_OPTION_DEFAULTS });
  settings.onDidChange(({ keys }) => {
    if (keys.includes('window.titleFileNameOnly')) docs.updateTitle();
  });
  quitAfterLastTab(app);
  if (root) followOnPage(app, root);
}

function followOnPage({ settings, commands }: PageOptionsHost, root: HTMLElement): void {
  const apply = () => {
    const state = pageState((key) => settings.get(key));
    for (const [name, on] of Object.entries(state.classes)) root.classList.toggle(name, on);
    if (state.caret === null) delete root.dataset.caret;
    else root.dataset.caret = state.caret;
  };
  apply();
  const read = new Set(['editor.caretWidth', ...CLASS_SETTINGS.map(([, key]) => key)]);
  settings.onDidChange(({ keys }) => {
    if (keys.some((key) => read.has(key))) apply();
  });

  const tabOf = (target: EventTarget | null) =>
    target instanceof Element ? target.closest<HTMLElement>('.vl-tab[data-doc-id]') : null;
  // Capture phase: the tab bar's own handlers never see a refused drag.
  root.ownerDocument.addEventListener(
    'dragstart',
    (event) => {
      if (settings.get('tabs.lockDrag') === true && tabOf(event.target)) {
        event.preventDefault();
        event.stopPropagation();
      }
    },
    true,
  );
  root.ownerDocument.addEventListener('dblclick', (event) => {
    if (event.button !== 0 || settings.get('tabs.doubleClickClose') !== true) return;
    const tab = tabOf(event.target);
    if (!tab || (event.target as Element).closest('.vl-tab-close')) return;
    const pane = tab.closest<HTMLElement>('[data-pane]')?.dataset.pane;
    void commands.execute('file.close', { docId: tab.dataset.docId, pane }, 'menu');
  });
}

function quitAfterLastTab(app: PageOptionsHost): void {
  const { settings, docs } = app;
  let exitQueued = false;
  docs.onDidClose(() => {
    if (exitQueued || settings.get('tabs.exitOnLastClose') !== true || app.isQuitting || docs.all().length > 0) return;
    exitQueued = true;
    // The check is made at the close itself: "keep one open" adds a fresh tab right after it.
    setTimeout(() => {
      exitQueued = false;
      void app.quit();
    }, 0);
  });
}
