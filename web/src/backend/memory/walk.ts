// Folder walks over the simulated file system: hidden entries, exclude patterns and the ignore
// files (".gitignore", ".ignore", ".git/info/exclude"), read as the back end's walker reads them.
import type { WalkOptions, WalkSummary } from '../types';
import { PathGlob } from '../../base/path-glob';
import { BackendError } from '../errors';
import { baseName, isInside, parentOf, type MemFs } from './memfs';

const BATCH = 256;
const DEFAULT_MAX_FILES = 200_000;

/** Text quoted as the back end quotes it in messages. */
function quotedLiteral(text: string): string {
  let out = '"';
  for (const byte of new TextEncoder().encode(text)) {
    const c = String.fromCharCode(byte);
    if (c === '"') out += '\\"';
    else if (c === '\\') out += '\\\\';
    else if (c === '\n') out += '\\n';
    else if (c === '\r') out += '\\r';
    else if (c === '\t') out += '\\t';
    else if (byte === 0) out += '\\0';
    else if (byte < 0x20 || byte === 0x7f) out += `\\u{${byte.toString(16)}}`;
    else out += c;
  }
  // The bytes above ASCII stand as they are: decode them back as one piece.
  return (
    out.replace(/[\u0080-\u00ff]+/g, (run) => new TextDecoder().decode(Uint8Array.from(run, (c) => c.charCodeAt(0)))) +
    '"'
  );
}

/** The exclude patterns of a walk: names or paths below the root, "dir/" for folders only. */
export class ExcludeMatcher {
  private readonly names: PathGlob[] = [];
  private readonly paths: PathGlob[] = [];
  private readonly dirNames: PathGlob[] = [];
  private readonly dirPaths: PathGlob[] = [];

  /** Throws the back end's "bad exclude pattern" error for a pattern that does not compile. */
  static compile(patterns: readonly string[]): ExcludeMatcher {
    const m = new ExcludeMatcher();
    for (const given of patterns) {
      let p = given.replace(/^[ \t\n\r\f\v]+|[ \t\n\r\f\v]+$/g, '').replaceAll('\\', '/');
      if (p === '') continue;
      const dirsOnly = p.endsWith('/');
      p = p.replace(/^\/+|\/+$/g, '');
      if (p === '') continue;
      let glob: PathGlob;
      try {
        glob = PathGlob.compile(p, { caseInsensitive: true });
      } catch (error) {
        throw new BackendError(
          'invalidInput',
          `bad exclude pattern ${quotedLiteral(given)}: ${(error as Error).message}`,
        );
      }
      const hasSlash = p.includes('/');
      (hasSlash ? (dirsOnly ? m.dirPaths : m.paths) : dirsOnly ? m.dirNames : m.names).push(glob);
    }
    return m;
  }

  rejects(name: string, rel: string, isDir: boolean): boolean {
    const any = (globs: PathGlob[], text: string) => globs.some((g) => g.matches(text));
    if (any(this.names, name) || any(this.paths, rel)) return true;
    return isDir && (any(this.dirNames, name) || any(this.dirPaths, rel));
  }
}

type Match = 'none' | 'ignore' | 'whitelist';

interface IgnoreRule {
  glob: PathGlob;
  negated: boolean;
  dirOnly: boolean;
  /** No "/" in the pattern: matched against the name alone. */
  basename: boolean;
}

/** The rules of one ignore file, matched against paths relative to the file's folder. */
export class IgnoreFile {
  private constructor(
    private readonly rules: IgnoreRule[],
    readonly anchored: boolean,
  ) {}

