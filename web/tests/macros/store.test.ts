import { afterEach, describe, expect, it, vi } from 'vitest';
import { commandStep, loadMacros, parseMacros, saveMacros, serializeMacros } from '../../src/features/macros/store';

afterEach(() => vi.restoreAllMocks());

const steps = [{ type: 'text', text: 'abc' }];

describe('reading "macros.json"', () => {
  it.each([
    ['the versioned object', { version: 1, macros: [{ name: 'm1', steps }] }, [{ name: 'm1', steps }]],
    ['a bare array', [{ name: 'm1', steps }], [{ name: 'm1', steps }]],
    ['a name trimmed', [{ name: '  m1 ', steps }], [{ name: 'm1', steps }]],
    [
      'entries that are not macros',
      [7, null, 'x', [], { name: ' ', steps }, { name: 'no steps' }, { name: 'bad steps', steps: [{ type: 'text' }] }],
      [],
    ],
    [
      'steps that are neither text nor command dropped',
      [
        {
          name: 'm',
          steps: [
            { type: 'text', text: 1 },
            { type: 'command', id: '' },
            { type: 'command', id: 'edit.upperCase' },
            'x',
          ],
        },
      ],
      [{ name: 'm', steps: [{ type: 'command', id: 'edit.upperCase' }] }],
    ],
    [
      'a later duplicate replaces the earlier one and moves to the end',
      [
        { name: 'a', steps },
        { name: 'b', steps },
        { name: 'a', steps: [{ type: 'text', text: 'new' }] },
      ],
      [
        { name: 'b', steps },
        { name: 'a', steps: [{ type: 'text', text: 'new' }] },
      ],
    ],
    [
      'shortcuts kept when they parse as keys',
      [
        { name: 'a', shortcut: 'Ctrl-Alt-y', steps },
        { name: 'b', shortcut: 'Hyper-q', steps },
      ],
      [
        { name: 'a', shortcut: 'Ctrl-Alt-y', steps },
        { name: 'b', steps },
      ],
    ],
    ['an object without macros', { version: 1 }, []],
  ])('%s', (_name, data, expected) => {
    expect(parseMacros(JSON.stringify(data), 'linux')).toEqual(expected);
  });

  it.each([['{not json'], [''], [null]])('gives an empty list for %j', (text) => {
    expect(parseMacros(text, 'linux')).toEqual([]);
  });

  it('logs a read failure and starts empty', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const store = { configRead: async () => Promise.reject(new Error('denied')), configWrite: async () => undefined };
    expect(await loadMacros(store, 'linux')).toEqual([]);
    expect(error).toHaveBeenCalledWith('[vantorel] could not read macros.json', expect.any(Error));
  });
});

describe('writing "macros.json"', () => {
  it('writes the versioned object with two blanks and a final line break; a bare array comes back versioned', async () => {
    const files = new Map<string, string>([['macros.json', JSON.stringify([{ name: 'm1', steps }])]]);
    const store = {
      configRead: async (name: string) => files.get(name) ?? null,
      configWrite: async (name: string, text: string) => void files.set(name, text),
    };
    const macros = await loadMacros(store, 'linux');
    await saveMacros(store, [...macros, { name: 'm2', shortcut: 'F5', steps: [commandStep('edit.upperCase')] }]);
    expect(files.get('macros.json')).toBe(
      [
        '{',
        '  "version": 1,',
        '  "macros": [',
        '    {',
        '      "name": "m1",',
        '      "steps": [',
        '        {',
        '          "type": "text",',
        '          "text": "abc"',
        '        }',
        '      ]',
        '    },',
        '    {',
        '      "name": "m2",',
        '      "shortcut": "F5",',
        '      "steps": [',
        '        {',
        '          "type": "command",',
        '          "id": "edit.upperCase"',
        '        }',
        '      ]',
        '    }',
        '  ]',
        '}',
        '',
      ].join('\n'),
    );
    expect(parseMacros(serializeMacros(macros), 'linux')).toEqual(macros);
  });

  it('copies command arguments through JSON, dropping what JSON cannot hold', () => {
    const args = { matchCase: true, nested: { list: [1, 2] }, fn: () => 1 };
    const step = commandStep('edit.multiSelectNext', args);
    args.nested.list.push(3);
    expect(step).toEqual({
      type: 'command',
      id: 'edit.multiSelectNext',
      args: { matchCase: true, nested: { list: [1, 2] } },
    });
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(commandStep('x', cyclic)).toEqual({ type: 'command', id: 'x' });
    expect(commandStep('x', () => 1)).toEqual({ type: 'command', id: 'x' });
  });
});
