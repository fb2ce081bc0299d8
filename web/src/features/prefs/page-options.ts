// Page classes and attributes that follow the settings, and the tab-bar options.
import type { App } from '../../services/app';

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

export function registerPageOptions(app: App, root: HTMLElement = document.documentElement): void {
  const { settings, docs } = app;
  const apply = () => {
    const state = pageState((key) => settings.get(key));
    for (const [name, on] of Object.entries(state.classes)) root.classList.toggle(name, on);
    if (state.caret === null) delete root.dataset.caret;
    else root.dataset.caret = state.caret;
  };
  apply();
  settings.onDidChange(({ keys }) => {
    apply();
    if (keys.includes('window.titleFileNameOnly')) docs.updateTitle();
  });

  const tabOf = (target: EventTarget | null) =>
    target instanceof Element ? target.closest<HTMLElement>('.vl-tab[data-doc-id]') : null;
  // Capture phase: the tab bar's own handlers never see a refused drag.
  document.addEventListener(
    'dragstart',
    (event) => {
      if (settings.get('tabs.lockDrag') === true && tabOf(event.target)) {
        event.preventDefault();
        event.stopPropagation();
      }
    },
    true,
  );
  document.addEventListener('dblclick', (event) => {
    if (event.button !== 0 || settings.get('tabs.doubleClickClose') !== true) return;
    const tab = tabOf(event.target);
    if (!tab || (event.target as Element).closest('.vl-tab-close')) return;
    const pane = tab.closest<HTMLElement>('[data-pane]')?.dataset.pane;
    void app.commands.execute('file.close', { docId: tab.dataset.docId, pane }, 'menu');
  });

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
