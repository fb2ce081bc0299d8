// @vitest-environment node
// JSON Tools and XML Tools on texts made to hurt them: runs of unclosed brackets and tags, nesting whose
// printed form runs to gigabytes, lone surrogates. Every command answers with its problem, in time and
// memory in proportion to the text, through the plugins' own scripts.
import { describe, expect, it } from 'vitest';
import scripts from 'virtual:plugin-scripts';
import jsonEn from '../../src/plugins/vl.json-tools/locales/en.json';
import { escapeJsonString } from '../../src/plugins/vl.json-tools/transforms';
import xmlEn from '../../src/plugins/vl.xml-tools/locales/en.json';
import { escapeXml } from '../../src/plugins/vl.xml-tools/transforms';
import { FakeEditor } from './fake-editor';

interface Exports {
  activate?: (context: { subscriptions: { dispose(): void }[] }) => unknown;
}

/** Runs a script as the worker does: `module`, `exports`, `vl` and a refusing `require`. */
function load(code: string, vl: unknown): Exports {
  const module = { exports: {} as Exports };
  const require = () => {
    throw new Error('require() is not available');
  };
  new Function('module', 'exports', 'vl', 'require', code)(module, module.exports, vl, require);
  return module.exports;
}

const STRINGS = { 'vl.json-tools': jsonEn, 'vl.xml-tools': xmlEn };

/** How many characters were made into strings through String.fromCharCode while `run` ran. */
async function charactersBuilt(run: () => unknown): Promise<number> {
  const original = String.fromCharCode;
  let built = 0;
  String.fromCharCode = (...codes: number[]) => ((built += codes.length), original(...codes));
  try {
    await run();
  } finally {
    String.fromCharCode = original;
  }
  return built;
}

/** The command on the whole document: what it resolved to, the messages it showed and the text after. */
async function run(folder: keyof typeof STRINGS, command: string, text: string, args?: unknown) {
  const editor = new FakeEditor(text, [{ from: 0, to: 0 }], STRINGS[folder]);
  await load(await scripts[folder](), editor.api()).activate?.({ subscriptions: [] });
  const result = await editor.handlers.get(`${folder}.${command}`)!(args);
  return { result, messages: editor.messages.map((message) => message.text), changed: editor.text !== text };
}

/**
 * The command refuses the text with `message`, having built no more than a small multiple of the text's
 * length (the printed form of each of these texts would be tens of millions of characters or more).
 */
async function expectRefused(
  folder: keyof typeof STRINGS,
  command: string,
  text: string,
  message: string,
  args?: unknown,
): Promise<void> {
  let outcome: unknown;
  const built = await charactersBuilt(async () => (outcome = await run(folder, command, text, args)));
  expect(outcome).toEqual({ result: false, messages: [message], changed: false });
  expect(built).toBeLessThan(100 * text.length);
}

const tooLarge = (size: string) =>
  `The result is too large to insert: ${size} characters (at most 32,000,000 at once).`;
const ENDS_EARLY = 'The JSON ends too early.';
const NOT_UTF8 = 'The decoded bytes are not UTF-8 text (they may be binary data or another encoding).';

const open = (depth: number) => '['.repeat(depth);
const nested = (depth: number) => '['.repeat(depth) + ']'.repeat(depth);
const nestedObjects = (depth: number) => '{"a":'.repeat(depth) + '1' + '}'.repeat(depth);
const nestedTags = (depth: number) => '<a>'.repeat(depth) + '</a>'.repeat(depth);

