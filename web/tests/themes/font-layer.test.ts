// @vitest-environment jsdom
// The editor font layer: zoom arithmetic, the family and size from a theme and the settings, the
// wheel accumulator, and the feature's zoom commands on a real App.
import { afterEach, describe, expect, it } from 'vitest';
import {
  computeFontLayer,
  effectiveFontSize,
  effectiveZoom,
  fontFamilyOf,
  fontSizeOf,
  minZoom,
  WheelZoomAccumulator,
  zoomPercent,
  zoomSteps,
} from '../../src/features/themes/font-layer';
import { registerFontAndZoom } from '../../src/features/themes/font-view';
import { registerThemes } from '../../src/features/themes/register';
import { ThemeRegistry } from '../../src/features/themes/registry';
import english from '../../src/features/themes/locales/en.json';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { App } from '../../src/services/app';
import { THEME_REGISTRY, USER_THEMES } from '../../src/services/points/themes';
import { mapStore } from '../support/memory-store';

afterEach(() => {
  document.documentElement.removeAttribute('style');
  document.body.className = '';
});

describe('zoom arithmetic', () => {
  it.each([
    { value: 3, steps: 3 },
    { value: '4', steps: 4 },
    { value: ' ', steps: 0 },
    { value: 'x', steps: 0 },
    { value: null, steps: 0 },
    { value: 2.6, steps: 3 },
    { value: 25, steps: 20 },
    { value: -30, steps: -10 },
  ])('reads the zoom $value as $steps steps', ({ value, steps }) => {
    expect(zoomSteps(value)).toBe(steps);
  });

  it.each([
    { size: 13, min: -9 },
    { size: 6, min: -2 },
    { size: 40, min: -10 },
    { size: 'x', min: -9 },
    { size: 1, min: 0 },
  ])('size $size zooms out to $min at most', ({ size, min }) => {
    expect(minZoom(size)).toBe(min);
    expect(effectiveZoom(size, -100)).toBe(min);
  });

  it('keeps every effective font at 4 pixels or more and gives the percent', () => {
    expect(effectiveFontSize(13, -10)).toBe(4);
    expect(effectiveFontSize(13, 2)).toBe(15);
    expect(zoomPercent(13, 2)).toBe(115);
    expect(zoomPercent(13, 0)).toBe(100);
    expect(effectiveFontSize(500, 0)).toBe(200);
  });
});

describe('the font from a theme and the settings', () => {
  it.each([
    { font: { family: 'Fira Code, monospace' }, setting: 'Menlo', family: '"Fira Code", monospace, Menlo' },
    { font: { family: 'Fira Code' }, setting: '  ', family: '"Fira Code", monospace' },
    { font: { family: ';{}' }, setting: 'Menlo', family: 'Menlo' },
    { font: undefined, setting: '', family: 'monospace' },
  ])('family of $font.family with $setting', ({ font, setting, family }) => {
    expect(fontFamilyOf(font ? { font } : null, setting)).toBe(family);
  });

  it.each([
    { size: 300, result: 13 },
    { size: 3, result: 13 },
    { size: Number.NaN, result: 13 },
    { size: 18, result: 18 },
  ])('a theme size of $size gives $result', ({ size, result }) => {
    expect(fontSizeOf({ font: { size } }, 13)).toBe(result);
  });

  it('computes the four properties with their fallbacks and limits', () => {
    const values = (settings: Record<string, unknown>, font?: { family?: string; size?: number }) =>
      computeFontLayer((key) => settings[key], font ? { font } : null);
    expect(
      values(
        {
          'editor.fontFamily': 'Menlo',
          'editor.fontSize': 13,
          'editor.lineHeight': 9,
          'editor.cursorBlinkRate': 530.6,
        },
        { size: 300 },
      ),
    ).toEqual({
      '--vl-editor-font-family': 'Menlo',
      '--vl-editor-font-size': '13px',
      '--vl-editor-line-height': '4',
      '--vl-editor-cursor-blink': '531ms',
    });
    expect(values({ 'editor.lineHeight': 'x', 'editor.cursorBlinkRate': -5, 'view.zoom': 2 }, { size: 20 })).toEqual({
      '--vl-editor-font-family': 'monospace',
      '--vl-editor-font-size': '22px',
      '--vl-editor-line-height': '1.45',
      '--vl-editor-cursor-blink': '0ms',
    });
  });
});

describe('the wheel accumulator', () => {
  /** Feeds deltas at the given times; answers the steps taken. */
  const feed = (events: Array<[delta: number, at: number, mode?: number]>) => {
    const wheel = new WheelZoomAccumulator();
    return events.map(([delta, at, mode]) => wheel.add(delta, mode ?? 0, at)).filter((step) => step !== 0);
  };
  const quick = (deltas: number[], start = 0) => deltas.map((d, i): [number, number] => [d, start + i * 16]);

  it.each([
    { name: 'five upward 10-pixel deltas zoom in once', events: quick([-10, -10, -10, -10, -10]), steps: [1] },
    { name: 'four do nothing', events: quick([-10, -10, -10, -10]), steps: [] },
    { name: 'downward deltas zoom out', events: quick([10, 10, 10, 10, 10]), steps: [-1] },
    {
      name: 'a reversed delta restarts the count',
      events: quick([-10, -10, -10, -10, 10, -10, -10, -10, -10]),
      steps: [],
    },
    {
      name: 'a pause over 300 ms restarts the count',
      events: [...quick([-10, -10, -10, -10]), [-10, 48 + 301] as [number, number]],
      steps: [],
    },
    {
      name: 'a line counts 40 pixels',
      events: [
        [-1, 0, 1],
        [-1, 10, 1],
      ] as Array<[number, number, number]>,
      steps: [1],
    },
    { name: 'a page zooms at once', events: [[1, 0, 2]] as Array<[number, number, number]>, steps: [-1] },
    { name: 'the count restarts after a step', events: quick([-50, -10, -10, -10, -10]), steps: [1] },
  ])('$name', ({ events, steps }) => {
    expect(feed(events)).toEqual(steps);
  });
});

