// @vitest-environment jsdom
import { undo } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../src/services/app';
import { MemoryBackend } from '../../src/backend/memory/memory-backend';
import { registerSecurityTools } from '../../src/features/securitytools/register';
import { menuLabels, openInView } from '../support/app-views';
import { mapStore } from '../support/memory-store';

const detachers: Array<() => void> = [];
afterEach(() => {
  while (detachers.length) detachers.pop()!();
});

const AWS = 'AKIAIOSFODNN7EXAMPLE';

async function setup(text: string, selection?: [number, number]) {
  const backend = new MemoryBackend({ store: mapStore() });
  const app = new App(backend, await backend.bootstrap());
  registerSecurityTools(app);
  app.context.set('hasDocument', () => app.docs.active() !== null);
  app.context.set('pagedDocument', () => false);
  app.context.set('editorReadOnly', () => app.docs.active()?.isReadOnly() ?? false);
  const { doc, view, detach } = openInView(app, text);
  detachers.push(detach);
  if (selection) view.dispatch({ selection: EditorSelection.single(...selection) });
  const messages = () => app.notifications.items.get().map((n) => n.message);
  return { app, doc, view, messages, text: () => doc.state.doc.toString() };
}

/** Answers the password dialog once it has opened (the feature's code loads first). */
async function answerDialog(app: App, password: string | null) {
  await vi.waitFor(() => expect(app.dialogs.stack.get()).toHaveLength(1), { timeout: 5000 });
  app.dialogs.stack.get()[0]!.close(password);
}

describe('security commands', () => {
  it('lists the five commands in two groups', async () => {
    const { app } = await setup('');
    expect(menuLabels(app, 'tools/security')).toEqual([
      'Scan for Secrets & API Keys',
      'Redact Secrets & API Keys',
      'Sanitize Secrets & PII to New Tab',
      '-',
      'Encrypt Selection / File (AES-256-GCM)…',
      'Decrypt Selection / File (AES-256-GCM)…',
    ]);
  });

  it('scans without changing the text', async () => {
    const { app, messages, text } = await setup(`a ${AWS}\nb ${AWS}\nmail x@y.org`);
    await app.commands.execute('tools.scanSecrets');
    expect(messages()).toEqual(['Detected 2 potential secrets: AWS_KEY (2)']);
    expect(text()).toBe(`a ${AWS}\nb ${AWS}\nmail x@y.org`);
    const clean = await setup('nothing here');
    await clean.app.commands.execute('tools.scanSecrets');
    expect(clean.messages()).toEqual(['No secrets or credentials detected.']);
  });

  it('redacts the selection as one undoable edit', async () => {
    const source = `keep ${AWS}\nfix ${AWS}`;
    const { app, view, messages, text } = await setup(source, [source.indexOf('fix'), source.length]);
    const events: string[] = [];
    const dispatch = view.dispatch.bind(view);
    vi.spyOn(view, 'dispatch').mockImplementation((...specs: Parameters<typeof view.dispatch>) => {
      const spec = specs[0] as { userEvent?: string };
      if (spec && typeof spec === 'object' && 'userEvent' in spec && spec.userEvent) events.push(spec.userEvent);
      return dispatch(...specs);
    });
    expect(await app.commands.execute('tools.redactSecrets')).toBe(true);
    expect(text()).toBe(`keep ${AWS}\nfix [REDACTED_AWS_KEY_1]`);
    expect(events).toEqual(['input.redactSecrets']);
    expect(messages()).toEqual(['Redacted 1 secret (Undo with Ctrl/Cmd+Z).']);
    undo(view);
    expect(text()).toBe(source);
  });

  it('opens a sanitised copy with personal data masked', async () => {
    const { app, doc, messages, text } = await setup(`${AWS} x@y.org 10.0.0.8`);
    await app.commands.execute('tools.redactSecretsNewTab');
    expect(app.docs.active()).not.toBe(doc);
    expect(app.docs.active()!.state.doc.toString()).toBe('[REDACTED_AWS_KEY_1] [REDACTED_EMAIL_1] [REDACTED_IPV4_1]');
    expect(text()).toBe(`${AWS} x@y.org 10.0.0.8`);
    expect(messages()).toEqual(['Opened sanitized tab with 3 items redacted.']);
  });

  it('encrypts and decrypts the document through the password dialog', async () => {
    const source = 'top secret\nline two';
    const { app, view, messages, text } = await setup(source);
    const encrypting = app.commands.execute('tools.encryptText');
    await answerDialog(app, 'pw');
    expect(await encrypting).toBe(true);
    expect(text()).toMatch(/^-----BEGIN FENNIMAR ENCRYPTED-----\n[\s\S]+\n-----END FENNIMAR ENCRYPTED-----$/);
    expect(messages()).toEqual(['Encrypted with AES-256-GCM.']);

    const wrong = app.commands.execute('tools.decryptText');
    await answerDialog(app, 'nope');
    expect(await wrong).toBe(false);
    expect(messages().at(-1)).toBe('Incorrect password or corrupted encrypted block.');

    const decrypting = app.commands.execute('tools.decryptText');
    await answerDialog(app, 'pw');
    expect(await decrypting).toBe(true);
    expect(text()).toBe(source);
    expect(messages().at(-1)).toBe('Decrypted successfully.');
    undo(view);
    expect(text()).toMatch(/^-----BEGIN FENNIMAR/);
  });

  it('refuses to decrypt text that is not a block before asking for a password', async () => {
    const { app, messages } = await setup('plain text');
    expect(await app.commands.execute('tools.decryptText')).toBe(false);
    expect(app.dialogs.stack.get()).toHaveLength(0);
    expect(messages()).toEqual(['Selection or document is not an Fennimar+ encrypted block.']);
  });

  it('leaves the text alone when the dialog is cancelled', async () => {
    const { app, text } = await setup('abc');
    const encrypting = app.commands.execute('tools.encryptText');
    await answerDialog(app, null);
    expect(await encrypting).toBe(false);
    expect(text()).toBe('abc');
  });

  it('replaces nothing when the text changed before the encryption finished', async () => {
    const { app, view, messages, text } = await setup('abc');
    const encrypting = app.commands.execute('tools.encryptText');
    await vi.waitFor(() => expect(app.dialogs.stack.get()).toHaveLength(1), { timeout: 5000 });
    view.dispatch({ changes: { from: 3, insert: 'd' } });
    app.dialogs.stack.get()[0]!.close('pw');
    expect(await encrypting).toBe(false);
    expect(text()).toBe('abcd');
    expect(messages()).toEqual(['The text changed while it was being processed; nothing was replaced.']);
  });
});
