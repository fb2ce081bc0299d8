// The Function List's store of imported parsers, for importers that write parser files into the
// configuration folder (the settings import, plugins). The function list feature provides it.
import type { Disposable } from '../../base/events';
import { serviceKey } from '../extension-points';

export interface FunctionListParsers {
  /** Reads the parser files and their associations again. */
  reload(): Promise<void>;
  /** Fires when the set of parsers changed. */
  onDidChange(listener: () => void): Disposable;
}

export const FUNCTION_LIST_PARSERS = serviceKey<FunctionListParsers>('functionlist.parsers');
