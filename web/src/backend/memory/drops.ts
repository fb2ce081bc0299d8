// Files and folders dropped on the browser preview are copied into the simulated file system
// under "/home/user/Drops/".
import type { MemFs } from './memfs';

const DROPS = '/home/user/Drops';

function safeName(name: string): string {
  return name.replace(/[\\/:]/g, '_') || 'dropped';
}

function dropFolder(n: number): string {
  return n === 1 ? DROPS : `${DROPS}/${n}`;
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export type DroppedItem =
  | { kind: 'file'; name: string; read: () => Promise<Uint8Array> }
  | { kind: 'folder'; name: string; children: () => Promise<DroppedItem[]> };

async function importFolder(fs: MemFs, target: string, item: Extract<DroppedItem, { kind: 'folder' }>): Promise<void> {
  let children: DroppedItem[];
  try {
    children = await item.children();
  } catch (error) {
    console.error(`[vantorel] could not read dropped file ${item.name}`, error);
    children = [];
  }
  if (children.length === 0 && !fs.isFolder(target)) fs.createDir(target);
  for (const child of children) {
    const path = `${target}/${safeName(child.name)}`;
    if (child.kind === 'folder') await importFolder(fs, path, child);
    else {
      try {
        fs.writeFile(path, await child.read());
      } catch (error) {
        console.error(`[vantorel] could not read dropped file ${child.name}`, error);
      }
    }
  }
}

/** Imports the dropped items; answers the new paths (a file with equal bytes keeps its path). */
export async function importDrop(fs: MemFs, items: DroppedItem[]): Promise<string[]> {
  const paths: string[] = [];
  for (const item of items) {
    const name = safeName(item.name);
    if (item.kind === 'folder') {
      let n = 1;
      while (fs.exists(`${dropFolder(n)}/${name}`)) n++;
      const target = `${dropFolder(n)}/${name}`;
      await importFolder(fs, target, item);
      paths.push(target);
      continue;
    }
    let bytes: Uint8Array;
    try {
      bytes = await item.read();
    } catch (error) {
      console.error(`[vantorel] could not read dropped file ${item.name}`, error);
      continue;
    }
    for (let n = 1; ; n++) {
      const path = `${dropFolder(n)}/${name}`;
      const existing = fs.files.get(path);
      if (existing && sameBytes(existing.bytes, bytes)) {
        paths.push(path);
        break;
      }
      if (!fs.exists(path)) {
        fs.writeFile(path, bytes);
        paths.push(path);
        break;
      }
    }
  }
  return paths;
}

/** Reads a DOM drop into items, folders included where the browser exposes entries. */
export function itemsFromDataTransfer(data: DataTransfer): DroppedItem[] {
  const items: DroppedItem[] = [];
  const list = Array.from(data.items ?? []);
  if (list.length > 0 && typeof list[0]!.webkitGetAsEntry === 'function') {
    for (const entry of list.map((i) => i.webkitGetAsEntry())) if (entry) items.push(fromEntry(entry));
    return items;
  }
  for (const file of Array.from(data.files ?? [])) {
    items.push({ kind: 'file', name: file.name, read: async () => new Uint8Array(await file.arrayBuffer()) });
  }
  return items;
}

function fromEntry(entry: FileSystemEntry): DroppedItem {
  if (entry.isDirectory) {
    const dir = entry as FileSystemDirectoryEntry;
    return {
      kind: 'folder',
      name: entry.name,
      children: async () => {
        const reader = dir.createReader();
        const all: FileSystemEntry[] = [];
        for (;;) {
          const chunk = await new Promise<FileSystemEntry[]>((ok, fail) => reader.readEntries(ok, fail));
          if (chunk.length === 0) break;
          all.push(...chunk);
        }
        return all.map(fromEntry);
      },
    };
  }
  const fileEntry = entry as FileSystemFileEntry;
  return {
    kind: 'file',
    name: entry.name,
    read: async () => {
      const file = await new Promise<File>((ok, fail) => fileEntry.file(ok, fail));
      return new Uint8Array(await file.arrayBuffer());
    },
  };
}
