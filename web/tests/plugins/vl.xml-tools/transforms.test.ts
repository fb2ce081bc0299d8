import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { indentText } from '../../../src/plugins/shared/indent';
import en from '../../../src/plugins/vl.xml-tools/locales/en.json';
import { readXml } from '../../../src/plugins/vl.xml-tools/reader';
import {
  checkXmlSyntax,
  escapeXml,
  linearizeXml,
  prettyPrintXml,
  unescapeXml,
} from '../../../src/plugins/vl.xml-tools/transforms';
import { CORPUS, expectProblem, problemOf, resultOf } from '../outcome';

const AT_TOP = { firstLine: 1 };
const PRETTY = { indent: '  ', base: '', firstLine: 1 };

function codeOf(outcome: ReturnType<typeof checkXmlSyntax>) {
  return outcome.ok ? null : outcome.problem;
}

describe('Pretty Print', () => {
  it.each([
    [
      '<root><a/><b x = "1"   y=\'2\'>t</b><c><d></d></c></root>',
      '<root>\n  <a/>\n  <b x="1" y=\'2\'>t</b>\n  <c>\n    <d></d>\n  </c>\n</root>',
    ],
    ['<p>Some <b>bold</b>\n text</p>', '<p>Some <b>bold</b>\n text</p>'],
    ['<a><![CDATA[ x ]]></a>', '<a><![CDATA[ x ]]></a>'],
    ['<a>\n   \n</a>', '<a></a>'],
    [
      '<a>\n  <pre xml:space="preserve">  <b> x </b>\n <i/></pre>\n</a>',
      '<a>\n  <pre xml:space="preserve">  <b> x </b>\n <i/></pre>\n</a>',
    ],
    ['<a><!-- note ---><?pi  data ?></a>', '<a>\n  <!-- note --->\n  <?pi  data ?>\n</a>'],
    [
      '<?xml version="1.0"?><!DOCTYPE a [<!ENTITY e "v">]><a/>',
      '<?xml version="1.0"?>\n<!DOCTYPE a [<!ENTITY e "v">]>\n<a/>',
    ],
    ['<a/><b/>\n  text  \n<c/>', '<a/>\n<b/>\ntext\n<c/>'],
    // Text between markup loses white space at both ends as String.prototype.trim counts it.
    ['<a/>\u00a0\u2028 text\u3000\n<b/>', '<a/>\ntext\n<b/>'],
    ['<a x="\ud83d\ude00"><b>\ud800</b><c/></a>', '<a x="\ud83d\ude00">\n  <b>\ud800</b>\n  <c/>\n</a>'],
    ['\ufeff<a/>', '\ufeff<a/>'],
  ])('%j', (text, expected) => {
    expect(resultOf(prettyPrintXml(text, PRETTY))).toBe(expected);
  });

  it.each([
    ['text after child elements', '<r><p><b>1</b><i/> tail</p></r>', '<r>\n  <p><b>1</b><i/> tail</p>\n</r>'],
    [
      'CDATA after a comment',
      '<r><p><!--c--><x><y/></x><![CDATA[z]]></p></r>',
      '<r>\n  <p><!--c--><x><y/></x><![CDATA[z]]></p>\n</r>',
    ],
    [
      'a preserved element and a mixed one inside',
      '<r><s xml:space="preserve"> <t> x </t></s><q><u><v/></u>w</q></r>',
      '<r>\n  <s xml:space="preserve"> <t> x </t></s>\n  <q><u><v/></u>w</q>\n</r>',
    ],
    ['only blank text and a comment', '<r> <a>\n</a><!--c--> </r>', '<r>\n  <a></a>\n  <!--c-->\n</r>'],
    [
      'children past the writer buffer before the text',
      `<r><p>${'<b>1</b>'.repeat(3000)} tail</p><q/></r>`,
      `<r>\n  <p>${'<b>1</b>'.repeat(3000)} tail</p>\n  <q/>\n</r>`,
    ],
  ])('copies an element with text as written: %s', (_, text, expected) => {
    expect(resultOf(prettyPrintXml(text, PRETTY))).toBe(expected);
  });

  it('copies markup and text longer than the writer buffer exactly', () => {
    const long = 'é😀&amp;'.repeat(3000);
    const text = `<r><a k="${long}">${long}</a><b/>${'<c/>'.repeat(3000)}</r>`;
    const expected = `<r>\n  <a k="${long}">${long}</a>\n  <b/>${'\n  <c/>'.repeat(3000)}\n</r>`;
    expect(resultOf(prettyPrintXml(text, PRETTY))).toBe(expected);
    expect(resultOf(linearizeXml(expected, AT_TOP))).toBe(text);
  });

  it('indents later lines from the base and keeps the white space around the markup', () => {
    const text = '\n  <a><b/></a>\n';
    expect(resultOf(prettyPrintXml(text, { indent: '\t', base: '    ', firstLine: 1 }))).toBe(
      '\n  <a>\n    \t<b/>\n    </a>\n',
    );
  });

  it('pretty-prints several siblings that Check XML Syntax refuses as a document', () => {
    const text = '<a>1</a>\n<b>2</b>';
    expect(resultOf(prettyPrintXml(text, PRETTY))).toBe(text);
    expectProblem(en, text, checkXmlSyntax(text, AT_TOP), {
      line: 2,
      column: 1,
      message: 'Only one root element is allowed.',
    });
  });

  it('names the start tag line in the document for a mismatched end tag', () => {
    const text = '\n\n<a>\n<b>\n</a>';
    const problem = problemOf(en, text, prettyPrintXml(text, { ...PRETTY, firstLine: 10 }));
    expect(problem).toEqual({
      line: 5,
      column: 1,
      message: 'The end tag </a> does not match the start tag <b> on line 13.',
    });
    expect(codeOf(checkXmlSyntax(text, { firstLine: 10 }))?.params?.line).toBe('13');
  });
});

