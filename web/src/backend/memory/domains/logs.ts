// The log analyzer has no simulation in the browser preview yet.
import { notInPreview } from './base';
import { MemoryGitDomain } from './git';
import type * as T from '../../types';

export class MemoryLogs extends MemoryGitDomain implements T.LogsBackend {
  logAnalyze() {
    return notInPreview('logAnalyze');
  }
  logFilter() {
    return notInPreview('logFilter');
  }
}
