// The paged viewer's code: it arrives with the first document opened in paged mode.
export { PagedFile } from '../../services/documents/paged-file';
export { PagedViewerModel } from './model';
export { PagedView } from './PagedView';
