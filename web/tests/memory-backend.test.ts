import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decodeDocument, encodeDocument } from '../src/backend/memory/codec';
import { digestHex } from '../src/base/digests';
import { MemoryBackend } from '../src/backend/memory/memory-backend';
import { fromBase64, toBase64, type KeyValueStore } from '../src/backend/memory/storage';
import { RECORDED_TEXT_LIMIT } from '../src/backend/memory/domains/context';
import type { FsEvent } from '../src/backend/types';

function mapStore(map = new Map<string, string>()): KeyValueStore & { map: Map<string, string> } {
  return {
    map,
    get: (k) => map.get(k) ?? null,
    set: (k, v) => void map.set(k, v),
    remove: (k) => void map.delete(k),
    keys: () => [...map.keys()],
  };
}

const bytes = (...b: number[]) => Uint8Array.from(b);
const wait = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

describe('MemoryBackend shell', () => {
  it('answers bootstrap from the page query', async () => {
    const backend = new MemoryBackend({ store: mapStore(), query: '?open=/a.txt&open=/b.txt&nosession' });
    const info = await backend.bootstrap();
    expect(info.platform).toBe('web');
    expect(info.pendingOpens).toEqual([{ path: '/a.txt' }, { path: '/b.txt' }]);
    expect(info.flags).toEqual({ noSession: true, multiInstance: false });
    expect(info.encodings).toHaveLength(17);
    expect(info.encodings.find((e) => e.id === 'windows-874')?.label).toBe('TIS-620 / Windows-874');
  });

  it('keeps configuration entries and lists only direct children', async () => {
    const store = mapStore();
    const backend = new MemoryBackend({ store });
    await backend.configWrite('settings.json', '{}');
    await backend.configWrite('themes/dark.json', '{}');
    await backend.configWrite('themes/deep/x.json', '{}');
    backend.writeConfigBinary('themes/icon.png', bytes(1, 2));
    expect(await backend.configRead('settings.json')).toBe('{}');
    expect(await backend.configRead('missing.json')).toBeNull();
    expect(await backend.configList('themes')).toEqual(['dark.json', 'icon.png']);
    await backend.configDelete('settings.json');
    expect(store.map.has('vl-config:settings.json')).toBe(false);
  });

  it('seeds only an empty store and survives a reload through storage', async () => {
    const store = mapStore();
    const first = new MemoryBackend({ store, seed: { '/home/user/welcome.txt': 'hi\n' } });
    await first.saveFile('/home/user/x.txt', 'x', { encoding: 'utf-8', bom: false, eol: 'lf' });
    const second = new MemoryBackend({ store, seed: { '/home/user/other.txt': 'no' } });
    expect(second.readFileText('/home/user/welcome.txt')).toBe('hi\n');
    expect(second.readFileText('/home/user/other.txt')).toBeNull();
    const stat = await second.stat('/home/user/x.txt');
    expect(stat?.mtimeMs).toBe(1_700_000_002_000);
    const again = await second.saveFile('/home/user/x.txt', 'y', { encoding: 'utf-8', bom: false, eol: 'lf' });
    expect(again.kind === 'saved' && again.stat.mtimeMs).toBe(1_700_000_003_000);
  });

  it('keeps binary files of every size across a reload, also after one is rewritten', async () => {
    const store = mapStore();
    const first = new MemoryBackend({ store });
    const sized = (n: number, salt: number) => Uint8Array.from({ length: n }, (_, i) => (i * 31 + salt) & 0xff);
    const sizes = [0, 1, 2, 3, 24_575, 24_576, 24_577, 49_153];
    first.writeFiles(Object.fromEntries(sizes.map((n) => [`/b/${n}.bin`, sized(n, 7)])));
    first.writeFiles({ '/b/1.bin': sized(50_000, 3), '/b/0.bin': sized(5, 1) });
    const second = new MemoryBackend({ store });
    for (const n of sizes) {
      const expected = n === 1 ? sized(50_000, 3) : n === 0 ? sized(5, 1) : sized(n, 7);
      expect(await second.readFileBytes(`/b/${n}.bin`, 1 << 20)).toEqual(expected);
    }
  });

  it('encodes base64 like the standard across chunk boundaries', () => {
    for (const n of [0, 1, 2, 3, 4, 24_575, 24_576, 24_577, 24_578, 73_729]) {
      const data = Uint8Array.from({ length: n }, (_, i) => (i * 131 + 17) & 0xff);
      const text = toBase64(data);
      expect(text).toBe(Buffer.from(data).toString('base64'));
      expect(fromBase64(text)).toEqual(data);
    }
  });

  it('answers dialogs from the queue and records close requests', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    backend.queueOpenDialog('/a.txt');
    backend.queueSaveDialog(null);
    expect(await backend.showOpenDialog({ title: 'Open' })).toEqual(['/a.txt']);
    expect(await backend.showSaveDialog({})).toBeNull();
    expect(backend.dialogLog.map((d) => d.kind)).toEqual(['open', 'save']);
    const order: string[] = [];
    backend.onCloseRequested(() => (order.push('a'), false));
    backend.onCloseRequested(() => (order.push('b'), true));
    expect(await backend.requestClose()).toBe(false);
    expect(order).toEqual(['a']);
  });
});

