// User languages, previews and printing.
import { notInPreview } from './base';
import { MemoryCompare } from './compare';
import type * as T from '../../types';

export class MemoryPreviews extends MemoryCompare implements T.PreviewsBackend {
  udlFolderPath() {
    return notInPreview('udlFolderPath');
  }
  async readFileBytes(path: string, maxBytes: number) {
    this.record('readFileBytes', path, maxBytes);
    return this.http.readFileBytes(path, maxBytes);
  }
  print() {
    return notInPreview('print');
  }
}
