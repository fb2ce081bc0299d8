// File references in run output (compiler messages, tracebacks, grep hits) and how their
// paths resolve against the run's folder.

export interface OutputLink {
  from: number;
  to: number;
  path: string;
  line: number;
  column?: number;
}

export const LINK_SCAN_CHARS = 2000;

const PATH = String.raw`(?:[A-Za-z]:)?[^\s:"'<>|()\[\]{}*?,;]+`;
const LEAD = String.raw`(^|[\s'"(\[{<=,])`;
const NUM = String.raw`(\d{1,9})`;
// Groups: lead (empty for the traceback form), path, line, column.
const PATTERNS: Array<{ re: RegExp; checkPath: boolean }> = [
  { re: new RegExp(String.raw`()File "([^"]+)", line ${NUM}()`, 'g'), checkPath: false },
  { re: new RegExp(String.raw`${LEAD}(${PATH})\(${NUM}(?:,${NUM})?\)(?=\s*:)`, 'g'), checkPath: true },
  { re: new RegExp(String.raw`${LEAD}(${PATH}):${NUM}(?::${NUM})?`, 'g'), checkPath: true },
];
const SPECIAL_NAMES = new Set(['makefile', 'gnumakefile', 'dockerfile', 'rakefile', 'gemfile', 'jenkinsfile']);
const DRIVE = /^[A-Za-z]:/;

/** Whether a path written in output looks like a file rather than a time or a number. */
export function looksLikeFile(path: string): boolean {
  if (!/\p{L}/u.test(path)) return false;
  if (DRIVE.test(path)) return true;
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  if (name === '') return false;
  if (/[/\\]/.test(path)) return true;
  const dot = name.lastIndexOf('.');
  if (dot > 0) {
    const ext = name.slice(dot + 1);
    const stem = name.slice(0, dot);
    if (/^[A-Za-z][A-Za-z0-9_-]*$/.test(ext) && !/^[\d.]*$/.test(stem)) return true;
  }
  if (/^\.[A-Za-z][A-Za-z0-9_-]*$/.test(name)) return true;
  return SPECIAL_NAMES.has(name.toLowerCase());
}

/** The links of one line, searched in its first 2,000 characters; offsets are within the line. */
export function findLinks(line: string): OutputLink[] {
  const text = line.length > LINK_SCAN_CHARS ? line.slice(0, LINK_SCAN_CHARS) : line;
  const found: OutputLink[] = [];
  for (const { re, checkPath } of PATTERNS) {
    re.lastIndex = 0;
    for (let m = re.exec(text); m !== null; m = re.exec(text)) {
      const [whole, lead, path, lineText, columnText] = m;
      const lineNo = Number(lineText);
      const column = columnText ? Number(columnText) : 0;
      if (lineNo === 0 || (checkPath && !looksLikeFile(path))) continue;
      const link: OutputLink = { from: m.index + lead.length, to: m.index + whole.length, path, line: lineNo };
      if (column > 0) link.column = column;
      found.push(link);
    }
  }
  found.sort((a, b) => a.from - b.from || b.to - b.from - (a.to - a.from));
  const kept: OutputLink[] = [];
  for (const link of found) {
    const previous = kept[kept.length - 1];
    if (previous && link.from < previous.to) continue;
    kept.push(link);
  }
  return kept;
}

const isSeparator = (c: string | undefined) => c === '/' || c === '\\';

/** The path normalised with one separator: root kept, "." and empty parts dropped, ".." applied. */
export function normalizePath(path: string, sep: string): string {
  let root = '';
  let rest = path;
  const unc = /^[/\\]{2}([^/\\]+)/.exec(path);
  if (unc) {
    root = sep + sep + unc[1];
    rest = path.slice(unc[0].length);
  } else if (DRIVE.test(path)) {
    root = path.slice(0, 2);
    rest = path.slice(2);
  }
  const rooted = isSeparator(rest[0]);
  if (rooted) root += sep;
  const hasRoot = root !== '';
  const parts: string[] = [];
  for (const part of rest.split(/[/\\]/)) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (parts.length > 0 && parts[parts.length - 1] !== '..') parts.pop();
      else if (!hasRoot) parts.push('..');
      continue;
    }
    parts.push(part);
  }
  return root + parts.join(sep);
}

function separatorFor(sample: string): string {
  return sample.includes('\\') && !sample.includes('/') ? '\\' : '/';
}

/** Where a link's path points: "~" is the home folder, absolute paths stay, others join the run's folder. */
export function resolveLinkPath(path: string, cwd: string | null, homeDir: string): string {
  if (path === '~' || path.startsWith('~/') || path.startsWith('~\\')) {
    const sep = separatorFor(homeDir);
    return normalizePath(homeDir + sep + path.slice(1), sep);
  }
  if (isSeparator(path[0]) || /^[A-Za-z]:[/\\]/.test(path)) return normalizePath(path, separatorFor(path));
  const base = cwd ?? homeDir;
  const sep = separatorFor(base);
  return normalizePath(base + sep + path, sep);
}
