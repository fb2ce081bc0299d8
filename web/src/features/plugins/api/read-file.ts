// A plugin reading a file: only within the scope the user granted. Under "workspace" the file's
// real path must lie under a workspace folder's real path, so no link leads out of the workspace,
// and the real path is what is read.
import type { FsScope } from '../../../base/plugin-manifest/permissions';
import { MAX_MESSAGE_BYTES } from '../worker/message-size';
import { RpcError } from '../worker/rpc-error';

export type ReadRefusal = 'noPermission' | 'notAbsolute' | 'outsideWorkspace' | 'notPicked';

const REASONS: Record<ReadRefusal, string> = {
  noPermission: 'the plugin has no fs.read permission',
  notAbsolute: 'the path must be absolute',
  outsideWorkspace: 'the file is outside the workspace folders',
  notPicked: 'the user did not pick this file for the plugin',
};

export interface ReadFileContext {
  name: string;
  scope: FsScope | null;
  /** Whether paths compare ignoring case (macOS and Windows). */
  ignoreCase: boolean;
  roots(): readonly string[];
  userSelected: ReadonlySet<string>;
  realPath(path: string): Promise<string>;
  readText(path: string, maxSize: number): Promise<string>;
}

export function isAbsolutePath(path: string): boolean {
  return path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path) || path.startsWith('\\\\');
}

/**
 * Slashes unified, "." and empty segments dropped, ".." resolved but never above the root; a
 * network path keeps its server and share as its root.
 */
export function normalizePath(path: string): string {
  const unified = path.replace(/\\/g, '/');
  let root: string;
  let rest: string;
  if (unified.startsWith('//')) {
    const parts = unified.slice(2).split('/');
    root = `//${parts.slice(0, 2).join('/')}`;
    rest = parts.slice(2).join('/');
  } else if (/^[A-Za-z]:\//.test(unified)) {
    root = unified.slice(0, 2);
    rest = unified.slice(3);
  } else {
    root = '';
    rest = unified.slice(1);
  }
  const segments: string[] = [];
  for (const segment of rest.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') segments.pop();
    else segments.push(segment);
  }
  return `${root}/${segments.join('/')}`;
}

function lies(path: string, root: string, ignoreCase: boolean): boolean {
  const p = ignoreCase ? path.toLowerCase() : path;
  const r = ignoreCase ? root.toLowerCase() : root;
  return p === r || p.startsWith(r.endsWith('/') ? r : `${r}/`);
}

export async function readPluginFile(context: ReadFileContext, path: string): Promise<string> {
  const refuse = (reason: ReadRefusal) =>
    new RpcError(`${context.name} cannot read ${path}: ${REASONS[reason]}`, 'forbidden', {
      key: `fsRead.${reason}`,
      vars: { name: context.name, path },
    });
  if (context.scope === null) throw refuse('noPermission');
  if (!isAbsolutePath(path)) throw refuse('notAbsolute');
  const wanted = normalizePath(path);
  const { ignoreCase } = context;
  let target = wanted;
  if (context.scope === 'workspace') {
    const roots = context.roots().map(normalizePath);
    if (!roots.some((root) => lies(wanted, root, ignoreCase))) throw refuse('outsideWorkspace');
    try {
      target = normalizePath(await context.realPath(wanted));
    } catch (error) {
      throw new RpcError(error instanceof Error ? error.message : String(error), 'notFound');
    }
    const realRoots: string[] = [];
    for (const root of roots) {
      try {
        realRoots.push(normalizePath(await context.realPath(root)));
      } catch {
        // A root that cannot be resolved grants nothing.
      }
    }
    if (!realRoots.some((root) => lies(target, root, ignoreCase))) throw refuse('outsideWorkspace');
  } else if (context.scope === 'userSelected') {
    const picked = [...context.userSelected].map(normalizePath);
    const key = ignoreCase ? wanted.toLowerCase() : wanted;
    if (!picked.some((p) => (ignoreCase ? p.toLowerCase() : p) === key)) throw refuse('notPicked');
  }
  try {
    return await context.readText(target, MAX_MESSAGE_BYTES);
  } catch (error) {
    throw new RpcError(error instanceof Error ? error.message : String(error), 'notFound');
  }
}
