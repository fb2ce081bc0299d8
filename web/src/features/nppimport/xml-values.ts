// Reading values out of Notepad++ XML files: element and attribute names ignore case, and
// booleans and integers follow Notepad++'s own spellings.

/** Parses XML text without its byte-order mark; throws with the parser's first line. */
export function parseXml(text: string): Document {
  const doc = new DOMParser().parseFromString(text.replace(/^\uFEFF/, ''), 'application/xml');
  const error = doc.getElementsByTagName('parsererror')[0];
  if (error || !doc.documentElement) {
    const first = (error?.querySelector('div')?.textContent ?? error?.textContent ?? '').trim().split('\n')[0];
    throw new Error(first || 'not XML');
  }
  return doc;
}

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The element's children with the name, ignoring case. */
export function children(element: Element | null | undefined, name: string): Element[] {
  if (!element) return [];
  return [...element.children].filter((c) => same(c.localName, name));
}

export function child(element: Element | null | undefined, name: string): Element | undefined {
  return children(element, name)[0];
}

/** Every descendant with the name, ignoring case, in document order. */
export function descendants(root: Element | Document, name: string): Element[] {
  return [...root.getElementsByTagName('*')].filter((e) => same(e.localName, name));
}

/** An attribute by its exact name, else by its name ignoring case. */
export function attr(element: Element, name: string): string | undefined {
  const exact = element.getAttribute(name);
  if (exact !== null) return exact;
  const found = [...element.attributes].find((a) => same(a.name, name));
  return found?.value;
}

const TRUE = new Set(['yes', 'true', '1', 'show', 'on']);
const FALSE = new Set(['no', 'false', '0', 'hide', 'off']);

export function readBool(value: string | undefined | null): boolean | undefined {
  if (value === undefined || value === null) return undefined;
  const v = value.trim().toLowerCase();
  if (TRUE.has(v)) return true;
  if (FALSE.has(v)) return false;
  return undefined;
}

/** A decimal or "0x" hexadecimal integer with an optional sign, when it is a safe integer. */
export function readInt(value: string | undefined | null): number | undefined {
  if (value === undefined || value === null) return undefined;
  const m = /^([+-]?)(?:0x([0-9a-f]+)|([0-9]+))$/i.exec(value.trim());
  if (!m) return undefined;
  const n = m[2] !== undefined ? parseInt(m[2], 16) : parseInt(m[3]!, 10);
  const signed = m[1] === '-' ? -n : n;
  return Number.isSafeInteger(signed) ? signed : undefined;
}

/** The file name of a Windows or POSIX path. */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** Whether a Notepad++ path is absolute: a drive letter, a double backslash or "/" at the start. */
export function isAbsolutePath(path: string): boolean {
  return /^[A-Za-z]:[\\/]/.test(path) || path.startsWith('\\\\') || path.startsWith('/');
}
