// Reading the local files a page names: text from an open editor when there is one, else from
// disk, with the bytes cached by «<size>:<mtimeMs>» so an unchanged file is not read again.
// Every read names the document's folder: the host resolves the file's links and refuses one
// that ends up outside it.
import type { App } from '../../services/app';
import { fileStamp } from '../../services/preview-images/cache';
import type { ResourceReader } from './frame-document';
import { DOCUMENTS, PREVIEWS } from '../../services/backend-domains';

interface Cached {
  stamp: string;
  bytes: Uint8Array;
}

const utf8 = new TextDecoder('utf-8');

export class ResourceCache {
  private readonly files = new Map<string, Cached>();

  constructor(private readonly app: App) {}

  clear(): void {
    this.files.clear();
  }

  /** Reads files of `folder` only; nothing for an unsaved document (null). */
  reader(folder: string | null): ResourceReader {
    return {
      bytes: (path, maxBytes) => this.bytes(path, maxBytes, folder),
      text: async (path, maxChars) => {
        // The file on disk vouches that the path stays in the folder; an open editor supplies the text.
        const bytes = await this.bytes(path, maxChars, folder);
        if (!bytes) return null;
        const open = this.app.docs.findByPath(path);
        if (open && !open.paged) {
          const text = open.text;
          return text.length <= maxChars ? text : null;
        }
        const text = utf8.decode(bytes).replace(/^\uFEFF/, '');
        return text.length <= maxChars ? text : null;
      },
    };
  }

  private async bytes(path: string, limit: number, folder: string | null): Promise<Uint8Array | null> {
    if (folder === null) return null;
    try {
      const stat = await this.app.service(DOCUMENTS).stat(path);
      if (!stat || stat.isDir || stat.size > limit) return null;
      const stamp = fileStamp(stat);
      const key = `${folder}\0${path}`;
      const cached = this.files.get(key);
      if (cached && cached.stamp === stamp) return cached.bytes;
      const bytes = await this.app.service(PREVIEWS).readFileBytes(path, limit, folder);
      this.files.set(key, { stamp, bytes });
      return bytes;
    } catch {
      return null;
    }
  }
}
