// The search's view of the paged viewer of a huge file.
import type { ReducedQuery } from '../../base/search/query';
import type { Document } from '../../services/documents/document';

/** What the paged viewer of a huge file offers the search. */
export interface PagedNavigator {
  findNext(backward: boolean, query: ReducedQuery): unknown;
  count(query: ReducedQuery): unknown;
  openFind(query: ReducedQuery): unknown;
  query(): ReducedQuery | null;
  currentLine(): number;
  lineCount(): number;
  isComplete(): boolean;
}

export function pagedNavigator(doc: Document | null): PagedNavigator | null {
  const nav = doc?.paged?.navigator as Partial<PagedNavigator> | null | undefined;
  return nav && typeof nav.findNext === 'function' && typeof nav.count === 'function' ? (nav as PagedNavigator) : null;
}
