// Finding links in text: the scheme set, candidates with their boundary test and trimming, and
// the file-link targets never handed to the system opener.
export const FIXED_SCHEMES = ['http://', 'https://', 'ftp://', 'file://', 'mailto:'] as const;

const SCHEME_ENTRY = /^[a-z][a-z0-9+.-]*:(\/\/)?$/;

/** The fixed schemes and the custom ones, longest first, then alphabetically. */
export function linkSchemes(custom: unknown): string[] {
  const set = new Set<string>(FIXED_SCHEMES);
  const text = typeof custom === 'string' ? custom : '';
  for (const raw of text.split(/[\s,;]+/)) {
    let entry = raw.trim().toLowerCase();
    if (entry === '') continue;
    if (!entry.includes(':')) entry += '://';
    if (SCHEME_ENTRY.test(entry)) set.add(entry);
  }
  return [...set].sort((a, b) => b.length - a.length || (a < b ? -1 : a > b ? 1 : 0));
}

export interface FoundLink {
  from: number;
  to: number;
  url: string;
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
const BOUNDARY = /[\p{L}\p{N}_+.-]/u;
const OPEN_CLOSE: Record<string, string> = { '(': ')', '[': ']', '{': '}', "'": "'", '"': '"', '<': '>' };
const CLOSE_OPEN: Record<string, string> = { ')': '(', ']': '[', '}': '{' };
const TRAILING = '.,:;!?';

/** A compiled matcher for one scheme set. */
export function linkPattern(schemes: readonly string[]): RegExp {
  return new RegExp(`(?:${schemes.map(escape).join('|')})[^\\s"<>\`\\u0000-\\u001f\\u007f]+`, 'giu');
}

const count = (text: string, ch: string) => text.split(ch).length - 1;

/** Cuts a candidate at the closer of the bracket or quote before it and drops trailing punctuation. */
export function trimLink(link: string, before: string): string {
  const closer = OPEN_CLOSE[before];
  if (closer !== undefined) {
    let depth = 0;
    for (let i = 0; i < link.length; i++) {
      const ch = link[i]!;
      if (ch === closer && (closer === before || depth === 0)) {
        link = link.slice(0, i);
        break;
      }
      if (ch === before) depth++;
      else if (ch === closer) depth--;
    }
  }
  for (;;) {
    const last = link.at(-1);
    if (last === undefined) return link;
    const opener = CLOSE_OPEN[last];
    const drop =
      TRAILING.includes(last) ||
      (opener !== undefined && count(link, last) > count(link, opener)) ||
      ((last === '"' || last === "'") && count(link, last) % 2 === 1);
    if (!drop) return link;
    link = link.slice(0, -1);
  }
}

/** The links of a piece of text; `offset` is added to the positions. */
export function findLinks(text: string, pattern: RegExp, offset = 0): FoundLink[] {
  const out: FoundLink[] = [];
  pattern.lastIndex = 0;
  for (let m = pattern.exec(text); m !== null; m = pattern.exec(text)) {
    const start = m.index;
    const before = start > 0 ? text[start - 1]! : '';
    if (before !== '' && BOUNDARY.test(before)) continue;
    const url = trimLink(m[0], before);
    const scheme = /^[^:]*:(\/\/)?/.exec(url)?.[0] ?? '';
    const rest = url.slice(scheme.length);
    if (rest === '' || /^[.:/]*$/.test(rest)) continue;
    out.push({ from: offset + start, to: offset + start + url.length, url });
  }
  return out;
}

export const REFUSED_EXTENSIONS = new Set(
  (
    'exe com bat cmd ps1 psm1 psd1 vbs vbe js jse wsf wsh msi msp mst scr pif hta cpl lnk url reg inf scf msc jar ' +
    'appref-ms application gadget appx msix appxbundle msixbundle settingcontent-ms library-ms search-ms xbap app ' +
    'command tool terminal pkg mpkg workflow action scpt scptd applescript webloc inetloc fileloc desktop sh bash ' +
    'zsh csh ksh run bin appimage deb rpm flatpakref snap'
  ).split(' '),
);

export function isFileLink(url: string): boolean {
  return /^(file|smb):/i.test(url);
}

function decode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The extension of a file or smb link's last path segment, lower-cased, or null. */
export function fileLinkExtension(url: string): string | null {
  let path = url.replace(/[?#].*$/s, '').replace(/^(file|smb):/i, '');
  if (path.startsWith('//')) {
    const slash = path.indexOf('/', 2);
    path = slash < 0 ? '' : path.slice(slash);
  }
  path = path.replace(/[/\\]+$/, '');
  let segment = decode(path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1));
  for (let previous = ''; previous !== segment;) {
    previous = segment;
    segment = segment.replace(/::\$data$/i, '').replace(/[.\s]+$/, '');
  }
  const dot = segment.lastIndexOf('.');
  return dot < 0 ? null : segment.slice(dot + 1).toLowerCase();
}

/** Whether a link would start a program, script or shortcut. */
export function isRefusedLink(url: string): boolean {
  if (!isFileLink(url)) return false;
  const extension = fileLinkExtension(url);
  return extension !== null && REFUSED_EXTENSIONS.has(extension);
}