describe('Linearize XML', () => {
  it.each([
    [
      '<a>\n  <b>x  y</b>\n  <!-- c -->\n  <c><![CDATA[\n z ]]></c>\n</a>\n',
      '<a><b>x  y</b><!-- c --><c><![CDATA[\n z ]]></c></a>\n',
    ],
    ['<a/>\n  some text \n<b/>', '<a/>\n  some text \n<b/>'],
    ['<a>\n <b/>\n</a>\n\n<c>x</c>', '<a><b/></a><c>x</c>'],
  ])('%j', (text, expected) => {
    expect(resultOf(linearizeXml(text, AT_TOP))).toBe(expected);
  });
});

describe('the reader', () => {
  // Strict unless marked; every code at its offset.
  it.each<[string, string, number | undefined, Record<string, string>?, ('fragment' | 'strict')?]>([
    [' \n', 'empty', undefined],
    ['<!-- only -->', 'noRoot', undefined],
    ['<a>\u0001</a>', 'badChar', 3, { char: 'U+0001' }],
    ['<a>\uffff</a>', 'badChar', 3, { char: 'U+FFFF' }],
    ['<a>\ud800</a>', 'badChar', 3, { char: 'U+D800' }],
    ['<a><!-- x</a>', 'unterminatedComment', 3],
    ['<a><!-- x -- y --></a>', 'commentDoubleDash', 10],
    ['<a><!-- x ---></a>', 'commentDoubleDash', 10],
    ['<a><![CDATA[ x</a>', 'unterminatedCdata', 3],
    ['<![CDATA[x]]><a/>', 'cdataOutsideRoot', 0],
    ['<a><?pi x</a>', 'unterminatedPi', 3],
    ['<a><? pi?></a>', 'piTarget', 5],
    ['<a><?pi/x?></a>', 'piTarget', 5],
    ['<?XML version="1.0"?><a/>', 'reservedPiTarget', 2, { target: 'XML' }],
    [' <?xml version="1.0"?><a/>', 'xmlDeclNotFirst', 1],
    ['<a/><?xml version="1.0"?>', 'xmlDeclNotFirst', 4, undefined, 'fragment'],
    ['<!DOCTYPE a [ <!ENTITY e "v"> <a/>', 'unterminatedDoctype', 0],
    ['<a/><!DOCTYPE a>', 'doctypeMisplaced', 4],
    ['<!DOCTYPE a><!DOCTYPE a><a/>', 'doctypeMisplaced', 12],
    ['<!doctype a><a/>', 'badMarkup', 0],
    ['<a><!ELEMENT a></a>', 'badMarkup', 3],
    ['<a>1 < 2</a>', 'badName', 6],
    ['<a></ a>', 'badName', 5],
    ['<a x="1"', 'unterminatedTag', 0, { name: 'a' }],
    ['<a></a', 'unterminatedTag', 3, { name: '/a' }],
    ['<a x="1" <b/></a>', 'unterminatedTag', 0, { name: 'a' }],
    ['<a></a x>', 'expectedTagEnd', 7],
    ['<a x="1" / ></a>', 'expectedTagEnd', 9],
    ['<a x="1"y="2"/>', 'spaceBeforeAttr', 8],
    ['<a x/>', 'expectedEquals', 4, { name: 'x' }],
    ['<a x=1/>', 'unquotedAttr', 5],
    ['<a x="1/>', 'unterminatedAttr', 5],
    ['<a x="<"/>', 'ltInAttr', 6],
    ['<a x="1" y="" x="2"/>', 'duplicateAttr', 14, { name: 'x' }],
    ['<a>\n<b></a>', 'mismatchedTag', 7, { expected: 'b', found: 'a', line: '2' }],
    ['</a>', 'unexpectedCloseTag', 0, { name: 'a' }],
    ['<a><b></b>', 'unclosedTag', 0, { name: 'a' }],
    ['<a><b>', 'unclosedTag', 3, { name: 'b' }, 'fragment'],
    ['x<a/>', 'textOutsideRoot', 0],
    ['<a/>\n y', 'textOutsideRoot', 6],
    ['<a/><b/>', 'secondRoot', 4],
    ['<a>AT&T</a>', 'badEntity', 5],
    ['<a>&#x;</a>', 'badEntity', 3],
    ['<a x="&"/>', 'badEntity', 6],
    ['<a>&custom;</a>', 'undefinedEntity', 3, { name: 'custom' }],
    ['<a x="&nbsp;"/>', 'undefinedEntity', 6, { name: 'nbsp' }],
    ['<a>&#0;</a>', 'badCharRef', 3, { ref: '&#0;' }],
    ['<a>&#x110000;</a>', 'badCharRef', 3, { ref: '&#x110000;' }],
    ['<a>&#99999999999999999999;</a>', 'badCharRef', 3, { ref: '&#99999999999999999999;' }],
    ['<a>x ]]> y</a>', 'cdataEndInText', 5],
  ])('%j gives %s at %s', (text, code, offset, params, mode = 'strict') => {
    expect(readXml(text, mode, null)).toEqual({
      code,
      ...(offset === undefined ? {} : { offset }),
      ...(params ? { params } : {}),
    });
  });

  it.each([
    '<!DOCTYPE a SYSTEM "a.dtd"><a>&custom;</a>',
    '<!DOCTYPE a PUBLIC "-//x//y" "a.dtd"><a x="&custom;"/>',
    '<!DOCTYPE a [<!-- ] --> <!ENTITY custom "v"> <?p ]?>]><a>&custom;&amp;&#233;&#xE9;</a>',
    '\ufeff<?xml version="1.0"?>\n<!-- c --><a><!----><![CDATA[ ]]> x ]] > </a>\n<?pi?>',
  ])('accepts %j', (text) => {
    expect(resultOf(checkXmlSyntax(text, AT_TOP))).toBe(text);
  });

  it('takes the DOCTYPE in any letter case and tolerates the fragment forms when pretty-printing', () => {
    const text = '<!doctype html><p>&nbsp;]]></p>\n<p/>';
    expect(resultOf(prettyPrintXml(text, PRETTY))).toBe('<!doctype html>\n<p>&nbsp;]]></p>\n<p/>');
  });

  it('reports problems in the English texts', () => {
    const text = '<a>\n  <!-- x --->\n</a>';
    expectProblem(en, text, checkXmlSyntax(text, AT_TOP), {
      line: 2,
      column: 10,
      message: '“--” is not allowed inside a comment.',
    });
    expect(resultOf(prettyPrintXml(text, PRETTY))).toBe('<a>\n  <!-- x --->\n</a>');
  });
});