// Sizes of the pretty forms at the default indentation (JSON 4 spaces, XML 2): d levels of brackets print
// 4(d - 1) + 2 brackets and line breaks and k(d - 1)² spaces; d objects 9d + 1 characters and kd² spaces;
// d elements 9d - 2 characters and k(d - 1)² spaces.
describe('tool commands on hostile texts', () => {
  it.each<[keyof typeof STRINGS, string, string, string, unknown?]>([
    // Unclosed brackets: the printer would indent each a level deeper before the end shows the text broken.
    ['vl.json-tools', 'format', 'brackets left open, n = 5,000', open(5000)],
    ['vl.json-tools', 'format', 'brackets left open, n = 30,000', open(30_000)],
    ['vl.json-tools', 'format', 'brackets left open, 100 KB', open(100_000)],
    ['vl.json-tools', 'format', 'brackets left open, 100 KB, 16 spaces', open(100_000), { indent: 16 }],
    ['vl.json-tools', 'minify', 'brackets left open, 100 KB', open(100_000)],
    ['vl.json-tools', 'sortKeys', 'brackets left open, 100 KB', open(100_000)],
    ['vl.json-tools', 'json5ToJson', 'brackets left open, 100 KB', open(100_000)],
    ['vl.json-tools', 'validate', 'brackets left open, 100 KB', open(100_000)],
    ['vl.json-tools', 'format', 'objects left open, 500 KB', '{"a":'.repeat(100_000)],
    ['vl.json-tools', 'json5ToJson', 'objects with names left open, n = 5,000', '{a:'.repeat(5000)],
  ])('%s %s: %s', async (folder, command, _name, text, args) => {
    await expectRefused(folder, command, text, `Line 1, column ${text.length + 1}: ${ENDS_EARLY}`, args);
  });

  it.each<[keyof typeof STRINGS, string, string, string, string]>([
    ['vl.json-tools', 'format', '20 KB nested 10,000 deep', nested(10_000), '399,960,002'],
    ['vl.json-tools', 'format', 'nested 100,000 deep', nested(100_000), '39,999,600,002'],
    ['vl.json-tools', 'json5ToJson', 'nested 100,000 deep', nested(100_000), '39,999,600,002'],
    ['vl.json-tools', 'sortKeys', '100,000 nested objects', nestedObjects(100_000), '40,000,900,001'],
    ['vl.json-tools', 'json5ToJson', '100,000 nested objects', nestedObjects(100_000), '40,000,900,001'],
    ['vl.xml-tools', 'prettyPrint', 'nested 10,000 deep', nestedTags(10_000), '200,050,000'],
    ['vl.xml-tools', 'prettyPrint', 'nested 100,000 deep', nestedTags(100_000), '20,000,500,000'],
  ])('%s %s: %s is too large, and is not built', async (folder, command, _name, text, size) => {
    await expectRefused(folder, command, text, tooLarge(size));
  });

  it.each<[string, string, string]>([
    ['Pretty Print, n = 5,000', 'prettyPrint', '<a>'.repeat(5000)],
    ['Pretty Print, n = 30,000', 'prettyPrint', '<a>'.repeat(30_000)],
    ['Pretty Print, 300 KB', 'prettyPrint', '<a>'.repeat(100_000)],
    ['Linearize, 300 KB', 'linearize', '<a>'.repeat(100_000)],
    ['Check XML Syntax, 300 KB', 'checkSyntax', '<a>'.repeat(100_000)],
  ])('vl.xml-tools: tags left open, %s', async (_name, command, text) => {
    await expectRefused(
      'vl.xml-tools',
      command,
      text,
      `Line 1, column ${text.length - 2}: The element <a> is not closed.`,
    );
  });

  it('vl.xml-tools: a tag with 200,000 attributes is read in proportion to its length', async () => {
    const attributes = Array.from({ length: 200_000 }, (_, i) => ` a${i}="${i}"`).join('');
    expect(await run('vl.xml-tools', 'checkSyntax', `<r${attributes}/>`)).toMatchObject({ result: true });
    const twice = `<r${attributes} a7="x"/>`;
    expect(await run('vl.xml-tools', 'checkSyntax', twice)).toEqual({
      result: false,
      messages: [`Line 1, column ${twice.length - 7}: The attribute “a7” appears twice.`],
      changed: false,
    });
  });

  it.each([
    ['a high half alone in quotes', '"\\ud800abc"', 2],
    ['a low half alone inside a string', 'abc\\udc00', 4],
    ['a high half before another high half', '\\ud83d\\ud83d\\ude00', 1],
    ['a high half at the end', 'x \\uD83D', 3],
    ['a low half after a whole pair', '"\\ud83d\\ude00\\ude00"', 14],
  ])('vl.json-tools unescape: %s is not UTF-8', async (_name, text, column) => {
    expect(await run('vl.json-tools', 'unescape', text)).toEqual({
      result: false,
      messages: [`Line 1, column ${column}: ${NOT_UTF8}`],
      changed: false,
    });
  });

  it('vl.json-tools unescape: halves that make a pair, escaped or not, are one character', async () => {
    for (const [text, expected] of [
      ['"\\ud83d\\ude00"', '😀'],
      ['\\uD83D\\uDE00 x', '😀 x'],
      ['\ud83d\\ude00', '😀'],
    ]) {
      const editor = new FakeEditor(text, [{ from: 0, to: 0 }], jsonEn);
      await load(await scripts['vl.json-tools'](), editor.api()).activate?.({ subscriptions: [] });
      expect(await editor.handlers.get('vl.json-tools.unescape')!()).toBe(true);
      expect(editor.text).toBe(expected);
    }
  });
});

describe('escapes whose result does not fit', () => {
  it.each<[string, (text: string, room: number) => unknown, string, number]>([
    ['JSON', escapeJsonString, 'a"\\\u0001\n\ud800😀', JSON.stringify('a"\\\u0001\n\ud800😀').length],
    ['XML', escapeXml, `a&<>"'é`, 'a&amp;&lt;&gt;&quot;&apos;é'.length],
  ])('%s: are measured, not built', (_name, escape, text, size) => {
    expect(escape(text, size - 1)).toEqual({
      ok: false,
      problem: { code: 'tooLarge', params: { size: String(size) } },
    });
    expect(escape(text, size)).toMatchObject({ ok: true });
  });
});
