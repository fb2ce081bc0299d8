import { ChangeSet, EditorState, Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { carryEdits, commonStart, textInSlices } from '../../src/services/documents/head-first';

describe('a file shown from its start', () => {
  it('finds where two texts part, never inside a surrogate pair', () => {
    const long = 'x'.repeat(70_000);
    const cases: [string, string, number][] = [
      ['abc', 'abd', 2],
      ['abc', 'abcdef', 3],
      ['', 'a', 0],
      [`${long}a`, `${long}b`, 70_000],
      ['a\u{1F600}', 'a\u{1F601}', 1],
    ];
    for (const [a, b, at] of cases) expect(commonStart(a, b)).toBe(at);
  });

  it('makes the rest into lines in pieces that join exactly, CR LF kept whole', () => {
    // Lines end in CR LF: a piece cut between the two would make an extra line.
    const state = EditorState.create();
    const lines = Array.from({ length: 200_000 }, (_, i) => `${i}`);
    const text = `skip\r\n${lines.join('\r\n')}\r\nend`;
    const out = { text: Text.empty };
    let steps = 0;
    for (const _ of textInSlices(text, 6, (piece) => state.toText(piece), out)) steps++;
    expect(steps).toBeGreaterThan(1);
    expect(out.text.toString()).toBe(`${lines.join('\n')}\nend`);
    expect(out.text.lines).toBe(200_001);
  });

  it('carries edits made on the start over to a whole text that differs past a point', () => {
    const start = 'one\ntwo\nthree\n';
    const whole = 'one\nTWO\nthree\nfour\n';
    const same = commonStart(start, whole);
    const cases: { name: string; edit: { from: number; to?: number; insert?: string }; text: string }[] = [
      { name: 'typed before the parting', edit: { from: 0, insert: '>' }, text: `>${whole}` },
      { name: 'deleted before it', edit: { from: 0, to: 2 }, text: whole.slice(2) },
      { name: 'typed past it', edit: { from: 10, insert: '!' }, text: 'one\nTWO\nth!ree\nfour\n' },
      { name: 'deleted past it, where both read the same', edit: { from: 8, to: 10 }, text: 'one\nTWO\nree\nfour\n' },
      {
        name: 'replaced where they differ: the typed text stays',
        edit: { from: 4, to: 7, insert: 'xy' },
        text: `one\nxyTWO\nthree\nfour\n`,
      },
    ];
    for (const c of cases) {
      const edits = ChangeSet.of([c.edit], start.length);
      const specs = carryEdits(edits, start, whole, same);
      expect(
        ChangeSet.of(specs, whole.length)
          .apply(Text.of(whole.split('\n')))
          .toString(),
        c.name,
      ).toBe(c.text);
    }
  });
});
