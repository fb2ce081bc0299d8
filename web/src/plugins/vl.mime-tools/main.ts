// MIME Tools' commands: each encodes or decodes the selections or the whole document.
import { runToolCommand, toolOption } from '../shared/tool-command';
import type { PluginContext, Vl } from '../shared/vl-api';
import { base64Decode, base64Encode, base64LineLength } from './base64';
import { htmlDecode, htmlEncode } from './html';
import { qpDecode, qpEncode } from './quoted-printable';
import { urlDecode, urlEncode } from './url';

declare const vl: Vl;

const commands: Record<string, (args: unknown) => Promise<boolean>> = {
  base64Encode: async (args) => {
    const options = {
      eol: await vl.editor.getEol(),
      lineLength: base64LineLength(toolOption(vl, args, 'wrap', 'vl.mime-tools.base64Wrap')),
    };
    return runToolCommand(vl, (target) => base64Encode(target.text, options));
  },
  base64Decode: () => runToolCommand(vl, (target) => base64Decode(target.text)),
  urlEncode: () => runToolCommand(vl, (target) => urlEncode(target.text, { fullUrl: false })),
  urlEncodeFull: () => runToolCommand(vl, (target) => urlEncode(target.text, { fullUrl: true })),
  urlDecode: (args) => {
    const plusAsSpace = toolOption(vl, args, 'plusAsSpace', 'vl.mime-tools.urlPlusAsSpace');
    return runToolCommand(vl, (target) => urlDecode(target.text, { plusAsSpace }));
  },
  qpEncode: () => runToolCommand(vl, (target) => qpEncode(target.text)),
  qpDecode: () => runToolCommand(vl, (target) => qpDecode(target.text)),
  htmlEncode: () => runToolCommand(vl, (target) => htmlEncode(target.text, { nonAscii: false })),
  htmlEncodeAll: () => runToolCommand(vl, (target) => htmlEncode(target.text, { nonAscii: true })),
  htmlDecode: () => runToolCommand(vl, (target) => htmlDecode(target.text)),
};

export function activate(context: PluginContext): void {
  for (const [name, run] of Object.entries(commands)) {
    context.subscriptions.push(vl.commands.register(`vl.mime-tools.${name}`, run));
  }
}