it('indents by two spaces unless told otherwise', () => {
  expect(indentText(undefined, 2)).toBe('  ');
  expect(indentText('wide', 2)).toBe('  ');
  expect(indentText('4', 2)).toBe('    ');
});

describe('deep nesting', () => {
  it('prints and checks a document nested 100,000 levels deep', () => {
    const depth = 100_000;
    const nested = '<a>'.repeat(depth) + '</a>'.repeat(depth);
    expect(resultOf(checkXmlSyntax(nested, AT_TOP))).toBe(nested);
    expect(resultOf(linearizeXml(nested, AT_TOP))).toBe(nested.replace('<a></a>', '<a></a>'));
    const pretty = resultOf(prettyPrintXml(nested, { indent: '', base: '', firstLine: 1 }));
    expect(pretty).toBe('<a>\n'.repeat(depth - 1) + '<a></a>' + '\n</a>'.repeat(depth - 1));
  });
});

describe('Escape and Unescape XML Entities', () => {
  it('gives every text back', () => {
    for (const text of [...CORPUS, '&amp; <x a="1"/>', "it's"]) {
      expect(resultOf(unescapeXml(resultOf(escapeXml(text))))).toBe(text);
    }
  });

  it('escapes the five characters', () => {
    expect(resultOf(escapeXml('a&b<c>d"e\'f'))).toBe('a&amp;b&lt;c&gt;d&quot;e&apos;f');
  });

  it.each([
    ['&amp;&lt;&gt;&quot;&apos;', '&<>"\''],
    ['&#233;&#xE9;&#Xe9;&#128512;&#x1F600;', 'ééé😀😀'],
    ['&nbsp;&AMP;&#0;&#x110000;&#xD800;&#12345678;&#x;&#65', '&nbsp;&AMP;&#0;&#x110000;&#xD800;&#12345678;&#x;&#65'],
    ['&#0000065;', 'A'],
  ])('unescapes %j', (text, expected) => {
    expect(resultOf(unescapeXml(text))).toBe(expected);
  });
});

