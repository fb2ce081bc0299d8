// The editor font layer on the page, zooming (commands, keys, the wheel, the indicator and the
// status item), distraction-free mode, the editor view toggles and the refresh of the frame's
// texts when the interface language changes.
import { Compartment } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { Space, ZoomIn, ZoomOut } from 'lucide-react';
import { createElement, type ComponentType } from 'react';
import { toDisposable, type Disposable } from '../../base/events';
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import type { Theme, ThemeRegistryService } from '../../services/points/themes';
import {
  computeFontLayer,
  effectiveZoom,
  FONT_SETTINGS,
  fontSizeOf,
  WheelZoomAccumulator,
  writeFontLayer,
  zoomPercent,
} from './font-layer';

const CATEGORY = 'common:menu.view';
export const ZOOM_OVERLAY = 'themes.zoom';
const INDICATOR_MS = 1200;
const DISTRACTION_FREE_CLASS = 'vl-distraction-free';

const TOGGLES: readonly (readonly [string, string])[] = [
  ['view.toggleShowWhitespace', 'editor.showWhitespace'],
  ['view.toggleLineNumbers', 'editor.lineNumbers'],
  ['view.toggleHighlightActiveLine', 'editor.highlightActiveLine'],
  ['view.toggleFoldGutter', 'editor.foldGutter'],
  ['view.toggleSmartHighlight', 'editor.smartHighlight'],
  ['view.toggleAutoCloseBrackets', 'editor.autoCloseBrackets'],
];

const icon = (component: ComponentType<{ size: number; strokeWidth: number; 'aria-hidden': boolean }>) =>
  createElement(component, { size: 16, strokeWidth: 1.75, 'aria-hidden': true });

const fontKey = (theme: Theme) => JSON.stringify([theme.font?.family ?? null, theme.font?.size ?? null]);

export interface FontAndZoom extends Disposable {
  /** Switches distraction-free mode; switching to the state it has does nothing. */
  setDistractionFree(on: boolean): void;
}