describe('MemoryBackend domains', () => {
  it('reads the test hooks live from the domain that holds their state', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    expect([backend.isAlwaysOnTop, backend.lastAppMenu, backend.processes.length]).toEqual([false, null, 0]);
    await backend.setAlwaysOnTop(true);
    await backend.setAppMenu({ items: [] });
    await backend.runProcess('r1', { commandLine: 'echo hi', capture: true }, () => undefined);
    expect([backend.isAlwaysOnTop, backend.lastAppMenu, backend.processes.length]).toEqual([true, { items: [] }, 1]);
    backend.lastAppMenu = null;
    await backend.setAppMenu({ items: [{ kind: 'separator' }] });
    expect(backend.lastAppMenu).toEqual({ items: [{ kind: 'separator' }] });
  });

  it('shares one file system and one call log between the domains', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    await backend.saveFile('/w/a.bin', 'AB', { encoding: 'utf-8', bom: false, eol: 'lf' });
    expect(await backend.hexReadSlice('/w/a.bin', 0, 10)).toEqual({ totalSize: 2, offset: 0, bytes: [65, 66] });
    expect(Array.from(await backend.readFileBytes('/w/a.bin', 10))).toEqual([65, 66]);
    expect(await backend.listDir('/w')).toMatchObject([{ name: 'a.bin' }]);
    expect(backend.calls.map((c) => c.method)).toEqual(['saveFile', 'readFileBytes', 'listDir']);
  });

  it('logs a large text by its length, so the log keeps no copy of it', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    const large = 'x'.repeat(RECORDED_TEXT_LIMIT + 1);
    const small = 'y'.repeat(RECORDED_TEXT_LIMIT);
    await backend.configWrite('backup/a.txt', large);
    await backend.configWrite('backup/b.txt', small);
    expect(backend.calls.map((c) => c.args)).toEqual([
      ['backup/a.txt', `[${RECORDED_TEXT_LIMIT + 1} characters]`],
      ['backup/b.txt', small],
    ]);
    // What was written is kept whole.
    expect(await backend.configRead('backup/a.txt')).toBe(large);
  });
});

