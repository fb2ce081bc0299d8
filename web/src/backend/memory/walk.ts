// Folder walks over the simulated file system: hidden entries, exclude patterns and a
// simplified reading of ".gitignore" files.
import type { WalkOptions, WalkSummary } from '../types';
import { baseName, isInside, parentOf, type MemFs } from './memfs';

const BATCH = 256;
const DEFAULT_MAX_FILES = 200_000;

function globToRegExp(glob: string): RegExp {
  let source = '';
  for (let i = 0; i < glob.length; i++) {
    const c = glob[i]!;
    if (c === '*') {
      if (glob[i + 1] === '*') {
        source += '.*';
        i++;
      } else source += '[^/]*';
    } else if (c === '?') source += '[^/]';
    else source += c.replace(/[.+^${}()|[\]\\]/g, '\\$&');
  }
  return new RegExp(`^${source}$`, 'i');
}

export interface IgnoreRule {
  base: string;
  pattern: RegExp;
  anchored: boolean;
  dirOnly: boolean;
}

export function gitignoreRules(fs: MemFs, root: string): IgnoreRule[] {
  const rules: IgnoreRule[] = [];
  const decoder = new TextDecoder();
  for (const [path, file] of fs.files) {
    if (baseName(path) !== '.gitignore' || !(isInside(path, root) || parentOf(path) === root)) continue;
    const base = parentOf(path)!;
    for (const raw of decoder.decode(file.bytes).split(/\r?\n/)) {
      let line = raw.trim();
      if (!line || line.startsWith('#') || line.startsWith('!')) continue;
      const dirOnly = line.endsWith('/');
      if (dirOnly) line = line.replace(/\/+$/, '');
      const anchored = line.includes('/');
      rules.push({ base, pattern: globToRegExp(line.replace(/^\//, '')), anchored, dirOnly });
    }
  }
  return rules;
}

export function ignored(rules: IgnoreRule[], path: string): boolean {
  for (const rule of rules) {
    if (!isInside(path, rule.base)) continue;
    const rel = path.slice(rule.base === '/' ? 1 : rule.base.length + 1);
    const segments = rel.split('/');
    if (rule.anchored) {
      // Against the path relative to the rule's folder, or any of its folder prefixes.
      for (let n = 1; n <= segments.length; n++) {
        const isDir = n < segments.length;
        if (rule.dirOnly && !isDir) continue;
        if (rule.pattern.test(segments.slice(0, n).join('/'))) return true;
      }
    } else {
      for (let i = 0; i < segments.length; i++) {
        const isDir = i < segments.length - 1;
        if (rule.dirOnly && !isDir) continue;
        if (rule.pattern.test(segments[i]!)) return true;
      }
    }
  }
  return false;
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
  const excludes = (options.exclude ?? []).map(globToRegExp);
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
    const rules = (options.respectGitignore ?? true) ? gitignoreRules(fs, root) : [];
    for (const path of sorted) {
      if (control.cancelled) break outer;
      if (!isInside(path, root) || reported.has(path)) continue;
      const segments = path.slice(root === '/' ? 1 : root.length + 1).split('/');
      if (!includeHidden && segments.some((s) => s.startsWith('.'))) continue;
      if (excludes.some((re) => segments.some((s) => re.test(s)))) continue;
      if (rules.length > 0 && ignored(rules, path)) continue;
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
