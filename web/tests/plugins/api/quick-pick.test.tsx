// @vitest-environment jsdom
// The plugin quick pick as the user sees it: the rows shown, the filter, the keys and the answer.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createWorkbenchServices, type WorkbenchServices } from '../../../src/services/workbench-services';
import { WorkbenchServicesContext } from '../../../src/services/ui/react/context';
import { DialogHost } from '../../../src/services/ui/react/DialogHost';
import { showQuickPickDialog, type QuickPickItem } from '../../../src/features/plugins/api/QuickPickDialog';
import texts from '../../../src/features/plugins/locales/view/en.json';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const english: Record<string, string> = {
  'plugins:quickPick.placeholder': texts.quickPick.placeholder,
  'plugins:quickPick.more': texts.quickPick.more,
  'plugins:quickPick.empty': texts.quickPick.empty,
  'common:actions.ok': 'OK',
  'common:actions.cancel': 'Cancel',
};
const translate = (key: string, options?: Record<string, unknown>) =>
  (english[key] ?? key).replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(options?.[name]));

let root: Root;
let services: WorkbenchServices;

beforeEach(async () => {
  document.body.innerHTML = '<div id="host"></div>';
  services = createWorkbenchServices({ os: 'linux', t: translate as never, plainTextOnly: true });
  root = createRoot(document.getElementById('host')!);
  await act(async () =>
    root.render(
      <WorkbenchServicesContext.Provider value={services}>
        <DialogHost />
      </WorkbenchServicesContext.Provider>,
    ),
  );
});

afterEach(async () => {
  await act(async () => root.unmount());
});

/** Opens the quick pick; answers its (still pending) answer, boxed so awaiting the box does not wait for it. */
async function open(items: QuickPickItem[], canPickMany = false, placeholder?: string) {
  let answer!: Promise<number | number[] | null>;
  await act(async () => {
    answer = showQuickPickDialog(services.dialogs, { title: 'Pick', items, canPickMany, locale: 'en', placeholder });
  });
  return { answer };
}

const filter = () => document.querySelector<HTMLInputElement>('.vl-quick-pick .vl-picker-filter')!;
const rows = () => [...document.querySelectorAll('.vl-quick-pick-row')];
const labels = () => rows().map((r) => r.querySelector('.vl-quick-pick-label')!.textContent);
const activeLabel = () =>
  document.querySelector('.vl-quick-pick-row[data-active="true"] .vl-quick-pick-label')?.textContent;

async function type(text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(filter(), text);
    filter().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function press(key: string, init: KeyboardEventInit = {}) {
  await act(async () => {
    filter().dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, ...init }));
  });
}

describe('the plugin quick pick', () => {
  it('shows at most 500 matching rows and counts the rest', async () => {
    await open(Array.from({ length: 600 }, (_, i) => ({ label: `item ${i}` })));
    expect(rows()).toHaveLength(500);
    expect(document.querySelector('.vl-quick-pick-more')?.textContent).toBe('100 more items: type to narrow the list');
    expect(filter().placeholder).toBe('Type to filter');
    expect(document.activeElement).toBe(filter());
    await type('item 59');
    expect(labels()).toEqual(['item 59', ...Array.from({ length: 10 }, (_, i) => `item ${590 + i}`)]);
    expect(document.querySelector('.vl-quick-pick-more')).toBeNull();
    await type('nothing like it');
    expect(rows()).toHaveLength(0);
    expect(document.querySelector('.vl-quick-pick-empty')?.textContent).toBe('No matching items');
  });

  it('matches label and description ignoring case and accents, wraps the arrows and picks with Enter', async () => {
    const { answer } = await open(
      [
        { label: 'Café', description: 'drinks' },
        { label: 'Tea', description: 'Crème', detail: 'hot' },
        { label: 'Water' },
      ],
      false,
      'Find a drink',
    );
    expect(filter().placeholder).toBe('Find a drink');
    await type('CRE');
    expect(labels()).toEqual(['Tea']);
    await type('');
    await press('ArrowUp');
    expect(activeLabel()).toBe('Water');
    await press('ArrowDown');
    expect(activeLabel()).toBe('Café');
    await type('cafe drinks');
    expect(activeLabel()).toBe('Café');
    await press('Enter');
    expect(await answer).toBe(0);
  });

  it('checks several items and answers their indices in order with Ctrl+Enter', async () => {
    const { answer } = await open([{ label: 'a' }, { label: 'b' }, { label: 'c' }], true);
    await press('ArrowDown');
    await press('ArrowDown');
    await press('Enter');
    await press('ArrowDown');
    await press('Enter');
    await press('Enter');
    await press('Enter');
    expect(rows().map((r) => r.getAttribute('aria-selected'))).toEqual(['true', 'false', 'true']);
    await press('Enter', { ctrlKey: true });
    expect(await answer).toEqual([0, 2]);
  });

  it('answers null when closed without a pick', async () => {
    const { answer } = await open([{ label: 'a' }]);
    await press('Escape');
    expect(await answer).toBeNull();
  });
});