describe('MemoryBackend file system', () => {
  let backend: MemoryBackend;
  beforeEach(() => {
    backend = new MemoryBackend({ store: mapStore() });
  });

  it('emits create events for missing parents, outermost first, in one batch', async () => {
    const events: FsEvent[][] = [];
    backend.watch(['/'], { recursive: true }, (batch) => events.push(batch));
    await backend.saveFile('/a/b/c.txt', '', { encoding: 'utf-8', bom: false, eol: 'lf' });
    await wait(50);
    expect(events).toEqual([
      [
        { kind: 'create', paths: ['/a'] },
        { kind: 'create', paths: ['/a/b'] },
        { kind: 'create', paths: ['/a/b/c.txt'] },
      ],
    ]);
  });

  it('delivers only direct children to a non-recursive watcher', async () => {
    const events: FsEvent[] = [];
    backend.writeFiles({ '/w/keep.txt': '' });
    backend.watch(['/w'], { recursive: false }, (batch) => events.push(...batch));
    backend.writeFiles({ '/w/a.txt': '1', '/w/sub/b.txt': '2' });
    await wait(50);
    expect(events.map((e) => e.paths[0])).toEqual(['/w/a.txt', '/w/sub']);
  });

  it('lists folders with files first and refuses what is missing', async () => {
    backend.writeFiles({ '/p/z.txt': 'zz', '/p/.hidden': '', '/p/d/in.txt': '' });
    await backend.createDir('/p/empty');
    const names = (await backend.listDir('/p')).map((e) => [e.name, e.kind, e.hidden]);
    expect(names).toEqual([
      ['z.txt', 'file', false],
      ['.hidden', 'file', true],
      ['d', 'dir', false],
      ['empty', 'dir', false],
    ]);
    await expect(backend.listDir('/p/z.txt')).rejects.toMatchObject({
      code: 'invalidInput',
      message: 'not a directory',
    });
    await expect(backend.listDir('/nope')).rejects.toMatchObject({
      code: 'notFound',
      message: 'No such folder: /nope',
    });
    await expect(backend.createFile('/p/z.txt')).rejects.toMatchObject({ code: 'alreadyExists' });
    await expect(backend.createFile('/q/new.txt')).rejects.toMatchObject({
      code: 'notFound',
      message: 'No such folder: /q',
    });
  });

  it('creates the user-language folder when missing and keeps it across a reload', async () => {
    const store = mapStore();
    const first = new MemoryBackend({ store });
    expect(await first.udlFolderPath()).toBe('/config/userDefineLangs');
    expect(await first.udlFolderPath()).toBe('/config/userDefineLangs');
    expect((await first.listDir('/config')).map((e) => [e.name, e.kind])).toEqual([['userDefineLangs', 'dir']]);
    expect(await new MemoryBackend({ store }).stat('/config/userDefineLangs')).toMatchObject({ isDir: true });
  });

  it('keeps the folder when its last file is trashed and refuses the root', async () => {
    backend.writeFiles({ '/t/only.txt': '' });
    await backend.trashPath('/t/only.txt');
    expect(await backend.stat('/t')).toMatchObject({ isDir: true });
    await expect(backend.trashPath('/')).rejects.toMatchObject({ message: 'cannot trash the root folder' });
    await expect(backend.trashPath('/t/only.txt')).rejects.toMatchObject({ code: 'notFound' });
  });

  it('renames folders with their content and refuses moving a folder into itself', async () => {
    backend.writeFiles({ '/r/a/x.txt': 'x', '/r/a/deep/y.txt': 'y' });
    await expect(backend.renamePath('/r/a', '/r/a/inner')).rejects.toMatchObject({
      message: 'cannot move a folder into itself',
    });
    await backend.renamePath('/r/a', '/r/b');
    expect(backend.readFileText('/r/b/deep/y.txt')).toBe('y');
    expect(await backend.stat('/r/a')).toBeNull();
    expect(await backend.stat('/r')).toMatchObject({ isDir: true });
    await expect(backend.renamePath('/r/missing', '/r/c')).rejects.toMatchObject({ code: 'notFound' });
  });

  it('answers a folder watch add with the paths it cannot watch', async () => {
    backend.writeFiles({ '/f/a.txt': '' });
    const watch = backend.watchFolders({ recursive: true }, () => undefined);
    expect(await watch.add(['/f', '/f/a.txt', '/missing'])).toEqual(['/f/a.txt', '/missing']);
    watch.dispose();
  });

  it('walks honouring hidden entries, excludes, .gitignore and maxFiles', async () => {
    backend.writeFiles({
      '/ws/.gitignore': 'build/\n*.log\n# comment\n!keep.log\nsub/skip.txt\n',
      '/ws/a.txt': '',
      '/ws/app.log': '',
      '/ws/build/out.js': '',
      '/ws/.git/config': '',
      '/ws/node_modules/m.js': '',
      '/ws/sub/skip.txt': '',
      '/ws/sub/keep.txt': '',
    });
    const seen: string[] = [];
    const handle = backend.walkFiles(['/ws'], { includeHidden: false, exclude: ['node_modules'] }, (b) =>
      seen.push(...b),
    );
    expect(await handle.done).toEqual({ files: 2, truncated: false, cancelled: false });
    expect(seen).toEqual(['/ws/a.txt', '/ws/sub/keep.txt']);
    const limited = backend.walkFiles(['/ws'], { maxFiles: 1, respectGitignore: false }, () => undefined);
    expect(await limited.done).toEqual({ files: 1, truncated: true, cancelled: false });
  });

  it('hashes files with standard digests and reports folders and missing paths', async () => {
    backend.writeFiles({ '/h/abc.txt': 'abc' });
    const progress = vi.fn();
    const results = await backend.hashFiles(['/h/abc.txt', '/h', '/none'], 'md5', { onProgress: progress });
    expect(results).toEqual([
      { path: '/h/abc.txt', hash: '900150983cd24fb0d6963f7d28e17f72' },
      { path: '/h', error: { code: 'isDirectory', message: 'is a directory', path: '/h' } },
      { path: '/none', error: { code: 'notFound', message: 'No such file: /none', path: '/none' } },
    ]);
    expect(progress).toHaveBeenCalledWith({ index: 0, path: '/h/abc.txt', done: 3, total: 3 });
    await expect(backend.hashFiles(['/h/abc.txt'], 'sha1', { signal: AbortSignal.abort() })).rejects.toMatchObject({
      code: 'cancelled',
      message: 'hashing cancelled',
    });
  });

  it('checks extensions and records default applications', async () => {
    backend.configureDefaultApps({ supported: ['txt', 'md'], failing: { md: 'refused' } });
    await expect(backend.defaultAppsStatus(['TXT'])).rejects.toMatchObject({ message: 'not a file extension: "TXT"' });
    expect(await backend.setDefaultApps(new Set(['txt', 'md', 'rs']))).toEqual([
      { ext: 'txt', ok: true, error: null },
      { ext: 'md', ok: false, error: 'refused' },
      { ext: 'rs', ok: false, error: 'not supported on this system' },
    ]);
    expect((await backend.defaultAppsStatus(['txt']))[0]).toEqual({
      ext: 'txt',
      isDefault: true,
      handler: 'Fennimar+',
      supported: true,
    });
  });
});