  /** Lines that do not compile are skipped, as git skips them. */
  static parse(content: string): IgnoreFile {
    const rules: IgnoreRule[] = [];
    let anchored = false;
    for (let line of content.replace(/^\uFEFF/, '').split('\n')) {
      if (line.endsWith('\r')) line = line.slice(0, -1);
      if (line === '' || line.startsWith('#')) continue;
      // Trailing blanks go unless escaped with a backslash.
      let end = line.length;
      while (end > 0 && (line[end - 1] === ' ' || line[end - 1] === '\t')) {
        let slashes = 0;
        for (let k = end - 1; k > 0 && line[k - 1] === '\\'; k--) slashes++;
        if (slashes % 2 === 1) break;
        end--;
      }
      line = line.slice(0, end);
      const negated = line.startsWith('!');
      if (negated) line = line.slice(1);
      const dirOnly = line.endsWith('/');
      if (dirOnly) line = line.slice(0, -1);
      if (line === '') continue;
      // A "/" anywhere but at the end anchors the pattern to the file's folder.
      const basename = !line.includes('/');
      if (line.startsWith('/')) line = line.slice(1);
      if (line === '') continue;
      let glob: PathGlob;
      try {
        glob = PathGlob.compile(line, { braces: false, backslashEscape: true, strictRecursive: false });
      } catch {
        continue;
      }
      if (!basename) anchored = true;
      rules.push({ glob, negated, dirOnly, basename });
    }
    return new IgnoreFile(rules, anchored);
  }

  get empty(): boolean {
    return this.rules.length === 0;
  }

  /** The last rule that matches decides. */
  matched(rel: string, name: string, isDir: boolean): Match {
    for (let i = this.rules.length - 1; i >= 0; i--) {
      const rule = this.rules[i]!;
      if (rule.dirOnly && !isDir) continue;
      if (rule.glob.matches(rule.basename ? name : rel)) return rule.negated ? 'whitelist' : 'ignore';
    }
    return 'none';
  }
}

/** The ignore files of one folder: its ".ignore", ".gitignore" and, at a repository's top, ".git/info/exclude". */
interface IgnoreNode {
  /** The folder's absolute path. */
  folder: string;
  dotIgnore: IgnoreFile | null;
  gitIgnore: IgnoreFile | null;
  gitExclude: IgnoreFile | null;
  repoRoot: boolean;
}

/**
 * The ignore rules of a walk from one root: the files in the folders below it and in the folders
 * above it up to the first repository top. Precedence as the back end's walker gives it: ".ignore"
 * files (deepest first), ".gitignore" files (deepest first), then the repository's info/exclude.
 */
export class IgnoreRules {
  private readonly nodes = new Map<string, IgnoreNode>();
  /** The folders above the root up to the first repository top, nearest first. */
  private readonly above: IgnoreNode[] = [];

  constructor(
    private readonly fs: MemFs,
    private readonly root: string,
    private readonly dotIgnore = true,
  ) {
    if (this.hasGit(root)) return;
    for (let folder = parentOf(root); folder !== null; folder = parentOf(folder)) {
      this.above.push(this.node(folder));
      if (this.hasGit(folder)) break;
    }
  }

  private hasGit(folder: string): boolean {
    const git = folder === '/' ? '/.git' : `${folder}/.git`;
    return this.fs.isFile(git) || this.fs.isFolder(git);
  }

  private read(path: string): IgnoreFile | null {
    const file = this.fs.files.get(path);
    return file ? IgnoreFile.parse(new TextDecoder().decode(file.bytes)) : null;
  }

  private node(folder: string): IgnoreNode {
    let node = this.nodes.get(folder);
    if (!node) {
      const at = (name: string) => (folder === '/' ? `/${name}` : `${folder}/${name}`);
      const repoRoot = this.hasGit(folder);
      node = {
        folder,
        dotIgnore: this.dotIgnore ? this.read(at('.ignore')) : null,
        gitIgnore: this.read(at('.gitignore')),
        gitExclude: repoRoot ? this.read(at('.git/info/exclude')) : null,
        repoRoot,
      };
      this.nodes.set(folder, node);
    }
    return node;
  }

