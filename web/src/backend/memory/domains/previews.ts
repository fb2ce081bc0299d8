// User languages, previews and printing.
import { notInPreview } from './base';
import { MemoryCompare } from './compare';
import type * as T from '../../types';

export class MemoryPreviews extends MemoryCompare implements T.PreviewsBackend {
  async udlFolderPath() {
    this.record('udlFolderPath');
    for (const folder of ['/config', '/config/userDefineLangs'])
      if (!this.fs.isFolder(folder)) this.fs.createDir(folder);
    return '/config/userDefineLangs';
  }
  async readFileBytes(path: string, maxBytes: number) {
    this.record('readFileBytes', path, maxBytes);
    return this.http.readFileBytes(path, maxBytes);
  }
  print() {
    return notInPreview('print');
  }
}
