// The pieces around a plugin worker: the worker source, the message-size estimate and the filter
// on the host texts an error from a worker may carry.
import { describe, expect, it } from 'vitest';
import { buildWorkerSource, WORKER_PRELUDE } from '../../../src/features/plugins/worker/worker-source';
import { estimateSize, MAX_MESSAGE_BYTES } from '../../../src/features/plugins/worker/message-size';
import { checkI18n, errorDisplayText, RpcError } from '../../../src/features/plugins/worker/rpc-error';
import { pingInterval, tickInterval } from '../../../src/features/plugins/worker/watchdog';

describe('the worker source', () => {
  it('wraps the checked script after the prelude and names it by plugin and file', () => {
    const source = buildWorkerSource('my.plugin', 'dist/main file.js', 'exports.x = import("y");');
    expect(source).toBe(
      `${WORKER_PRELUDE.replace(/\n$/, '')}\n;__vlDefine(function (module, exports, vl, require) {\n` +
        'exports.x = __vlImport("y");\n});\n//# sourceURL=vl-plugin://my.plugin/dist/main%20file.js\n',
    );
  });

  it('turns a script the code check refuses into an unsafeCode error with line and column', () => {
    let caught: unknown;
    try {
      buildWorkerSource('my.plugin', 'main.js', 'let a = b\n/c/g.exec(d)');
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeInstanceOf(RpcError);
    const error = caught as RpcError;
    expect(error.message).toMatch(/^the plugin's code cannot be checked: .*\(line 2, column 1\)$/);
    expect([error.code, error.i18n]).toEqual([
      'unsafeCode',
      { key: 'plugins:hostError.unsafeCode.ambiguous', vars: { line: '2', column: '1' } },
    ]);
  });
});

describe('the message-size estimate', () => {
  const cyclic: Record<string, unknown> = { a: 1 };
  cyclic.self = cyclic;
  it.each([
    ['a string', 'abc', 14],
    ['a number and a big integer', [1, 2n], 16 + 16 + 16],
    ['booleans, null and undefined', [true, null, undefined], 16 + 24 + 12],
    ['bytes', new Uint8Array(100), 116],
    ['an ArrayBuffer', new ArrayBuffer(10), 26],
    ['a Map', new Map([['k', 1]]), 16 + 10 + 8],
    ['a Set', new Set(['ab']), 16 + 12],
    ['an object', { ab: 'c' }, 16 + 12 + 10],
    ['an object seen twice counts once', [cyclic, cyclic], 16 + 16 + 16 + (8 + 2) + 8 + (8 + 8)],
  ])('counts %s', (_, value, size) => {
    expect(estimateSize(value)).toBe(size);
  });

  it('stops walking once past the limit', () => {
    const huge = Array.from({ length: 1000 }, () => 'x'.repeat(1000));
    const size = estimateSize(huge, 50000);
    expect(size).toBeGreaterThan(50000);
    expect(size).toBeLessThanOrEqual(50000 + 2008);
    expect(estimateSize('x'.repeat((MAX_MESSAGE_BYTES - 8) / 2))).toBe(MAX_MESSAGE_BYTES);
  });
});

describe('host texts carried by errors', () => {
  it.each([
    [
      { key: 'plugins:hostError.timeout', vars: { seconds: '5' } },
      { key: 'plugins:hostError.timeout', vars: { seconds: '5' } },
    ],
    [{ key: 'plugins:hostError.fsRead.notPicked' }, { key: 'plugins:hostError.fsRead.notPicked' }],
    [
      { key: 'plugins:hostError.x', vars: { v: 'y'.repeat(600) } },
      { key: 'plugins:hostError.x', vars: { v: 'y'.repeat(500) } },
    ],
    [{ key: 'common:ok' }, undefined],
    [{ key: 'plugins:hostError.' }, undefined],
    [{ key: `plugins:hostError.${'a'.repeat(61)}` }, undefined],
    [{ key: 'plugins:hostError.a-b' }, undefined],
    [{ key: 'plugins:hostError.a', vars: { n: 1 } }, undefined],
    [{ key: 'plugins:hostError.a', vars: { 'bad name': 'x' } }, undefined],
    [
      { key: 'plugins:hostError.a', vars: Object.fromEntries(Array.from({ length: 11 }, (_, i) => [`v${i}`, 'x'])) },
      undefined,
    ],
    [{ key: 'plugins:hostError.a', vars: ['x'] }, undefined],
    ['plugins:hostError.a', undefined],
  ])('accepts %j as %j', (given, kept) => {
    expect(checkI18n(given)).toEqual(kept);
  });

  it('shows the translated host text when there is one, else the message', () => {
    const translate = (key: string, vars?: Record<string, string>) =>
      key === 'plugins:hostError.timeout' ? `It did not finish within ${vars?.seconds} seconds.` : null;
    expect(
      errorDisplayText(
        new RpcError('m did not finish within 3 s', 'timeout', { key: 'timeout', vars: { seconds: '3' } }),
        translate,
      ),
    ).toBe('It did not finish within 3 seconds.');
    expect(errorDisplayText(new RpcError('plain', 'failed', { key: 'other' }), translate)).toBe('plain');
    expect(errorDisplayText(RpcError.fromWire({ message: 'forged', i18n: { key: 'common:x' } }), translate)).toBe(
      'forged',
    );
  });
});

describe('watchdog periods', () => {
  it.each([
    [50, 50, 25],
    [1000, 500, 125],
    [10000, 5000, 500],
    [300000, 5000, 500],
  ])('T = %i ms pings every %i ms and ticks every %i ms', (T, P, tick) => {
    expect([pingInterval(T), tickInterval(T)]).toEqual([P, tick]);
  });
});
