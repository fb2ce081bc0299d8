// What previews, user languages and printing read from or hand to the host.
import type { JsonObject } from './common';

export interface PreviewsBackend {
  udlFolderPath(): Promise<string>;
  readFileBytes(path: string, maxBytes: number): Promise<Uint8Array>;
  print(html: string, options?: JsonObject): Promise<void>;
}
