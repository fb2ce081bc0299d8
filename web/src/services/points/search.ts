// The document search service: the Find dialog's query, history and tabs, and the Search
// results panel's result sets. The search feature provides it; find in files and incremental
// search add tabs and result sets through it.
import { serviceKey } from '../extension-points';
import type { SearchService } from '../search/service';

export const SEARCH_SERVICE = serviceKey<SearchService>('search.service');