  /** The nodes in force in `folder` (the root or below it), deepest first. */
  private chain(folder: string): IgnoreNode[] {
    const out: IgnoreNode[] = [];
    for (let f: string | null = folder; f !== null; f = parentOf(f)) {
      out.push(this.node(f));
      if (f === this.root) break;
    }
    return out.concat(this.above);
  }

  private matchFile(file: IgnoreFile | null, node: IgnoreNode, path: string, name: string, isDir: boolean): Match {
    if (!file || file.empty) return 'none';
    const rel = node.folder === '/' ? path.slice(1) : path.slice(node.folder.length + 1);
    return file.matched(file.anchored ? rel : name, name, isDir);
  }

  /** Whether the entry at `path` (below the root) is ignored, its folders not considered. */
  ignoredEntry(path: string, isDir: boolean): boolean {
    const name = baseName(path);
    const chain = this.chain(parentOf(path)!);
    for (const key of ['dotIgnore', 'gitIgnore'] as const)
      for (const node of chain) {
        const m = this.matchFile(node[key], node, path, name, isDir);
        if (m !== 'none') return m === 'ignore';
      }
    const base = chain.find((node) => node.repoRoot);
    if (base) {
      const m = this.matchFile(base.gitExclude, base, path, name, isDir);
      if (m !== 'none') return m === 'ignore';
    }
    return false;
  }

  /** Whether the file at `path`, or a folder on its way from the root, is ignored. */
  ignored(path: string): boolean {
    const rel = path.slice(this.root === '/' ? 1 : this.root.length + 1).split('/');
    let at = this.root;
    for (let i = 0; i < rel.length; i++) {
      at = at === '/' ? `/${rel[i]}` : `${at}/${rel[i]}`;
      if (this.ignoredEntry(at, i < rel.length - 1)) return true;
    }
    return false;
  }
}

/** The ignore rules of a walk from `root`. */
export function gitignoreRules(fs: MemFs, root: string, dotIgnore = true): IgnoreRules {
  return new IgnoreRules(fs, root, dotIgnore);
}

export function ignored(rules: IgnoreRules, path: string): boolean {
  return rules.ignored(path);
}

export interface WalkControl {
  readonly cancelled: boolean;
}

const tick = () => new Promise<void>((ok) => setTimeout(ok, 0));

export async function walkMemFs(
  fs: MemFs,
  roots: string[],
  options: WalkOptions,
  onBatch: (paths: string[]) => void,
  control: WalkControl,
): Promise<WalkSummary> {
  await tick();
  const maxFiles = options.maxFiles ?? DEFAULT_MAX_FILES;
  const includeHidden = options.includeHidden ?? true;
  const excludes = ExcludeMatcher.compile(options.exclude ?? []);
  const reported = new Set<string>();
  const sorted = [...fs.files.keys()].sort();
  let batch: string[] = [];
  let files = 0;
  let truncated = false;
  const send = async () => {
    if (batch.length === 0 || control.cancelled) return;
    const out = batch;
    batch = [];
    files += out.length;
    onBatch(out);
    await tick();
  };
  outer: for (const root of roots) {
    if (!fs.isFolder(root)) continue;
    const rules = (options.respectGitignore ?? true) ? gitignoreRules(fs, root) : null;
    for (const path of sorted) {
      if (control.cancelled) break outer;
      if (!isInside(path, root) || reported.has(path)) continue;
      const segments = path.slice(root === '/' ? 1 : root.length + 1).split('/');
      if (!includeHidden && segments.some((s) => s.startsWith('.'))) continue;
      const rejected = segments.some((name, i) =>
        excludes.rejects(name, segments.slice(0, i + 1).join('/'), i < segments.length - 1),
      );
      if (rejected || rules?.ignored(path)) continue;
      if (files + batch.length >= maxFiles) {
        truncated = true;
        break outer;
      }
      reported.add(path);
      batch.push(path);
      if (batch.length >= BATCH) await send();
    }
  }
  await send();
  return { files, truncated, cancelled: control.cancelled };
}
