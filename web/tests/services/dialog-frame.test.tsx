// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createWorkbenchServices, type WorkbenchServices } from '../../src/services/workbench-services';
import { WorkbenchServicesContext } from '../../src/services/ui/react/context';
import { DialogFrame } from '../../src/services/ui/react/DialogFrame';
import { DialogHost } from '../../src/services/ui/react/DialogHost';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
let services: WorkbenchServices;
let activePane = 'main';

beforeEach(async () => {
  document.body.innerHTML =
    '<div data-pane="main"><input id="main-field"></div><div data-pane="sub"><input id="sub-field"></div><div id="host"></div>';
  host = document.getElementById('host')!;
  services = createWorkbenchServices({ os: 'linux', t: (k) => k, plainTextOnly: true, activePane: () => activePane });
  root = createRoot(host);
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
  activePane = 'main';
});

async function open(body: React.ReactNode) {
  let closeDialog!: () => void;
  let result!: Promise<unknown>;
  await act(async () => {
    result = services.dialogs.show((close) => {
      closeDialog = () => close();
      return (
        <DialogFrame title="T" onClose={() => close()}>
          {body}
        </DialogFrame>
      );
    }, 'gone');
  });
  return { close: async () => act(async () => closeDialog()), result };
}

const focusedId = () => (document.activeElement as HTMLElement | null)?.id || document.activeElement?.className;

describe('dialog frame focus', () => {
  it.each([
    [
      'an autofocus element first',
      <>
        <input id="text" />
        <button id="auto" autoFocus>
          a
        </button>
      </>,
      'auto',
    ],
    [
      'a text input before buttons',
      <>
        <button id="b" data-primary="true">
          p
        </button>
        <input id="text" />
      </>,
      'text',
    ],
    [
      'a checked radio',
      <>
        <button id="b">b</button>
        <input type="radio" id="r" defaultChecked />
      </>,
      'r',
    ],
    [
      'a primary button that is not dangerous',
      <>
        <button id="o">o</button>
        <button id="d" data-primary="true" data-danger="true">
          d
        </button>
        <button id="p" data-primary="true">
          p
        </button>
      </>,
      'p',
    ],
    [
      'another button, skipping danger and disabled ones',
      <>
        <button id="x" disabled>
          x
        </button>
        <button id="d" data-danger="true">
          d
        </button>
        <button id="o">o</button>
      </>,
      'o',
    ],
    ['the box when nothing else fits', <p>text</p>, 'vl-dialog'],
  ])('focuses %s', async (_, body, expected) => {
    const dialog = await open(body);
    expect(focusedId()).toBe(expected);
    await dialog.close();
  });

  it('gives the focus back to the text field that had it, and resolves with the dismiss value', async () => {
    document.getElementById('main-field')!.focus();
    const dialog = await open(<button id="ok">ok</button>);
    expect(focusedId()).toBe('ok');
    await dialog.close();
    expect(focusedId()).toBe('main-field');
    expect(await dialog.result).toBe('gone');
  });

  it('skips a field in a pane that is no longer active', async () => {
    document.getElementById('sub-field')!.focus();
    const dialog = await open(<button id="ok">ok</button>);
    activePane = 'main';
    await dialog.close();
    expect(focusedId()).not.toBe('sub-field');
  });

  it('closes on Escape without the window seeing it, and on a backdrop press', async () => {
    let windowSaw = 0;
    const onKey = () => windowSaw++;
    window.addEventListener('keydown', onKey);
    const first = await open(<input id="f" />);
    await act(async () => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(await first.result).toBe('gone');
    expect(windowSaw).toBe(0);
    window.removeEventListener('keydown', onKey);
    const second = await open(<input id="f" />);
    await act(async () => {
      document.querySelector('.vl-dialog-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(await second.result).toBe('gone');
  });
});

describe('message and prompt dialogs', () => {
  it('opens a prompt whose initial value fails validation with OK disabled', async () => {
    let answer!: Promise<string | null>;
    await act(async () => {
      answer = services.dialogs.prompt({ title: 'Name', value: '', validate: (v) => (v ? null : 'Required') });
    });
    const ok = document.querySelector<HTMLButtonElement>('.vl-dialog-footer [data-primary="true"]')!;
    expect(ok.disabled).toBe(true);
    expect(document.querySelector('.vl-prompt-error')?.textContent).toBe('Required');
    expect(document.activeElement?.classList.contains('vl-prompt-input')).toBe(true);
    await act(async () => document.querySelector<HTMLButtonElement>('.vl-dialog-close')!.click());
    expect(await answer).toBeNull();
  });

  it('resolves a message with the pressed button and carries the kind as a class', async () => {
    let answer!: Promise<string>;
    await act(async () => {
      answer = services.dialogs.message({
        kind: 'warning',
        title: 'Replace?',
        message: 'The file exists.',
        detail: 'More',
        buttons: [
          { id: 'yes', label: 'Yes', primary: true },
          { id: 'no', label: 'No' },
        ],
        cancelId: 'no',
      });
    });
    expect(document.querySelector('.vl-dialog')?.classList.contains('vl-message-warning')).toBe(true);
    expect(focusedId()).toBe('vl-btn vl-btn-primary');
    await act(async () => (document.activeElement as HTMLButtonElement).click());
    expect(await answer).toBe('yes');
  });
});
