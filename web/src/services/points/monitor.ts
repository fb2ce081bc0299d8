// What the monitor of files on disk offers the document manager and the open requests. Its code
// loads once start-up is done; a save or a request to monitor before then waits for it.
import type { OpenRequest } from '../../backend/types';
import type { Document } from '../documents/document';
import { serviceKey } from '../extension-points';

export interface MonitorService {
  /**
   * Asked before a save overwrites a document's own local file: a change on disk since it was
   * read is asked about first. False keeps the save from writing.
   */
  beforeSave(doc: Document): Promise<boolean>;
  /** Opens the requests that ask for monitoring quietly in the background and follows each file. */
  follow(requests: readonly OpenRequest[]): Promise<void>;
}

export const MONITOR = serviceKey<MonitorService>('monitor');
