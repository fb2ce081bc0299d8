import { Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { OutputBuffer, type OutputOp } from '../../src/features/run/output-buffer';
import { RunOutput } from '../../src/features/run/output-view';

/** Applies edits in order to a plain document, as the view does. */
function applyOps(doc: Text, ops: OutputOp[]): Text {
  for (const op of ops) {
    doc =
      op.type === 'append'
        ? doc.replace(op.at, op.at, Text.of(op.text.split('\n')))
        : doc.replace(op.from, op.to, Text.empty);
  }
  return doc;
}

function shown(
  writes: Array<[stream: 'stdout' | 'stderr', text: string]>,
  limits?: { maxChars?: number; maxLines?: number },
) {
  const buffer = new OutputBuffer(limits);
  let doc = Text.empty;
  for (const [stream, text] of writes) {
    buffer.write(stream, text);
    doc = applyOps(doc, buffer.takeOps());
  }
  return { buffer, text: doc.toString() };
}

describe('output buffer', () => {
  it.each([
    ['a progress bar keeps only its latest state', [['stdout', '10%\r20%\r30%\ndone\n']], '30%\ndone\n'],
    [
      'CR at the end of one event and LF at the start of the next make one break',
      [
        ['stdout', 'a\r'],
        ['stdout', '\nb'],
      ],
      'a\nb',
    ],
    [
      'CR at the end of one event followed by text rewrites the line',
      [
        ['stdout', 'old\r'],
        ['stdout', 'new'],
      ],
      'new',
    ],
    ['CRLF inside a text is one break', [['stdout', 'x\r\ny\r\n']], 'x\ny\n'],
    [
      'streams keep their own pending carriage return',
      [
        ['stdout', 'out\r'],
        ['stderr', '\nerr'],
        ['stdout', '\n'],
      ],
      'out\nerr\n',
    ],
    [
      'an escape sequence between CR and text still rewrites',
      [
        ['stdout', 'aaa\r\x1b[32m'],
        ['stdout', 'b\n'],
      ],
      'b\n',
    ],
  ] as const)('%s', (_name, writes, expected) => {
    expect(shown(writes as unknown as Array<['stdout' | 'stderr', string]>).text).toBe(expected);
  });

  it('erasing text that was never shown trims the pending append', () => {
    const buffer = new OutputBuffer();
    buffer.write('stdout', 'keep\n');
    buffer.write('stdout', '\x1b[31mgone\rnow');
    const ops = buffer.takeOps();
    expect(ops).toEqual([
      { type: 'append', at: 0, text: 'keep\nnow', marks: [{ from: 5, to: 8, cls: 'vl-ansi-fg1', css: '' }] },
    ]);
  });

  it('drops the first of 100,000 terminated lines and counts it', () => {
    const lines = Array.from({ length: 100_000 }, (_, i) => `line ${i}\n`).join('');
    const { buffer, text } = shown([['stdout', lines]]);
    expect(buffer.droppedLines).toBe(1);
    expect(buffer.lineCount()).toBe(100_000);
    expect(text.startsWith('line 1\n')).toBe(true);
  });

  it('drops lines over the character limit as one deletion at the top', () => {
    const buffer = new OutputBuffer({ maxChars: 20 });
    buffer.write('stdout', 'aaaaaaaaa\nbbbbbbbbb\n');
    buffer.takeOps();
    buffer.write('stdout', 'cccc\n');
    const ops = buffer.takeOps();
    expect(ops.filter((op) => op.type === 'delete')).toEqual([{ type: 'delete', from: 0, to: 10 }]);
    expect(buffer.droppedLines).toBe(1);
    expect(buffer.length).toBe(15);
  });

  it('keeps the last characters of an unfinished line and drops a completed long line whole', () => {
    const open = shown([['stdout', 'x'.repeat(30) + 'END']], { maxChars: 10 });
    expect(open.text).toBe('x'.repeat(7) + 'END');
    expect(open.buffer.openStart).toBe(0);
    const done = shown([['stdout', 'y'.repeat(30) + '\n']], { maxChars: 10 });
    expect(done.text).toBe('');
    expect(done.buffer.droppedLines).toBe(1);
  });

  it('writes information lines on a line of their own without line breaks', () => {
    const buffer = new OutputBuffer();
    buffer.write('stdout', 'partial\r');
    buffer.writeInfo('notice', 'a\r\nb\n\nc');
    buffer.write('stdout', 'next');
    const ops = buffer.takeOps();
    expect(applyOps(Text.empty, ops).toString()).toBe('partial\na b c\nnext');
    const append = ops[0] as Extract<OutputOp, { type: 'append' }>;
    expect(append.marks).toEqual([{ from: 8, to: 13, cls: 'vl-run-info vl-run-notice', css: '' }]);
  });

  it('clearing deletes everything and resets the streams', () => {
    const buffer = new OutputBuffer();
    buffer.write('stderr', '\x1b[31mred');
    buffer.takeOps();
    buffer.clear();
    buffer.write('stderr', 'plain');
    expect(buffer.takeOps()).toEqual([
      { type: 'delete', from: 0, to: 3 },
      { type: 'append', at: 0, text: 'plain', marks: [{ from: 0, to: 5, cls: 'vl-run-stderr', css: '' }] },
    ]);
  });
});

describe('run output view', () => {
  const make = () =>
    new RunOutput({
      homeDir: '/home/me',
      wrap: false,
      keymap: () => [],
      label: () => 'Run Output',
      open: () => undefined,
      limits: { maxLines: 3 },
    });

  it('batches stream text until the flush and keeps marks through top deletions', async () => {
    const output = make();
    output.write('stdout', '\x1b[31mred\x1b[0m\n');
    expect(output.buffer.ops.length).toBe(1);
    output.write('stderr', 'err\n');
    output.info('success', 'done');
    expect(output.text).toBe('err\ndone\n');
    expect(output.dropped.get()).toBe(1);
    expect(output.styles).toEqual([
      { from: 0, to: 3, cls: 'vl-run-stderr' },
      { from: 4, to: 8, cls: 'vl-run-info vl-run-success' },
    ]);
  });

  it('flushes stream text by itself after a short delay', async () => {
    const output = make();
    output.write('stdout', 'later');
    await new Promise((resolve) => setTimeout(resolve, 0));
    const deadline = Date.now() + 5000;
    while (output.buffer.ops.length > 0 && Date.now() < deadline)
      await new Promise((resolve) => setTimeout(resolve, 10));
    expect(output.buffer.ops.length).toBe(0);
    expect(output.text).toBe('later');
  });
});
