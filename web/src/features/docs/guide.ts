// The user guide as one Markdown document: the chapters in order, each with its links made to
// work inside the joined text, and the shortcut reference without its generator comment.

/** Where relative links of the guide point to outside the guide: the project's repository. */
export const REPOSITORY = 'https://github.com/calderwyn/fennimar-plus';
const FILE_VIEW = `${REPOSITORY}/blob/main/`;
const RAW_FILE = 'https://raw.githubusercontent.com/calderwyn/fennimar-plus/main/';

export const GUIDE_MISSING = 'the user guide is missing from this build';
export const REFERENCE_MISSING = 'the keyboard shortcut reference is missing from this build';

const CHAPTER = /^\d+-.+\.md$/;
const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
// A link or image: the text may hold one level of brackets; the target is one word or <...>,
// followed by an optional quoted title.
const LINK = /(!?)\[((?:[^[\]\\]|\\.|\[[^\]]*\])*)\]\(\s*(<[^>\n]*>|[^\s()]+)(\s+(?:"[^"\n]*"|'[^'\n]*'))?\s*\)/g;

/**
 * The language whose files serve the UI language: the language itself when there are files for
 * it, else its part before the first "-", else English.
 */
export function chooseLanguage(uiLanguage: string, available: Iterable<string>): string {
  const known = new Set(available);
  if (known.has(uiLanguage)) return uiLanguage;
  const primary = uiLanguage.split('-')[0]!;
  return known.has(primary) ? primary : 'en';
}

/** The names of the guide's files in reading order: "README.md", then the chapters by number. */
export function guideOrder(names: Iterable<string>): string[] {
  const list = [...names];
  const chapters = list
    .filter((name) => CHAPTER.test(name))
    .sort((a, b) => a.localeCompare(b, 'en', { numeric: true }));
  return list.includes('README.md') ? ['README.md', ...chapters] : chapters;
}

/** A file's title: its first line made of "#" marks, white space and text. */
export function titleOf(text: string): string | null {
  for (const line of text.split('\n')) {
    const match = /^#+\s+(.*)$/.exec(line);
    if (match) return match[1]!.replace(/[\s#]+$/, '');
  }
  return null;
}

/** The anchor a heading gets: lower case, only letters, marks, digits, "_" and "-", blanks as "-". */
export function anchorOf(title: string): string {
  return title
    .toLowerCase()
    .replace(/[^\p{L}\p{M}\p{N}\s_-]/gu, '')
    .replace(/\s/g, '-');
}

interface RewriteContext {
  language: string;
  /** Each guide file's anchor, by file name. */
  anchors: ReadonlyMap<string, string>;
}

function rewriteTarget(image: boolean, target: string, ctx: RewriteContext): string | null {
  const bracketed = target.startsWith('<') && target.endsWith('>');
  const bare = bracketed ? target.slice(1, -1) : target;
  if (bare === '' || bare.startsWith('#') || SCHEME.test(bare)) return null;
  const hash = bare.indexOf('#');
  let file = hash < 0 ? bare : bare.slice(0, hash);
  const fragment = hash < 0 ? '' : bare.slice(hash + 1);
  if (file.startsWith('./')) file = file.slice(2);
  if (!image && ctx.anchors.has(file)) return `#${fragment || ctx.anchors.get(file)!}`;
  const base = `https://repository.invalid/docs/user-guide/${ctx.language}/`;
  let path: string;
  try {
    path = new URL(file, base).pathname.replace(/^\//, '');
  } catch {
    return null;
  }
  const address = `${image ? RAW_FILE : FILE_VIEW}${path}${fragment ? `#${fragment}` : ''}`;
  return bracketed ? `<${address}>` : address;
}

function rewriteLine(line: string, ctx: RewriteContext): string {
  return line.replace(LINK, (whole, bang: string, text: string, target: string, title: string | undefined) => {
    const next = rewriteTarget(bang === '!', target, ctx);
    return next === null ? whole : `${bang}[${text}](${next}${title ?? ''})`;
  });
}

/** Rewrites the links of one file, leaving fenced code blocks as they are. */
export function rewriteLinks(text: string, ctx: RewriteContext): string {
  let fence: { char: string; length: number } | null = null;
  return text
    .split('\n')
    .map((line) => {
      const mark = FENCE.exec(line);
      if (fence) {
        const close = mark && mark[1]![0] === fence.char && mark[1]!.length >= fence.length;
        if (close && line.slice(mark[0].length).trim() === '') fence = null;
        return line;
      }
      if (mark) {
        fence = { char: mark[1]![0]!, length: mark[1]!.length };
        return line;
      }
      return rewriteLine(line, ctx);
    })
    .join('\n');
}

/**
 * Joins the guide's files of one language into one document. `files` maps file names to their
 * text; null means there is no folder for the language at all.
 */
export function assembleGuide(language: string, files: ReadonlyMap<string, string> | null): string {
  if (files === null) throw new Error(GUIDE_MISSING);
  const order = guideOrder(files.keys());
  const anchors = new Map<string, string>();
  for (const name of order) {
    const title = titleOf(files.get(name)!);
    if (title !== null) anchors.set(name, anchorOf(title));
  }
  const parts = order
    .map((name) => files.get(name)!.trim())
    .filter((text) => text !== '')
    .map((text) => rewriteLinks(text, { language, anchors }));
  return `${parts.join('\n\n---\n\n')}\n`;
}

/** The shortcut reference as shown: the asset without its generator comment line. */
export function referenceText(asset: string | null): string {
  if (asset === null) throw new Error(REFERENCE_MISSING);
  return asset.replace(/^<!-- Generated by[^\n]*?-->[^\n]*\n(?:[ \t]*\n)?/, '');
}