describe('the check agrees with xmllint', () => {
  // Small documents, each well-formed or broken in one place.
  const parts = [
    '<a/>',
    '<a x="1" y=\'2\'>t</a>',
    '<a><b>x</b><c/></a>',
    '<?xml version="1.0"?><a/>',
    '<!DOCTYPE a [<!ENTITY e "v">]><a>&e;</a>',
    '<a><!-- c --><![CDATA[<>]]><?p d?></a>',
    '<a>&#233;&#x1F600;&lt;</a>',
    '<a xml:space="preserve"> </a>',
  ];
  const breaks = [
    (doc: string) => doc.replace('<a', '<a x="1" x="2"'),
    (doc: string) => doc + '<b/>',
    (doc: string) => 'text' + doc,
    (doc: string) => doc.replace('</a>', '</b>'),
    (doc: string) => doc.replace(/<a([ >/])/, '<a x=1$1'),
    (doc: string) => doc.replace(/<\/a>|\/>/, '>'),
    (doc: string) => doc.replace(/<a([ >/])/, '<a><!-- x -- y -->$1'),
    (doc: string) => doc.replace(/<a([ >/])/, '<a$1').replace('<a', '<a><!-- x --->'),
    (doc: string) => doc + '&#0;',
    (doc: string) => doc.replace(/>$/, '>]]>'),
    (doc: string) => doc.replace('<a', '<a y="a<b"'),
    (doc: string) => doc.replace('<a', '<a y="&undeclared;"'),
    (doc: string) => doc.replace('<a', '<!-- x -->\n<?XML x?><a'),
    (doc: string) => doc.replace('<a', '<a\u0001'),
    (doc: string) => doc.replace('<a', '<1a'),
    (doc: string) => doc.replace('<a', '<a&amp;'),
    (doc: string) => doc + '<!DOCTYPE a>',
  ];

  it('on well-formed and broken documents', () => {
    const folder = mkdtempSync(join(tmpdir(), 'xml-check-'));
    try {
      const documents = [...parts, ...parts.flatMap((doc) => breaks.map((edit) => edit(doc)))];
      const differences: string[] = [];
      const verdicts = new Set<boolean>();
      const files = documents.map((doc, i) => {
        const file = join(folder, `${i}.xml`);
        writeFileSync(file, doc);
        return file;
      });
      // One xmllint for every file: it names each file it finds broken at the start of a line.
      const xmllint = spawnSync('xmllint', ['--noout', '--nonet', ...files], { encoding: 'utf8' });
      expect(xmllint.error).toBeUndefined();
      const broken = new Set(xmllint.stderr.split('\n').map((line) => line.slice(0, line.indexOf('.xml:') + 4)));
      documents.forEach((doc, i) => {
        const ours = checkXmlSyntax(doc, AT_TOP).ok;
        verdicts.add(ours);
        if (ours !== !broken.has(files[i]!)) differences.push(`${JSON.stringify(doc)}: ours ${ours}`);
      });
      expect(differences).toEqual([]);
      expect([...verdicts].sort()).toEqual([false, true]);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