describe('tail reading and real paths', () => {
  let backend: MemoryBackend;
  beforeEach(() => {
    backend = new MemoryBackend({ store: mapStore() });
  });
  const euro = [0xe2, 0x82, 0xac];
  it.each([
    [
      'an incomplete UTF-8 character is held back',
      [0x61, 0x62, ...euro.slice(0, 2)],
      0,
      'utf-8',
      undefined,
      { text: 'ab', newOffset: 2 },
    ],
    ['the whole character arrives', [0x61, 0x62, ...euro], 2, 'utf-8', undefined, { text: '\u20ac', newOffset: 5 }],
    [
      'a byte-order mark is skipped at offset 0',
      [0xef, 0xbb, 0xbf, 0x68],
      0,
      'utf-8',
      undefined,
      { text: 'h', newOffset: 4 },
    ],
    ['half a mark gives nothing', [0xef, 0xbb], 0, 'utf-8', undefined, { text: '', newOffset: 0 }],
    [
      'maxBytes below 8 reads 8',
      [...'0123456789'].map((c) => c.charCodeAt(0)),
      0,
      'utf-8',
      1,
      { text: '01234567', newOffset: 8 },
    ],
    [
      'an offset beyond the end is truncated',
      [0x61],
      5,
      'utf-8',
      undefined,
      { text: '', newOffset: 5, truncated: true },
    ],
    [
      'a UTF-16 high surrogate and odd byte are held',
      [0x61, 0, 0x3d, 0xd8, 0],
      0,
      'utf-16le',
      undefined,
      { text: 'a', newOffset: 2 },
    ],
  ])('%s', async (_name, bytes, offset, encoding, maxBytes, expected) => {
    backend.writeFiles({ '/t/log.txt': Uint8Array.from(bytes) });
    const result = await backend.readTail('/t/log.txt', offset, encoding, maxBytes);
    expect(result).toMatchObject({ truncated: false, lossy: false, size: bytes.length, ...expected });
  });

  it('refuses unknown encodings before the file, folders and missing files', async () => {
    backend.writeFiles({ '/t/a.txt': 'x' });
    await expect(backend.readTail('/t/none', 0, 'no-such')).rejects.toMatchObject({
      code: 'unsupportedEncoding',
      message: 'unsupported encoding: no-such',
    });
    await expect(backend.readTail('/t', 0, 'utf-8')).rejects.toMatchObject({
      code: 'isDirectory',
      message: 'path is a directory',
    });
    await expect(backend.readTail('/t/none', 0, 'utf-8')).rejects.toMatchObject({ code: 'notFound' });
  });

  it('resolves "." and ".." of absolute paths that exist', async () => {
    backend.writeFiles({ '/t/a.txt': 'x' });
    expect(await backend.pluginRealPath('/t/./x/../a.txt')).toBe('/t/a.txt');
    await expect(backend.pluginRealPath('t/a.txt')).rejects.toMatchObject({
      code: 'invalidInput',
      message: 'not an absolute path: t/a.txt',
    });
    await expect(backend.pluginRealPath('/t/b.txt')).rejects.toMatchObject({ code: 'notFound', path: '/t/b.txt' });
  });
});

