// The large-file viewer: the paged view of huge files, the restricted mode's bar and the print key
// of paged documents. The document service asks for it before it gives a document a large-file
// mode, so what the mode shows and catches is there from that document's first frame.
import type { LargeFileViewer } from '../documents/deps';
import { serviceKey } from '../extension-points';

export type { LargeFileViewer } from '../documents/deps';

export const LARGE_FILE_VIEWER = serviceKey<LargeFileViewer>('largefile.viewer');
