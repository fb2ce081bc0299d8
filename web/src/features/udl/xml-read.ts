// Reads user-defined languages from Notepad++'s XML format. Older list and attribute names are
// understood; whatever we do not interpret is kept, with the element it followed, for writing back.
import {
  COMMENT_GROUPS,
  DELIMITER_PARTS,
  TEXT_LISTS,
  UDL_STYLE_NAMES,
  UDL_VERSION,
  emptyEnvelope,
  newDefinition,
  newStyle,
  normalName,
  type KeptNode,
  type UdlDefinition,
  type UdlEnvelope,
  type UdlStyle,
  type UdlStyleName,
} from './model';
import { serializeNode } from './xml-write';

export type UdlReadResult =
  | { definitions: UdlDefinition[]; envelope: UdlEnvelope; error?: undefined }
  | { definitions: []; error: string; envelope?: undefined };

export const DEFAULT_UDL_NAME = 'User Defined Language';

const ELEMENT = 1;
const TEXT = 3;
const CDATA = 4;
const PI = 7;
const COMMENT = 8;

/** "&" that starts no character or entity reference, escaped, for a second attempt. */
export function escapeStrayAmpersands(text: string): string {
  return text.replace(/&(?!#[0-9]+;|#x[0-9a-fA-F]+;|[A-Za-z_:][\w.:-]*;)/g, '&amp;');
}

function parse(text: string): Document | string {
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  const error = doc.getElementsByTagName('parsererror')[0];
  return error ? parserErrorLine(error) : doc;
}

/** The first line of a parser's message. */
export function parserErrorLine(error: Element): string {
  // Chromium puts the message into a div between headings; jsdom gives it as the text.
  const message = (error.querySelector('div') ?? error).textContent ?? '';
  const line = message
    .split('\n')
    .map((l) => l.trim())
    .find((l) => l !== '');
  return line ?? 'invalid XML';
}

const lower = (s: string) => s.toLowerCase();

function named(el: Element, name: string): boolean {
  return el.localName === name || lower(el.localName) === lower(name);
}

/** The first child element of that name: an exact match first, then one ignoring case. */
function child(parent: Element, name: string): Element | null {
  const elements = [...parent.children];
  return elements.find((e) => e.localName === name) ?? elements.find((e) => lower(e.localName) === lower(name)) ?? null;
}

function attrNode(el: Element, name: string): Attr | null {
  const exact = el.getAttributeNode(name);
  if (exact) return exact;
  for (const a of el.attributes) if (lower(a.localName) === lower(name)) return a;
  return null;
}

function attr(el: Element, name: string): string | undefined {
  return attrNode(el, name)?.value;
}

/** The attributes whose names are not among the known ones, in file order. */
function otherAttrs(el: Element, known: string[]): [string, string][] {
  const set = new Set(known.map(lower));
  return [...el.attributes].filter((a) => !set.has(lower(a.localName))).map((a) => [a.name, a.value]);
}

function bool(value: string | undefined): boolean {
  return value !== undefined && ['yes', 'true', '1', 'on'].includes(value.trim().toLowerCase());
}

function trio(value: string | undefined): 0 | 1 | 2 {
  const v = value?.trim();
  return v === '1' ? 1 : v === '2' ? 2 : 0;
}

/**
 * A node kept as XML text, or null for blank text. Its inner lines lose the indentation of its
 * depth, which the writer adds back.
 */
function keptXml(node: Node, depth: number): string | null {
  let xml: string;
  if (node.nodeType === TEXT) {
    if ((node.textContent ?? '').trim() === '') return null;
    xml = serializeNode(node).trim();
  } else if (node.nodeType === ELEMENT || node.nodeType === COMMENT || node.nodeType === PI || node.nodeType === CDATA)
    xml = serializeNode(node);
  else return null;
  const indent = '    '.repeat(depth);
  return xml
    .split('\n')
    .map((line, i) => (i > 0 && line.startsWith(indent) ? line.slice(indent.length) : line))
    .join('\n');
}

/**
 * Walks the children of a container: each known element goes to `take`, which answers the key
 * that nodes following it are kept under, or null when the element is not one it reads.
 */
function walk(parent: Element, depth: number, take: (el: Element) => string | null, kept: KeptNode[]): void {
  let after: string | null = null;
  for (const node of parent.childNodes) {
    if (node.nodeType === ELEMENT) {
      const key = take(node as Element);
      if (key !== null) {
        after = key;
        continue;
      }
    }
    const xml = keptXml(node, depth);
    if (xml !== null) kept.push({ after, xml });
  }
}

/** Whether the version's number is above the base's: "2.10" is the number 2.1. */
function versionAbove(version: string, base: string): boolean {
  const n = Number.parseFloat(version);
  return /^\d+(\.\d+)*$/.test(version) && n > Number.parseFloat(base);
}

/** Marker lists: "NN" selects group NN, the rest of such a word and plain words join the group. */
export function decodeMarkerList(text: string, groups: number): string[][] {
  const out = Array.from({ length: groups }, () => [] as string[]);
  let current = 0;
  for (const word of text.split(/\s+/)) {
    if (word === '') continue;
    let token = word;
    const m = /^(\d\d)(.*)$/s.exec(word);
    if (m) {
      current = Number(m[1]);
      token = m[2]!;
    }
    if (token !== '' && current < groups) out[current]!.push(token);
  }
  return out;
}

function readComments(def: UdlDefinition, text: string): void {
  const groups = decodeMarkerList(text, 5);
  COMMENT_GROUPS.forEach((g, i) => (def.comments[g] = groups[i]!));
}

function readDelimiters(def: UdlDefinition, text: string, oldest: boolean): void {
  if (oldest && [...text].length === 6) {
    const chars = [...text];
    for (let n = 0; n < 3; n++) {
      const open = chars[n]!;
      const close = chars[n + 3]!;
      def.delimiters[n] = { open: open === '0' ? [] : [open], escape: [], close: close === '0' ? [] : [close] };
    }
    return;
  }
  const groups = decodeMarkerList(text, 24);
  def.delimiters.forEach((d, n) => DELIMITER_PARTS.forEach((p, i) => (d[p] = groups[3 * n + i]!)));
}

/** The older single "comment" list: 0 line openers, 1 block openers, 2 block closers. */
function readOldComments(def: UdlDefinition, text: string): void {
  const c = def.comments;
  c.lineOpen = [];
  c.blockOpen = [];
  c.blockClose = [];
  for (const word of text.split(/\s+/)) {
    const target = { '0': c.lineOpen, '1': c.blockOpen, '2': c.blockClose }[word[0] ?? ''];
    if (target && word.length > 1) target.push(word.slice(1));
  }
}

const TEXT_BY_NAME = new Map(TEXT_LISTS.map((l) => [normalName(l.name), l]));

/** Older list names: the current list they stand for. */
const OLD_LISTS: Record<string, string> = {
  comment: 'comments',
  'numbers,prefixes': 'numbers,prefix1',
  'numbers,extras with prefixes': 'numbers,extras1',
  'numbers,additional': 'numbers,extras2',
  'numbers,suffixes': 'numbers,suffix1',
  words1: 'keywords1',
  words2: 'keywords2',
  words3: 'keywords3',
  words4: 'keywords4',
  'folder+': 'folders in code2,open',
  'folder-': 'folders in code2,close',
  operators: 'operators1',
};

/** The written name of a list as the key of the nodes that follow it. */
const WRITTEN_NAME = new Map<string, string>([
  ['comments', 'Comments'],
  ['delimiters', 'Delimiters'],
  ...TEXT_LISTS.map((l) => [normalName(l.name), l.name] as [string, string]),
]);

function readKeywordLists(def: UdlDefinition, lists: Element, oldest: boolean): void {
  const seen = new Set<string>();
  walk(
    lists,
    3,
    (el) => {
      if (!named(el, 'Keywords')) return null;
      const written = attr(el, 'name') ?? '';
      let name = normalName(written);
      const text = el.textContent ?? '';
      const current = OLD_LISTS[name];
      if (current !== undefined) {
        // An older name counts only before the current one has been read.
        if (!seen.has(current)) {
          if (name === 'comment') readOldComments(def, text);
          else TEXT_BY_NAME.get(current)!.set(def, text);
        }
        name = current;
      } else if (name === 'comments') readComments(def, text);
      else if (name === 'delimiters') readDelimiters(def, text, oldest);
      else if (TEXT_BY_NAME.has(name)) TEXT_BY_NAME.get(name)!.set(def, text);
      else {
        def.unknownKeywords.push([written, text]);
        return `?${written}`;
      }
      seen.add(name);
      return WRITTEN_NAME.get(name)!;
    },
    def.extras.keywordLists,
  );
}

function color(value: string | undefined, fallback: string): string {
  const m = /^#?([0-9a-fA-F]{6}|[0-9a-fA-F]{3})$/.exec(value?.trim() ?? '');
  if (!m) return fallback;
  const hex = m[1]!.length === 3 ? [...m[1]!].map((c) => c + c).join('') : m[1]!;
  return hex.toUpperCase();
}

function count(value: string | undefined): number | null {
  const v = value?.trim() ?? '';
  return /^\d+$/.test(v) && Number.isSafeInteger(Number(v)) ? Number(v) : null;
}

const STYLE_ATTRS = ['name', 'fgColor', 'bgColor', 'colorStyle', 'fontName', 'fontStyle', 'nesting'];

function readStyle(el: Element): UdlStyle {
  const base = newStyle();
  const colorStyle = attr(el, 'colorStyle');
  const style: UdlStyle = {
    fgColor: color(attr(el, 'fgColor'), base.fgColor),
    bgColor: color(attr(el, 'bgColor'), base.bgColor),
    fontStyle: (count(attr(el, 'fontStyle')) ?? 0) & 7,
    nesting: count(attr(el, 'nesting')) ?? 0,
    extra: otherAttrs(el, STYLE_ATTRS),
  };
  if (colorStyle !== undefined) style.colorStyle = (count(colorStyle) ?? 3) & 3;
  const fontName = attr(el, 'fontName');
  if (fontName !== undefined) style.fontName = fontName;
  return style;
}

const STYLE_BY_NAME = new Map<string, UdlStyleName>(UDL_STYLE_NAMES.map((n) => [normalName(n), n]));
const OLD_STYLES: Record<string, UdlStyleName> = {
  keyword1: 'KEYWORDS1',
  keyword2: 'KEYWORDS2',
  keyword3: 'KEYWORDS3',
  keyword4: 'KEYWORDS4',
  comment: 'COMMENTS',
  'comment line': 'LINE COMMENTS',
  number: 'NUMBERS',
  operator: 'OPERATORS',
  folderopen: 'FOLDER IN CODE2',
  folderclose: 'FOLDER IN CODE2',
  deliminer1: 'DELIMITERS1',
  deliminer2: 'DELIMITERS2',
  deliminer3: 'DELIMITERS3',
};

function readStyles(def: UdlDefinition, styles: Element): void {
  const seen = new Set<UdlStyleName>();
  walk(
    styles,
    3,
    (el) => {
      if (!named(el, 'WordsStyle')) return null;
      const name = normalName(attr(el, 'name') ?? '');
      const current = STYLE_BY_NAME.get(name);
      if (current) {
        def.styles[current] = readStyle(el);
        seen.add(current);
        return current;
      }
      const old = OLD_STYLES[name];
      if (old) {
        if (!seen.has(old)) def.styles[old] = readStyle(el);
        seen.add(old);
        return old;
      }
      def.unknownStyles.push(serializeNode(el));
      return `?${def.unknownStyles.length - 1}`;
    },
    def.extras.styles,
  );
}

const USERLANG_ATTRS = ['name', 'ext', 'udlVersion', 'darkModeTheme'];
const GLOBAL_ATTRS = ['caseIgnored', 'allowFoldOfComments', 'foldCompact', 'forcePureLC', 'decimalSeparator'];
const PREFIX_ATTRS = [1, 2, 3, 4, 5, 6, 7, 8]
  .map((n) => `Keywords${n}`)
  .concat(['words1', 'words2', 'words3', 'words4']);

function readUserLang(el: Element, name: string): UdlDefinition {
  const def = newDefinition(name);
  def.ext = attr(el, 'ext') ?? '';
  const version = attr(el, 'udlVersion');
  def.udlVersion = version !== undefined && versionAbove(version.trim(), UDL_VERSION) ? version : UDL_VERSION;
  const dark = attr(el, 'darkModeTheme');
  if (dark !== undefined) def.darkModeTheme = bool(dark);
  def.extras.userLangAttrs = otherAttrs(el, USERLANG_ATTRS);
  // A style the file leaves out has the format's defaults, which use both colours.
  for (const n of UDL_STYLE_NAMES) delete def.styles[n].colorStyle;
  const settings = child(el, 'Settings');
  const lists = child(el, 'KeywordLists');
  const styles = child(el, 'Styles');
  walk(
    el,
    2,
    (c) => {
      if (c === settings) readSettings(def, c);
      else if (c === lists) readKeywordLists(def, c, version === undefined);
      else if (c === styles) readStyles(def, c);
      else return null;
      return c === settings ? 'Settings' : c === lists ? 'KeywordLists' : 'Styles';
    },
    def.extras.userLang,
  );
  return def;
}

function readSettings(def: UdlDefinition, settings: Element): void {
  const global = child(settings, 'Global');
  const prefix = child(settings, 'Prefix');
  walk(
    settings,
    3,
    (c) => {
      if (c === global) {
        def.caseIgnored = bool(attr(c, 'caseIgnored'));
        def.allowFoldOfComments = bool(attr(c, 'allowFoldOfComments'));
        def.foldCompact = bool(attr(c, 'foldCompact'));
        def.forcePureLC = trio(attr(c, 'forcePureLC'));
        def.decimalSeparator = trio(attr(c, 'decimalSeparator'));
        def.extras.globalAttrs = otherAttrs(c, GLOBAL_ATTRS);
        return 'Global';
      }
      if (c === prefix) {
        for (let n = 1; n <= 8; n++) {
          const value = attr(c, `Keywords${n}`) ?? (n <= 4 ? attr(c, `words${n}`) : undefined);
          def.prefix[n - 1] = bool(value);
        }
        def.extras.prefixAttrs = otherAttrs(c, PREFIX_ATTRS);
        return 'Prefix';
      }
      return null;
    },
    def.extras.settings,
  );
}

/** Reads every user language of a file; `defaultName` names those without a name. */
export function readUdlXml(text: string, defaultName = DEFAULT_UDL_NAME): UdlReadResult {
  const source = text.replace(/^\uFEFF/, '');
  let doc = parse(source);
  if (typeof doc === 'string') {
    const retry = parse(escapeStrayAmpersands(source));
    if (typeof retry === 'string') return { definitions: [], error: doc };
    doc = retry;
  }
  const langs = [...doc.getElementsByTagName('*')].filter((e) => lower(e.localName) === 'userlang');
  const definitions = langs.map((el, i) => {
    const given = attr(el, 'name')?.trim() ?? '';
    return readUserLang(el, given !== '' ? given : i === 0 ? defaultName : `${defaultName} (${i + 1})`);
  });
  const envelope = emptyEnvelope();
  const root = doc.documentElement;
  if (root && lower(root.localName) === 'notepadplus') {
    envelope.rootAttrs = [...root.attributes].map((a) => [a.name, a.value]);
    let after: string | null = null;
    for (const node of root.childNodes) {
      const index = langs.indexOf(node as Element);
      if (index >= 0) {
        after = definitions[index]!.name.toLowerCase();
        continue;
      }
      const xml = keptXml(node, 1);
      if (xml !== null) envelope.children.push({ after, xml });
    }
    let before = true;
    for (const node of doc.childNodes) {
      if (node === root) before = false;
      else if (node.nodeType === COMMENT || node.nodeType === PI)
        (before ? envelope.before : envelope.after).push(serializeNode(node));
    }
  }
  return { definitions, envelope };
}