describe('digests', () => {
  it.each([
    ['md5', ''],
    ['sha1', 'abc'],
    ['sha256', 'abc'],
  ] as const)('%s of %j matches the standard value', async (alg, text) => {
    const expected = {
      md5: 'd41d8cd98f00b204e9800998ecf8427e',
      sha1: 'a9993e364706816aba3e25717850c26c9cd0d89d',
      sha256: 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    }[alg];
    expect(await digestHex(alg, new TextEncoder().encode(text))).toBe(expected);
  });

  it('md5 handles inputs across block boundaries', async () => {
    // 56 and 64 bytes need an extra padding block.
    expect(await digestHex('md5', new Uint8Array(56).fill(97))).toBe('3b0c8ac703f828b04c6c197006d17218');
    expect(await digestHex('md5', new Uint8Array(64).fill(97))).toBe('014842d480b571495a4a0363793f7367');
  });
});

describe('decoding', () => {
  it.each([
    ['empty', bytes(), 'utf-8', 'empty', ''],
    ['UTF-8 BOM', bytes(0xef, 0xbb, 0xbf, 0x61), 'utf-8', 'bom', 'a'],
    ['UTF-16LE BOM', bytes(0xff, 0xfe, 0x61, 0), 'utf-16le', 'bom', 'a'],
    ['UTF-16BE BOM', bytes(0xfe, 0xff, 0, 0x61), 'utf-16be', 'bom', 'a'],
    ['UTF-16LE without BOM', bytes(0x61, 0, 0x62, 0, 0x63, 0, 0x64, 0), 'utf-16le', 'utf16Heuristic', 'abcd'],
    ['binary', bytes(0x61, 0, 0x62), 'iso-8859-1', 'binary', 'a\u0000b'],
    ['ascii', bytes(0x61), 'utf-8', 'ascii', 'a'],
    ['utf-8', bytes(0xc3, 0xa9), 'utf-8', 'utf8', 'é'],
    ['legacy guess', bytes(0x80), 'windows-1252', 'guess', '€'],
  ])('%s', (_name, input, encoding, source, text) => {
    const decoded = decodeDocument(input);
    expect([decoded.meta.encoding, decoded.meta.detectedBy, decoded.text]).toEqual([encoding, source, text]);
  });

  it('uses windows-1254 for a Turkish hint and the ANSI encoding when given', () => {
    expect(decodeDocument(bytes(0xfd), { detect: { localeHint: 'tr-TR' } }).meta.encoding).toBe('windows-1254');
    expect(decodeDocument(bytes(0xfd), { detect: { ansi: 'windows-1251' } }).meta).toMatchObject({
      encoding: 'windows-1251',
      detectedBy: 'ansi',
    });
    expect(decodeDocument(bytes(0x61), { detect: { ansi: 'windows-1251', asciiAsAnsi: true } }).meta.encoding).toBe(
      'windows-1251',
    );
  });

  it('resolves forced encodings and refuses unknown ones', () => {
    expect(decodeDocument(bytes(0xe9), { encoding: 'latin1' })).toMatchObject({
      text: 'é',
      meta: { encoding: 'iso-8859-1', detectedBy: 'override' },
    });
    expect(decodeDocument(bytes(0x80), { encoding: 'iso-8859-1' }).text).toBe('\u0080');
    expect(() => decodeDocument(bytes(1), { encoding: 'cp437' })).toThrow('unsupported encoding: cp437');
    expect(decodeDocument(bytes(0xff), { encoding: 'utf-8' }).meta.lossy).toBe(true);
  });

  it('normalises line endings unless mixed ones are preserved', () => {
    const input = new TextEncoder().encode('a\r\nb\r\nc\n');
    expect(decodeDocument(input)).toMatchObject({
      text: 'a\nb\nc\n',
      meta: { eol: 'crlf', mixedEol: true, eolPreserved: false, eolStats: { crlf: 2, lf: 1, cr: 0 } },
    });
    expect(decodeDocument(input, { preserveMixedEol: true })).toMatchObject({
      text: 'a\r\nb\r\nc\n',
      meta: { eolPreserved: true },
    });
    expect(decodeDocument(new TextEncoder().encode('x'), { defaultEol: 'crlf' }).meta.eol).toBe('crlf');
  });
});

