// A test page that mounts the workbench UI layer with its services, without the App.
import { createRoot } from 'react-dom/client';
import { createWorkbenchServices } from '../../../src/services/workbench-services';
import { WorkbenchServicesContext } from '../../../src/services/ui/react/context';
import { DialogHost } from '../../../src/services/ui/react/DialogHost';
import { PanelRegionView } from '../../../src/services/ui/react/PanelRegionView';
import { Toasts } from '../../../src/services/ui/react/Toasts';

const texts: Record<string, string> = {
  'common:actions.close': 'Close',
  'common:actions.ok': 'OK',
  'common:actions.cancel': 'Cancel',
  'test:panel.title': 'Test Panel',
};

const services = createWorkbenchServices({
  os: 'linux',
  t: (key) => texts[key] ?? key,
  plainTextOnly: true,
  userKeybindings: [{ key: 'Ctrl-Alt-n', command: 'test.notify' }],
});
const { commands, dialogs, notifications, panels, keybindings } = services;
const results: unknown[] = [];

panels.register({
  id: 'test.panel',
  title: 'test:panel.title',
  region: 'bottom',
  toggleCommand: 'test.togglePanel',
  render: () => (
    <div className="test-panel-body">
      <input className="test-panel-input" aria-label="panel field" />
    </div>
  ),
});

commands.registerAll([
  {
    id: 'test.togglePanel',
    title: 'Toggle panel',
    keys: [{ key: 'Mod-Shift-y' }],
    run: () => panels.toggle('test.panel'),
  },
  {
    id: 'test.message',
    title: 'Message',
    keys: [{ key: 'F6' }],
    when: '!dialogOpen',
    run: async () => {
      results.push(
        await dialogs.message({
          kind: 'question',
          title: 'Save changes?',
          message: 'The document has unsaved changes.',
          buttons: [
            { id: 'save', label: 'Save', primary: true },
            { id: 'discard', label: 'Discard', danger: true },
            { id: 'cancel', label: 'Cancel' },
          ],
          cancelId: 'cancel',
        }),
      );
    },
  },
  {
    id: 'test.prompt',
    title: 'Prompt',
    keys: [{ key: 'F7' }],
    when: '!dialogOpen',
    run: async () => {
      results.push(
        await dialogs.prompt({
          title: 'Rename',
          label: 'New name',
          value: 'old.txt',
          validate: (v) => (v.trim() === '' ? 'A name is required.' : null),
        }),
      );
    },
  },
  {
    id: 'test.notify',
    title: 'Notify',
    keys: [{ key: 'F8' }],
    run: () =>
      notifications.warn('Disk almost full', 'Only 1 MB left.', [
        { label: 'Details', run: () => results.push('details') },
      ]),
  },
]);
services.context.set('dialogOpen', () => dialogs.isOpen);

window.addEventListener('keydown', keybindings.handleGlobalKeydown);

function Harness() {
  return (
    <div className="vl-app" data-os="linux">
      <input id="start" aria-label="start field" />
      <PanelRegionView region="bottom" />
      <DialogHost />
      <Toasts />
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <WorkbenchServicesContext.Provider value={services}>
    <Harness />
  </WorkbenchServicesContext.Provider>,
);
Object.assign(globalThis, { __ui: services, __uiResults: results });
document.body.dataset.ready = 'true';
