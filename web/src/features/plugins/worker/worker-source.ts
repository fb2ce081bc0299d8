// The text a plugin worker runs: the prelude, then the plugin's checked main script wrapped in the
// module function that the prelude calls on activation.
import prelude from './prelude.js?raw';
import { scanPluginCode, UnsafeCodeError } from './code-check';
import { RpcError } from './rpc-error';

export const WORKER_PRELUDE: string = prelude;

/** The address the worker's stack traces name the script by; white space written as "%20". */
export function pluginScriptUrl(pluginId: string, main: string): string {
  return `vl-plugin://${pluginId}/${main}`.replace(/\s/g, '%20');
}

/**
 * The worker source for a plugin's main script. A script the code check refuses becomes an
 * `RpcError` of code "unsafeCode" with the line and column of the refusal.
 */
export function buildWorkerSource(pluginId: string, main: string, script: string): string {
  let code: string;
  try {
    code = scanPluginCode(script).code;
  } catch (error) {
    if (!(error instanceof UnsafeCodeError)) throw error;
    throw new RpcError(`the plugin's code cannot be checked: ${error.message}`, 'unsafeCode', {
      key: `unsafeCode.${error.reason}`,
      vars: { line: String(error.line), column: String(error.column) },
    });
  }
  return [
    WORKER_PRELUDE.replace(/\n$/, ''),
    ';__vlDefine(function (module, exports, vl, require) {',
    code,
    '});',
    `//# sourceURL=${pluginScriptUrl(pluginId, main)}`,
    '',
  ].join('\n');
}