export function registerFontAndZoom(app: App, registry: ThemeRegistryService): FontAndZoom {
  const { settings, commands, menus, docs, context } = app;
  const subscriptions: Disposable[] = [];
  settings.registerDefaults({ 'view.zoom': 0 });

  // Switching this compartment between two empty themes makes a view measure its text again.
  const remeasure = new Compartment();
  const themes = [EditorView.theme({}), EditorView.theme({})] as const;
  subscriptions.push(app.editor.registerExtension(remeasure.of(themes[0])));
  docs.markViewLocal(remeasure);

  const remeasureAll = () => {
    for (const pane of ['main', 'sub'] as const) {
      const doc = docs.activeIn(pane);
      const view = doc ? docs.editorIn(doc, pane)?.view : null;
      if (!view) continue;
      const current = remeasure.get(view.state);
      if (current === undefined) view.requestMeasure();
      else view.dispatch({ effects: remeasure.reconfigure(current === themes[0] ? themes[1] : themes[0]) });
    }
  };

  const sizeSetting = () => fontSizeOf(registry.active(), settings.get('editor.fontSize'));
  const currentZoom = () => effectiveZoom(sizeSetting(), settings.get('view.zoom'));
  const percent = () => zoomPercent(sizeSetting(), settings.get('view.zoom'));

  const updateLayer = () => {
    const root = globalThis.document?.documentElement;
    if (!root) return;
    const values = computeFontLayer((key) => settings.get(key), registry.active());
    if (writeFontLayer(root, values)) remeasureAll();
  };
  updateLayer();

  // The status item, present only while the text is zoomed.
  let statusItem: Disposable | null = null;
  let shownPercent = -1;
  const updateStatus = () => {
    if (currentZoom() === 0) {
      statusItem?.dispose();
      statusItem = null;
      shownPercent = -1;
      return;
    }
    const value = percent();
    if (statusItem && value === shownPercent) return;
    shownPercent = value;
    statusItem = app.statusBar.add({
      id: 'zoom',
      align: 'right',
      order: 45,
      render: () => (
        <button
          type="button"
          className="vl-status-btn vl-zoom-status"
          data-tooltip={app.t('themes:zoom.restoreTooltip')}
          onClick={() => void commands.execute('view.zoomReset', undefined, 'menu')}
        >
          {app.t('themes:zoom.text', { percent: value })}
        </button>
      ),
    });
  };
  updateStatus();

  let themeFont = fontKey(registry.active());
  subscriptions.push(
    settings.onDidChange(({ keys }) => {
      if (keys.some((key) => (FONT_SETTINGS as readonly string[]).includes(key))) updateLayer();
      if (keys.includes('view.zoom') || keys.includes('editor.fontSize')) updateStatus();
    }),
    registry.onDidApply((theme) => {
      const next = fontKey(theme);
      if (next === themeFont) return;
      themeFont = next;
      updateLayer();
      updateStatus();
    }),
  );

  // The transient indicator.
  let indicatorTimer: ReturnType<typeof setTimeout> | null = null;
  const showIndicator = () => {
    const text = app.t('themes:zoom.text', { percent: percent() });
    app.overlays.show({
      id: ZOOM_OVERLAY,
      render: () => (
        <div className="vl-zoom-indicator" role="status" aria-live="polite">
          {text}
        </div>
      ),
    });
    if (indicatorTimer !== null) clearTimeout(indicatorTimer);
    indicatorTimer = setTimeout(() => {
      indicatorTimer = null;
      app.overlays.hide(ZOOM_OVERLAY);
    }, INDICATOR_MS);
  };
  subscriptions.push(
    toDisposable(() => {
      if (indicatorTimer !== null) clearTimeout(indicatorTimer);
    }),
  );

  const setZoom = (zoom: number) => {
    // Never smaller than 4 pixels: the stored value is the effective one.
    settings.set('view.zoom', effectiveZoom(sizeSetting(), zoom));
    showIndicator();
    return true;
  };

  // Distraction-free mode.
  let distractionFree = false;
  context.set('distractionFree', false);
  const setDistractionFree = (on: boolean) => {
    if (on === distractionFree) return;
    distractionFree = on;
    globalThis.document?.body.classList.toggle(DISTRACTION_FREE_CLASS, on);
    context.set('distractionFree', on);
    if (on) app.notifications.info(app.t('themes:distractionFree.notice'));
    remeasureAll();
    queueMicrotask(() => docs.activeView()?.focus());
  };

  const toggle = ([id, setting]: readonly [string, string]): Command => ({
    id,
    title: `themes:cmd.${id.slice('view.'.length)}`,
    category: CATEGORY,
    run: () => settings.set(setting, settings.get(setting) !== true),
    checked: () => settings.get(setting) === true,
  });
  commands.registerAll([
    {
      id: 'view.zoomIn',
      title: 'themes:cmd.zoomIn',
      category: CATEGORY,
      keys: [{ key: 'Mod-=' }, { key: 'Mod-+' }, { key: 'Mod-Shift-+' }],
      run: () => setZoom(currentZoom() + 1),
    },
    {
      id: 'view.zoomOut',
      title: 'themes:cmd.zoomOut',
      category: CATEGORY,
      keys: [{ key: 'Mod--' }],
      run: () => setZoom(currentZoom() - 1),
    },
    {
      id: 'view.zoomReset',
      title: 'themes:cmd.zoomReset',
      category: CATEGORY,
      keys: [{ key: 'Mod-0' }],
      run: () => setZoom(0),
    },
    ...TOGGLES.map(toggle),
    {
      id: 'view.distractionFree',
      title: 'themes:cmd.distractionFree',
      category: CATEGORY,
      recordable: false,
      run: () => setDistractionFree(!distractionFree),
      checked: () => distractionFree,
    },
    {
      id: 'view.exitDistractionFree',
      title: 'themes:cmd.exitDistractionFree',
      category: CATEGORY,
      keys: [{ key: 'Escape', when: '!multiSelection && !hasSelection' }],
      when: 'distractionFree',
      palette: false,
      recordable: false,
      run: () => setDistractionFree(false),
    },
  ]);

  // The Show Symbol submenu belongs to the display options; it is added there.
  menus.add(
    'view',
    { command: 'view.distractionFree', group: '1_screen', order: 40 },
    { command: 'view.toggleLineNumbers', group: '5_editor', order: 10 },
    { command: 'view.toggleHighlightActiveLine', group: '5_editor', order: 20 },
    { command: 'view.toggleFoldGutter', group: '5_editor', order: 30 },
    { command: 'view.toggleSmartHighlight', group: '5_editor', order: 40 },
    { command: 'view.toggleAutoCloseBrackets', group: '5_editor', order: 50 },
  );
  menus.add('view/symbols', { command: 'view.toggleShowWhitespace', group: '1_whitespace', order: 10 });
  menus.addSubmenu('view/zoom', 'themes:menu.zoom', { group: '4_zoom' });
  menus.add(
    'view/zoom',
    { command: 'view.zoomIn', order: 1 },
    { command: 'view.zoomOut', order: 2 },
    { command: 'view.zoomReset', order: 3 },
  );
  app.toolbar.add(
    { group: '6_view', order: -20, command: 'view.zoomIn', icon: icon(ZoomIn) },
    { group: '6_view', order: -10, command: 'view.zoomOut', icon: icon(ZoomOut) },
    { group: '6_view', order: 2, command: 'view.toggleShowWhitespace', icon: icon(Space) },
  );

  // Ctrl (Command on macOS) and the wheel over an editor zoom.
  const wheel = new WheelZoomAccumulator();
  const onWheel = (event: WheelEvent) => {
    if (!(app.os === 'macos' ? event.metaKey : event.ctrlKey) || event.deltaY === 0) return;
    if (!(event.target instanceof Element) || !event.target.closest('.vl-editor-host')) return;
    event.preventDefault();
    const step = wheel.add(event.deltaY, event.deltaMode, event.timeStamp);
    if (step !== 0) void commands.execute(step > 0 ? 'view.zoomIn' : 'view.zoomOut', undefined, 'api');
  };
  if (typeof window !== 'undefined') {
    window.addEventListener('wheel', onWheel, { capture: true, passive: false });
    subscriptions.push(toDisposable(() => window.removeEventListener('wheel', onWheel, { capture: true })));
  }

  // A new interface language: everything that shows a text key again.
  subscriptions.push(
    app.i18n.onDidChangeLocale(() => {
      for (const doc of docs.all()) if (doc.isUntitled) docs.refreshInfo(doc);
      docs.updateTitle();
      menus.invalidate();
      app.statusBar.items.update((list) => [...list]);
      app.toolbar.items.update((list) => [...list]);
      app.panels.defsVersion.update((n) => n + 1);
      if (statusItem) {
        shownPercent = -1;
        updateStatus();
      }
    }),
  );

  return {
    setDistractionFree,
    dispose: () => {
      for (const sub of subscriptions.splice(0)) sub.dispose();
      statusItem?.dispose();
      globalThis.document?.body.classList.remove(DISTRACTION_FREE_CLASS);
    },
  };
}