async function setup(settings: Record<string, unknown> = {}) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  app.settings.setMany(settings);
  registerThemes(app);
  const root = () => document.documentElement.style;
  return { app, root };
}

describe('zooming in the feature', () => {
  it('zooms out no further than 4 pixels and stores the effective zoom', async () => {
    const cases = [
      { size: 13, stored: -9, px: '4px' },
      { size: 6, stored: -2, px: '4px' },
      { size: 40, stored: -10, px: '30px' },
    ];
    for (const { size, stored, px } of cases) {
      const { app, root } = await setup({ 'editor.fontSize': size });
      for (let i = 0; i < 12; i++) await app.commands.execute('view.zoomOut');
      expect(app.settings.get('view.zoom')).toBe(stored);
      expect(root().getPropertyValue('--vl-editor-font-size')).toBe(px);
    }
  });

  it('stores at most 20 and resets to 0', async () => {
    const { app, root } = await setup({ 'view.zoom': 25 });
    expect(root().getPropertyValue('--vl-editor-font-size')).toBe('33px');
    await app.commands.execute('view.zoomIn');
    expect(app.settings.get('view.zoom')).toBe(20);
    await app.commands.execute('view.zoomReset');
    expect(app.settings.get('view.zoom')).toBe(0);
    expect(root().getPropertyValue('--vl-editor-font-size')).toBe('13px');
  });

  it('shows the status item only while zoomed, and the indicator on each change', async () => {
    const { app } = await setup();
    const hasItem = () => app.statusBar.items.get().some((item) => item.id === 'zoom');
    expect(hasItem()).toBe(false);
    await app.commands.execute('view.zoomIn');
    expect(hasItem()).toBe(true);
    expect(app.overlays.isShown('themes.zoom')).toBe(true);
    await app.commands.execute('view.zoomOut');
    expect(hasItem()).toBe(false);
  });

  it('follows the settings and the theme font', async () => {
    const { app, root } = await setup();
    app.settings.setMany({ 'editor.fontSize': 16, 'editor.lineHeight': 2, 'editor.fontFamily': 'Menlo' });
    expect(root().getPropertyValue('--vl-editor-font-size')).toBe('16px');
    expect(root().getPropertyValue('--vl-editor-line-height')).toBe('2');
    expect(root().getPropertyValue('--vl-editor-font-family')).toBe('Menlo');
  });
});

describe('a user theme with its own font', () => {
  it('applies the theme font, and the Preferences font once the theme part is removed', async () => {
    const { app, root } = await setup({ 'editor.fontFamily': 'Menlo', 'view.zoom': 1 });
    const userThemes = app.service(USER_THEMES)!;
    const base = app.service(THEME_REGISTRY)!.get('monokai')!;
    const family = () => root().getPropertyValue('--vl-editor-font-family');
    const size = () => root().getPropertyValue('--vl-editor-font-size');
    expect(app.context.get('themeSetsFont')).toBe(false);
    expect(await app.commands.execute('settings.useSettingsFont', { part: 'size' })).not.toBe(true);
    await userThemes.save({ ...base, id: 'mine', name: 'Mine', font: { family: 'Fira Code', size: 18 } });
    app.settings.set('theme.id', 'mine');
    expect([family(), size()]).toEqual(['"Fira Code", Menlo', '19px']);
    expect(app.context.get('themeSetsFont')).toBe(true);
    expect(await app.commands.execute('settings.useSettingsFont', { part: 'bogus' })).toBe(false);
    expect(await app.commands.execute('settings.useSettingsFont', { part: 'size' })).toBe(true);
    expect(userThemes.get('mine')?.font).toEqual({ family: 'Fira Code' });
    expect([family(), size()]).toEqual(['"Fira Code", Menlo', '14px']);
    expect(await app.commands.execute('settings.useSettingsFont')).toBe(true);
    expect(userThemes.get('mine')?.font).toBeUndefined();
    expect([family(), size()]).toEqual(['Menlo', '14px']);
    expect(app.context.get('themeSetsFont')).toBe(false);
  });
});

describe('distraction-free mode', () => {
  it('switches once, notifies on entering, and leaves with the exit command', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    const app = new App(backend, await backend.bootstrap());
    app.i18n.addBundle('themes', { en: english });
    const registry = new ThemeRegistry({ settings: app.settings, t: (key) => app.t(key) });
    const view = registerFontAndZoom(app, registry);
    const notices = () =>
      app.notifications.items.get().filter((n) => n.message === 'Distraction free mode: press Esc to leave.').length;
    view.setDistractionFree(true);
    view.setDistractionFree(true);
    expect(document.body.classList.contains('vl-distraction-free')).toBe(true);
    expect(app.context.get('distractionFree')).toBe(true);
    expect(app.commands.get('view.distractionFree')?.checked?.(undefined)).toBe(true);
    expect(notices()).toBe(1);
    await app.commands.execute('view.exitDistractionFree');
    expect(document.body.classList.contains('vl-distraction-free')).toBe(false);
    expect(app.context.get('distractionFree')).toBe(false);
    await app.commands.execute('view.exitDistractionFree');
    expect(notices()).toBe(1);
    await app.commands.execute('view.distractionFree');
    expect(notices()).toBe(2);
    view.dispose();
  });
});
