// @vitest-environment jsdom
// The panel view in the page: the failure alert, the frame's attributes, and the messages it takes
// only from its own frame's window.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PluginPanelView } from '../../../src/features/plugins/panels/PluginPanelView';
import type { PanelHost } from '../../../src/features/plugins/panels/types';
import type { PluginRecord } from '../../../src/features/plugins/host/record';
import texts from '../../../src/features/plugins/locales/view/en.json';
import { memorySource } from '../support/plugin-files';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const english: Record<string, string> = {
  'plugins:panel.loading': texts.panel.loading,
  'plugins:panel.failed': texts.panel.failed,
};
const t = (key: string, vars?: Record<string, unknown>) =>
  (english[key] ?? key).replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(vars?.[name]));

const panel = { id: 'main', title: 'Main', region: 'bottom' as const, html: 'main.html' };
let root: Root | null = null;

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
});

async function show(files: Record<string, string>) {
  const record = { id: 'acme.panel', source: memorySource('acme.panel', files) } as unknown as PluginRecord;
  const host = {
    app: { t },
    displayName: () => 'Acme',
    text: (_: unknown, s: string) => s,
    panelShown: vi.fn(),
    panelReady: vi.fn(() => ({ dispose: vi.fn() })),
    messageFromPanel: vi.fn(async () => undefined),
    panelTheme: () => ({ vars: { '--vl-bg': '#fff' }, kind: 'light' as const }),
    onThemeApplied: () => ({ dispose: () => undefined }),
  } as unknown as PanelHost & Record<'panelShown' | 'panelReady' | 'messageFromPanel', ReturnType<typeof vi.fn>>;
  document.body.innerHTML = '<div id="host"></div>';
  root = createRoot(document.getElementById('host')!);
  await act(async () => root!.render(<PluginPanelView host={host} record={record} panel={panel} />));
  await act(() => vi.waitFor(() => expect(document.body.textContent).not.toBe(texts.panel.loading)));
  return host;
}

describe('the plugin panel view', () => {
  it('shows why a panel file could not be read', async () => {
    const host = await show({});
    const alert = document.querySelector('[role="alert"]')!;
    expect(alert.textContent).toBe('The panel of Acme could not be shown.acme.panel: no file main.html');
    expect(host.panelShown).toHaveBeenCalledWith(expect.anything(), 'main');
  });

  it('shows the page in a frame that takes messages only from that frame', async () => {
    const host = await show({ 'main.html': '<p>x</p>' });
    const frame = document.querySelector('iframe')!;
    expect(frame.className).toBe('vl-plugin-panel-frame');
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts');
    expect(frame.getAttribute('title')).toBe('Main');
    expect([frame.dataset.plugin, frame.dataset.pluginPanel]).toEqual(['acme.panel', 'main']);
    expect(frame.getAttribute('srcdoc')).toMatch(/^<!doctype html>\n<html data-vl-panel="main"/);

    const posted: unknown[] = [];
    vi.spyOn(frame.contentWindow!, 'postMessage').mockImplementation((data: unknown) => posted.push(data));
    const click = { type: 'go', event: 'click', id: '', data: {} };
    dispatchEvent(new MessageEvent('message', { data: { vl: 'ready' }, source: window }));
    dispatchEvent(new MessageEvent('message', { data: { vl: 'panel', message: click }, source: window }));
    expect(host.panelReady).not.toHaveBeenCalled();
    expect(host.messageFromPanel).not.toHaveBeenCalled();

    dispatchEvent(new MessageEvent('message', { data: { vl: 'ready' }, source: frame.contentWindow }));
    expect(posted).toEqual([{ vl: 'init', panelId: 'main', vars: { '--vl-bg': '#fff' }, kind: 'light' }]);
    const deliver = host.panelReady.mock.calls[0]![2] as (message: unknown) => void;
    deliver([{ selector: '#x', text: 'y' }]);
    expect(posted[1]).toEqual({ vl: 'message', message: [{ selector: '#x', text: 'y' }] });
    dispatchEvent(new MessageEvent('message', { data: { vl: 'panel', message: click }, source: frame.contentWindow }));
    dispatchEvent(
      new MessageEvent('message', { data: { vl: 'panel', message: { ...click, id: 3 } }, source: frame.contentWindow }),
    );
    expect(host.messageFromPanel.mock.calls.map((call) => call[2])).toEqual([
      { type: 'ready', event: 'ready', id: '', data: {} },
      click,
    ]);
  });
});
