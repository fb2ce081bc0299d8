// The project workspace file of Notepad++: <NotepadPlus> holding <Project>, <Folder> and
// <File name="relative path" /> elements.
import { append, createNode, fileNode, type ProjectNode } from './model';
import { folderOf, isWindowsForm, relativeName, resolveName } from './paths';

const HEADER = '<?xml version="1.0" encoding="UTF-8" ?>';
const INDENT = '    ';

// Everything XML 1.0 does not allow: controls other than TAB, LF and CR, lone surrogates, U+FFFE and U+FFFF.
const NOT_XML =
  /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
const ESCAPES: Record<string, string> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  '\t': '&#x9;',
  '\n': '&#xA;',
  '\r': '&#xD;',
};

export function escapeAttribute(value: string): string {
  return value.replace(NOT_XML, '').replace(/[&<>"\t\n\r]/g, (c) => ESCAPES[c]!);
}

export function workspaceEol(workspacePath: string): '\r\n' | '\n' {
  return isWindowsForm(workspacePath) ? '\r\n' : '\n';
}

/** The file's text for a workspace saved at `workspacePath`. */
export function writeWorkspace(root: ProjectNode, workspacePath: string): string {
  const lines = [HEADER, '<NotepadPlus>'];
  const write = (node: ProjectNode, depth: number) => {
    const pad = INDENT.repeat(depth);
    if (node.kind === 'file') {
      lines.push(`${pad}<File name="${escapeAttribute(relativeName(node.path ?? node.name, workspacePath))}" />`);
      return;
    }
    const tag = node.kind === 'project' ? 'Project' : 'Folder';
    const open = `${pad}<${tag} name="${escapeAttribute(node.name)}"`;
    if (node.children.length === 0) {
      lines.push(`${open} />`);
      return;
    }
    lines.push(`${open}>`);
    for (const child of node.children) write(child, depth + 1);
    lines.push(`${pad}</${tag}>`);
  };
  for (const project of root.children) write(project, 1);
  lines.push('</NotepadPlus>');
  const eol = workspaceEol(workspacePath);
  return lines.join(eol) + eol;
}

export type ReadResult = { ok: true; root: ProjectNode } | { ok: false; reason: 'malformed' | 'notWorkspace' };

const named = (element: Element, name: string) => element.localName.toLowerCase() === name;

/** Reads a workspace file's text; file names resolve against the workspace file's folder. */
export function readWorkspace(text: string, workspacePath: string): ReadResult {
  const source = text.replace(/^\uFEFF/, '').replace(/^\s+/, '');
  let doc: XMLDocument;
  try {
    doc = new DOMParser().parseFromString(source, 'application/xml');
  } catch {
    return { ok: false, reason: 'malformed' };
  }
  const top = doc.documentElement;
  if (!top || doc.getElementsByTagName('parsererror').length > 0) return { ok: false, reason: 'malformed' };
  if (!named(top, 'notepadplus')) return { ok: false, reason: 'notWorkspace' };

  const folder = folderOf(workspacePath);
  const root = createNode('root', '');
  const fill = (container: ProjectNode, element: Element) => {
    for (const child of Array.from(element.children)) {
      if (named(child, 'file')) {
        const name = child.getAttribute('name') ?? '';
        if (name !== '') append(container, fileNode(resolveName(name, folder)));
      } else if (named(child, 'folder') || named(child, 'project')) {
        const sub = append(container, createNode('folder', (child.getAttribute('name') ?? '').trim() || 'Folder'));
        fill(sub, child);
      }
    }
  };
  for (const child of Array.from(top.children)) {
    if (!named(child, 'project')) continue;
    const project = append(root, createNode('project', (child.getAttribute('name') ?? '').trim() || 'Project'));
    fill(project, child);
  }
  return { ok: true, root };
}
