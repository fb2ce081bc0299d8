// @vitest-environment jsdom
// The consent dialog as the user sees it: its exact texts and how each way of closing it answers.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { App } from '../../src/services/app';
import { WorkbenchServicesContext } from '../../src/services/ui/react/context';
import { DialogHost } from '../../src/services/ui/react/DialogHost';
import { createWorkbenchServices, type WorkbenchServices } from '../../src/services/workbench-services';
import { askConsent } from '../../src/features/pluginstore/ConsentDialog';
import type { ConsentRequest } from '../../src/features/pluginstore/consent';
import { permissionRequests } from '../../src/base/plugin-manifest/requests';
import english from '../../src/features/pluginstore/locales/view/en.json';
import pluginTexts from '../../src/features/plugins/locales/en.json';
import { mapStore } from '../support/map-store';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let services: WorkbenchServices;

beforeEach(async () => {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  app.i18n.addBundle('pluginstore', { en: english });
  app.i18n.addBundle('plugins', { en: pluginTexts });
  document.body.innerHTML = '<div id="host"></div>';
  services = createWorkbenchServices({ os: 'linux', t: app.t, plainTextOnly: true });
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

const request = (extra: Partial<ConsentRequest> = {}): ConsentRequest => ({
  mode: 'install',
  name: 'Acme Tools',
  version: '1.2.0',
  publisher: 'Acme',
  requests: [],
  previousVersion: null,
  fromFile: false,
  ...extra,
});

async function open(consent: ConsentRequest) {
  let answer!: Promise<boolean>;
  await act(async () => {
    answer = askConsent(services.dialogs, consent);
  });
  const box = document.querySelector<HTMLElement>('.vl-pstore-consent')!;
  return { answer, box };
}

const text = (box: HTMLElement, selector: string) => box.querySelector(selector)?.textContent ?? null;
const buttons = (box: HTMLElement) =>
  [...box.querySelectorAll<HTMLButtonElement>('.vl-dialog-footer button')].map((b) => b.textContent);

describe('the consent dialog', () => {
  it('asks to install with every permission, its hosts and its scope', async () => {
    const { answer, box } = await open(
      request({
        requests: permissionRequests({
          network: ['api.acme.example', '*.cdn.example'],
          'fs.read': { scope: 'userSelected' },
          'editor.write': true,
        }),
      }),
    );
    expect(text(box, '.vl-dialog-title')).toBe('Install Plugin');
    expect(text(box, '.vl-pstore-consent-name')).toBe('Acme Tools');
    expect(text(box, '.vl-pstore-consent-version')).toBe('1.2.0');
    expect(text(box, '.vl-pstore-consent-origin')).toBe('by Acme');
    expect(box.querySelector('.vl-pstore-consent-head svg')?.getAttribute('width')).toBe('28');
    expect(text(box, '.vl-pstore-consent-asks')).toBe('It asks for permission to:');
    expect([...box.querySelectorAll('.vl-pstore-consent-list li')].map((li) => li.textContent)).toEqual([
      'editor.write change the document',
      'fs.read read files (files you pick for it)',
      'network use the network (api.acme.example, *.cdn.example)',
    ]);
    expect(text(box, '.vl-pstore-consent-note')).toBe(
      'Plugins run in a sandbox and can do only what these permissions allow. Install plugins from publishers you trust.',
    );
    expect(buttons(box)).toEqual(['Install', 'Cancel']);
    await act(async () => box.querySelector<HTMLButtonElement>('[data-primary="true"]')!.click());
    expect(await answer).toBe(true);
  });

  it.each<[string, Partial<ConsentRequest>, string, string, string[]]>([
    [
      'an install without permissions',
      {},
      'by Acme',
      'It asks for no permissions: it can only add commands, settings, languages and themes.',
      ['Install', 'Cancel'],
    ],
    [
      'an update without new permissions',
      { mode: 'update', previousVersion: '1.0.0' },
      'by Acme · replaces version 1.0.0',
      'It asks for no new permissions.',
      ['Update', 'Cancel'],
    ],
    [
      'an update from a file with a new permission',
      { mode: 'update', previousVersion: '1.0.0', fromFile: true, requests: [{ permission: 'fs.read', scope: 'any' }] },
      'by Acme · replaces version 1.0.0 · from a file',
      'The new version also asks for permission to:',
      ['Update', 'Cancel'],
    ],
  ])('words %s', async (_, extra, origin, asks, labels) => {
    const { box } = await open(request(extra));
    expect(text(box, '.vl-dialog-title')).toBe(extra.mode === 'update' ? 'Update Plugin' : 'Install Plugin');
    expect(text(box, '.vl-pstore-consent-origin')).toBe(origin);
    expect(text(box, '.vl-pstore-consent-asks')).toBe(asks);
    expect(buttons(box)).toEqual(labels);
    if (extra.requests) expect(text(box, '.vl-pstore-consent-list')).toBe('fs.read read files (any file)');
  });

  it.each<[string, (box: HTMLElement) => void]>([
    ['Escape', (box) => box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))],
    [
      'Cancel',
      (box) => [...box.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === 'Cancel')!.click(),
    ],
    ['the close button', (box) => box.querySelector<HTMLButtonElement>('.vl-dialog-close')!.click()],
  ])('answers no to %s', async (_, close) => {
    const { answer, box } = await open(request());
    await act(async () => close(box));
    expect(await answer).toBe(false);
    expect(document.querySelector('.vl-pstore-consent')).toBeNull();
  });

  it('stays open after a click beside it', async () => {
    const { box } = await open(request());
    const backdrop = document.querySelector<HTMLElement>('.vl-dialog-backdrop')!;
    await act(async () => backdrop.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(document.querySelector('.vl-pstore-consent')).toBe(box);
  });
});
