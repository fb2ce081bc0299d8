// Writes user-defined languages in the exact layout of Notepad++'s files, so that a file read and
// written without a change comes back byte for byte.
import {
  COMMENT_GROUPS,
  DELIMITER_PARTS,
  TEXT_LISTS,
  UDL_STYLE_NAMES,
  emptyEnvelope,
  type KeptNode,
  type UdlDefinition,
  type UdlEnvelope,
  type UdlStyle,
} from './model';

const INDENT = '    ';

export function escapeAttr(value: string): string {
  return value.replace(/[&<>"'\r\n\t]/g, (c) => ATTR_ESCAPES[c]!);
}

export function escapeText(value: string): string {
  return value.replace(/[&<>"'\r]/g, (c) => ATTR_ESCAPES[c]!);
}

const ATTR_ESCAPES: Record<string, string> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&apos;',
  '\r': '&#x0D;',
  '\n': '&#x0A;',
  '\t': '&#x09;',
};

/** A node we keep, in the layout the writer uses for its own elements. */
export function serializeNode(node: Node): string {
  switch (node.nodeType) {
    case Node.ELEMENT_NODE: {
      const el = node as Element;
      const list = [...el.attributes].map((a): [string, string] => [a.name, a.value]);
      const inner = [...el.childNodes].map(serializeNode).join('');
      return inner === '' ? `<${el.tagName}${attrs(list)} />` : `<${el.tagName}${attrs(list)}>${inner}</${el.tagName}>`;
    }
    case Node.TEXT_NODE:
      return escapeText(node.nodeValue ?? '');
    case Node.CDATA_SECTION_NODE:
      return `<![CDATA[${node.nodeValue ?? ''}]]>`;
    case Node.COMMENT_NODE:
      return `<!--${node.nodeValue ?? ''}-->`;
    case Node.PROCESSING_INSTRUCTION_NODE: {
      const pi = node as ProcessingInstruction;
      return pi.data === '' ? `<?${pi.target}?>` : `<?${pi.target} ${pi.data}?>`;
    }
    default:
      return '';
  }
}

const yesNo = (b: boolean) => (b ? 'yes' : 'no');

function attrs(list: [string, string][]): string {
  return list.map(([k, v]) => ` ${k}="${escapeAttr(v)}"`).join('');
}

/** Marker groups with their two-digit prefixes; an empty group is its prefix alone. */
export function encodeMarkerList(groups: string[][]): string {
  return groups
    .map((tokens, i) => {
      const prefix = String(i).padStart(2, '0');
      return tokens.length === 0 ? prefix : tokens.map((t) => prefix + t.replace(/\s+/g, '')).join(' ');
    })
    .join(' ');
}

/** Lines of one element: its children's lines indented one level, or an empty-element tag. */
function element(tag: string, attributes: string, children: string[]): string[] {
  if (children.length === 0) return [`<${tag}${attributes} />`];
  return [`<${tag}${attributes}>`, ...children.map((l) => INDENT + l), `</${tag}>`];
}

/** Kept XML as lines; its own inner lines stay as they were. */
const keptLines = (xml: string) => xml.split('\n');

/** Known elements in order, each followed by the kept nodes that came after it in the file. */
function interleave(parts: { key: string; lines: string[] }[], kept: KeptNode[]): string[] {
  const out: string[] = [];
  for (const n of kept) if (n.after === null) out.push(...keptLines(n.xml));
  const keys = new Set(parts.map((p) => p.key));
  for (const part of parts) {
    out.push(...part.lines);
    for (const n of kept) if (n.after === part.key) out.push(...keptLines(n.xml));
  }
  // Nodes whose element is gone are still written, at the end.
  for (const n of kept) if (n.after !== null && !keys.has(n.after)) out.push(...keptLines(n.xml));
  return out;
}

function keywords(name: string, text: string): string {
  return `<Keywords name="${escapeAttr(name)}">${escapeText(text)}</Keywords>`;
}

function keywordLists(d: UdlDefinition): string[] {
  const lists: { key: string; lines: string[] }[] = [];
  const add = (name: string, text: string, key = name) => lists.push({ key, lines: [keywords(name, text)] });
  add('Comments', encodeMarkerList(COMMENT_GROUPS.map((g) => d.comments[g])));
  for (const l of TEXT_LISTS) add(l.name, l.get(d));
  add('Delimiters', encodeMarkerList(d.delimiters.flatMap((m) => DELIMITER_PARTS.map((p) => m[p]))));
  for (const [name, text] of d.unknownKeywords) add(name, text, `?${name}`);
  return interleave(lists, d.extras.keywordLists);
}

function style(name: string, s: UdlStyle): string {
  const list: [string, string][] = [
    ['name', name],
    ['fgColor', s.fgColor],
    ['bgColor', s.bgColor],
  ];
  if (s.colorStyle !== undefined) list.push(['colorStyle', String(s.colorStyle)]);
  list.push(['fontName', s.fontName ?? ''], ['fontStyle', String(s.fontStyle)], ['nesting', String(s.nesting)]);
  return `<WordsStyle${attrs([...list, ...s.extra])} />`;
}

function definition(d: UdlDefinition): string[] {
  const head: [string, string][] = [
    ['name', d.name],
    ['ext', d.ext],
    ['udlVersion', d.udlVersion],
  ];
  if (d.darkModeTheme !== undefined) head.push(['darkModeTheme', yesNo(d.darkModeTheme)]);
  const global = element(
    'Global',
    attrs([
      ['caseIgnored', yesNo(d.caseIgnored)],
      ['allowFoldOfComments', yesNo(d.allowFoldOfComments)],
      ['foldCompact', yesNo(d.foldCompact)],
      ['forcePureLC', String(d.forcePureLC)],
      ['decimalSeparator', String(d.decimalSeparator)],
      ...d.extras.globalAttrs,
    ]),
    [],
  );
  const prefix = element(
    'Prefix',
    attrs([...d.prefix.map((p, i): [string, string] => [`Keywords${i + 1}`, yesNo(p)]), ...d.extras.prefixAttrs]),
    [],
  );
  const settings = element(
    'Settings',
    '',
    interleave(
      [
        { key: 'Global', lines: global },
        { key: 'Prefix', lines: prefix },
      ],
      d.extras.settings,
    ),
  );
  const styles = element(
    'Styles',
    '',
    interleave(
      [
        ...UDL_STYLE_NAMES.map((n) => ({ key: n as string, lines: [style(n, d.styles[n])] })),
        ...d.unknownStyles.map((xml, i) => ({ key: `?${i}`, lines: keptLines(xml) })),
      ],
      d.extras.styles,
    ),
  );
  return element(
    'UserLang',
    attrs([...head, ...d.extras.userLangAttrs]),
    interleave(
      [
        { key: 'Settings', lines: settings },
        { key: 'KeywordLists', lines: element('KeywordLists', '', keywordLists(d)) },
        { key: 'Styles', lines: styles },
      ],
      d.extras.userLang,
    ),
  );
}

/** The whole file: declaration, the kept nodes around the root, the root, a final line feed. */
export function writeUdlXml(definitions: UdlDefinition[], envelope: UdlEnvelope = emptyEnvelope()): string {
  const body = interleave(
    definitions.map((d) => ({ key: d.name.toLowerCase(), lines: definition(d) })),
    envelope.children,
  );
  const rootAttrs = attrs(envelope.rootAttrs);
  const root =
    body.length === 0 ? [`<NotepadPlus${rootAttrs}>`, '</NotepadPlus>'] : element('NotepadPlus', rootAttrs, body);
  return ['<?xml version="1.0" encoding="UTF-8" ?>', ...envelope.before, ...root, ...envelope.after].join('\n') + '\n';
}
