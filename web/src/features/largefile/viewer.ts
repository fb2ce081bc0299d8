// What the find and copy helpers need of the paged viewer, apart from the model that implements
// it, so that they and the model do not import each other.
import type { App } from '../../services/app';
import type { Document } from '../../services/documents/document';
import type { PagedFile, PagedTail } from '../../services/documents/paged-file';
import type { PagedLineCache } from '../../services/documents/paged-line-cache';

export interface Selection {
  anchor: number;
  head: number;
}

export interface Match {
  line: number;
  column: number;
  length: number;
}

export interface PagedViewer {
  readonly app: App;
  readonly doc: Document;
  readonly file: PagedFile;
  readonly cache: PagedLineCache;
  sel: Selection;
  match: Match | null;
  copyMaxChars: number;
  t(key: string, values?: Record<string, unknown>): string;
  tailRows(): PagedTail | null;
  showMatch(match: Match): void;
}
