import { describe, expect, it } from 'vitest';
import type { App } from '../../src/services/app';
import { registerEncoding } from '../../src/features/encoding/register';
import { registerFrameContextKeys } from '../../src/features/window/context-keys';
import { makeMemoryApp } from '../support/frame-app';

async function setup(files: Record<string, string> = {}): Promise<App> {
  const app = await makeMemoryApp({ files });
  registerFrameContextKeys(app);
  registerEncoding(app);
  return app;
}

const messages = (app: App) => app.notifications.items.get().map((n) => n.message);

describe('reinterpret and convert', () => {
  it('changes only the metadata of an untitled document when reinterpreting', async () => {
    const app = await setup();
    const doc = app.docs.newDocument('main', 'some text');
    await app.commands.execute('encoding.encodeIn', { encoding: 'utf-16le' });
    expect([doc.meta.encoding, doc.meta.bom, doc.isDirty()]).toEqual(['utf-16le', true, false]);
    expect(doc.text).toBe('some text');
  });

  it('converts in memory, without reading again, when only the mark differs', async () => {
    const app = await setup({ '/home/user/a.txt': 'café' });
    const doc = (await app.docs.open('/home/user/a.txt'))!;
    await app.backend.saveFile('/home/user/a.txt', 'changed on disk', { encoding: 'utf-8', bom: false, eol: 'lf' });
    expect(await app.commands.execute('encoding.encodeIn', { encoding: 'utf-8', bom: true })).toBe(true);
    expect([doc.text, doc.meta.bom, doc.isDirty()]).toEqual(['café', true, true]);
  });

  it('reads the file again in the new encoding and warns when it was lossy', async () => {
    const app = await setup({ '/home/user/b.txt': 'café' });
    const doc = (await app.docs.open('/home/user/b.txt'))!;
    expect(await app.commands.execute('encoding.encodeIn', { encoding: 'ANSI' })).toBe(true);
    expect([doc.text, doc.meta.encoding]).toEqual(['cafÃ©', 'windows-1252']);
    const checked = app.commands.get('encoding.encodeIn')!.checked!;
    expect(checked({ encoding: 'ansi', bom: false, choice: 'ansi' })).toBe(true);
    // The legacy encoding's own entry among the character sets stays unmarked: "ANSI" names it.
    expect(checked({ encoding: 'windows-1252', choice: 'windows-1252' })).toBe(false);
    expect(checked({ encoding: 'utf-8', bom: false, choice: 'utf-8' })).toBe(false);
  });

  it('reports an unknown encoding and leaves the document alone', async () => {
    const app = await setup();
    const doc = app.docs.newDocument('main', 'x');
    expect(await app.commands.execute('encoding.convertTo', { encoding: 'klingon' })).toBe(false);
    expect(messages(app)).toContain('Unknown encoding: klingon');
    expect(doc.meta.encoding).toBe('utf-8');
  });

  it('gives an empty untitled document the new encoding as metadata only, and converts others as an undoable change', async () => {
    const app = await setup();
    const empty = app.docs.newDocument('main', '');
    await app.commands.execute('encoding.convertTo', { encoding: 'windows-1251' });
    expect([empty.meta.encoding, empty.isDirty()]).toEqual(['windows-1251', false]);
    const full = app.docs.newDocument('main', 'text');
    await app.commands.execute('encoding.convertTo', { encoding: 'utf-16be' });
    expect([full.meta.encoding, full.meta.bom, full.isDirty()]).toEqual(['utf-16be', true, true]);
  });

  it('warns that a read-only document cannot be converted', async () => {
    const app = await setup();
    const doc = app.docs.newDocument('main', 'x');
    app.docs.setReadOnly(doc, true);
    // Run directly: the menu entry is disabled for a read-only active document.
    expect(
      await app.commands.get('encoding.convertTo')!.run({ encoding: 'utf-8', bom: true, docId: doc.id }, 'api'),
    ).toBe(false);
    expect(messages(app)).toContain('"new 1" is read-only.');
  });
});

describe('line endings', () => {
  it('sets the line ending of an empty untitled document as metadata and converts others', async () => {
    const app = await setup();
    const empty = app.docs.newDocument('main', '');
    await app.commands.execute('edit.setEol', { eol: 'cr' });
    expect([empty.meta.eol, empty.isDirty()]).toEqual(['cr', false]);
    const doc = app.docs.newDocument('main', 'a\nb');
    await app.commands.execute('edit.setEol', { eol: 'crlf' });
    expect([doc.meta.eol, doc.isDirty()]).toEqual(['crlf', true]);
    expect(app.commands.get('edit.setEol')!.checked!({ eol: 'crlf' })).toBe(true);
  });

  it('tells about mixed line endings and normalises them from the notice', async () => {
    const app = await setup({ '/home/user/mixed.txt': 'a\r\nb\nc\r\n' });
    const doc = (await app.docs.open('/home/user/mixed.txt'))!;
    const notice = app.notifications.items.get().find((n) => n.message.includes('mixes line endings'))!;
    expect(notice.message).toBe('"mixed.txt" mixes line endings. It will be saved with Windows (CR LF) line endings.');
    expect(notice.detail).toBe('/home/user/mixed.txt');
    notice.actions![0]!.run();
    expect(doc.meta.mixedEol).toBe(false);
    expect(app.notifications.items.get().some((n) => n.id === notice.id)).toBe(false);
  });

  it('warns that a binary file was opened as ISO 8859-1', async () => {
    const app = await setup({ '/home/user/data.bin': 'ab\u0000\u0001cd' });
    const doc = (await app.docs.open('/home/user/data.bin'))!;
    expect(doc.meta.binary).toBe(true);
    expect(messages(app)).toContain(
      '"data.bin" looks like a binary file. It was opened as ISO 8859-1 so every byte maps to one character and is written back unchanged; edit it with care.',
    );
  });
});
