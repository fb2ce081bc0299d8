// Reading the local files a page names: text from an open editor when there is one, else from
// disk, with the bytes cached by «<size>:<mtimeMs>» so an unchanged file is not read again.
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

  reader(): ResourceReader {
    return {
      bytes: (path, maxBytes) => this.bytes(path, maxBytes),
      text: async (path, maxChars) => {
        const open = this.app.docs.findByPath(path);
        if (open && !open.paged) {
          const text = open.text;
          return text.length <= maxChars ? text : null;
        }
        const bytes = await this.bytes(path, maxChars);
        if (!bytes) return null;
        const text = utf8.decode(bytes).replace(/^\uFEFF/, '');
        return text.length <= maxChars ? text : null;
      },
    };
  }

  private async bytes(path: string, limit: number): Promise<Uint8Array | null> {
    try {
      const stat = await this.app.service(DOCUMENTS).stat(path);
      if (!stat || stat.isDir || stat.size > limit) return null;
      const stamp = fileStamp(stat);
      const cached = this.files.get(path);
      if (cached && cached.stamp === stamp) return cached.bytes;
      const bytes = await this.app.service(PREVIEWS).readFileBytes(path, limit);
      this.files.set(path, { stamp, bytes });
      return bytes;
    } catch {
      return null;
    }
  }
}
