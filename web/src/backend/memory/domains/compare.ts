// Line comparison of two documents.
import { notInPreview } from './base';
import { MemoryLogs } from './logs';
import type * as T from '../../types';

export class MemoryCompare extends MemoryLogs implements T.CompareBackend {
  diffLines() {
    return notInPreview('diffLines');
  }
}