describe('encoding', () => {
  const target = (encoding: string, extra = {}) => ({ encoding, bom: false, eol: 'lf' as const, ...extra });

  it('reports the euro sign as unmappable in ISO 8859-1 but writes it in windows-1252', () => {
    expect(encodeDocument('€x', target('iso-8859-1'))).toEqual({
      unmappable: { line: 1, column: 1, ch: '€', count: 1 },
    });
    expect(encodeDocument('€x', target('windows-1252'))).toEqual({ bytes: bytes(0x80, 0x78) });
  });

  it('counts lines and code-point columns after line-ending conversion', () => {
    expect(encodeDocument('a\n😀b€€', target('iso-8859-1', { eol: 'crlf' }))).toEqual({
      unmappable: { line: 2, column: 1, ch: '😀', count: 3 },
    });
    expect(encodeDocument('€\n€', target('iso-8859-1', { replaceUnmappable: true, eol: 'cr' }))).toEqual({
      bytes: bytes(0x3f, 0x0d, 0x3f),
    });
  });

  it('writes BOMs for the Unicode encodings and refuses multi-byte legacy ones', () => {
    expect(encodeDocument('a', target('utf-16be', { bom: true }))).toEqual({ bytes: bytes(0xfe, 0xff, 0, 0x61) });
    expect(encodeDocument('a\n', target('utf-8', { bom: true, eol: 'crlf' }))).toEqual({
      bytes: bytes(0xef, 0xbb, 0xbf, 0x61, 13, 10),
    });
    expect(() => encodeDocument('a', target('shift_jis'))).toThrow('saving as shift_jis needs the desktop app');
  });
});

describe('MemoryBackend documents', () => {
  afterEach(() => vi.useRealTimers());

  it('opens, refuses read-only saves and too-large files', async () => {
    const backend = new MemoryBackend({ store: mapStore() });
    backend.writeFiles({ '/d/a.txt': 'héllo\r\n' });
    const opened = await backend.openFile('/d/a.txt');
    expect(opened).toMatchObject({
      path: '/d/a.txt',
      text: 'héllo\n',
      meta: { eol: 'crlf', encoding: 'utf-8' },
      stat: { size: 8 },
    });
    await expect(backend.openFile('/d/a.txt', { maxSize: 4 })).rejects.toMatchObject({
      code: 'tooLarge',
      message: 'file is 8 bytes',
    });
    await expect(backend.openFile('/d/none')).rejects.toMatchObject({
      code: 'notFound',
      message: 'No such file: /d/none',
    });
    backend.setFileReadOnly('/d/a.txt', true);
    await expect(backend.saveFile('/d/a.txt', 'x', { encoding: 'utf-8', bom: false, eol: 'lf' })).rejects.toMatchObject(
      {
        code: 'permissionDenied',
        message: 'file is read-only',
      },
    );
  });
});
