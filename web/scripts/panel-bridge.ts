// The plugin panels' bridge script: written as `plugin-panel-bridge.js` at the root of the build,
// where the desktop host reads it to list its digest in the window's policy, and handed to the
// page as text with the digest of the very same bytes:
//   virtual:panel-bridge   { BRIDGE: the script text, BRIDGE_DIGEST: its Base64 SHA-256 }
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import type { Plugin } from 'vite';

export const BRIDGE_ASSET = 'plugin-panel-bridge.js';
const MODULE_ID = 'virtual:panel-bridge';

export function bridgeDigest(text: string): string {
  return createHash('sha256').update(text, 'utf8').digest('base64');
}

export function panelBridge(file: string): Plugin {
  const read = () => {
    const text = readFileSync(file, 'utf8');
    // The frame's parser turns CR LF into LF before the digest is checked.
    if (text.includes('\r') || /<\/script|<!--/i.test(text))
      throw new Error(`${file}: must hold no CR, "</script" or "<!--"`);
    return text;
  };
  return {
    name: 'panel-bridge',
    resolveId(id: string) {
      return id === MODULE_ID ? '\0' + MODULE_ID : null;
    },
    load(id: string) {
      if (id !== '\0' + MODULE_ID) return null;
      this.addWatchFile(file);
      const text = read();
      return `export const BRIDGE = ${JSON.stringify(text)};\nexport const BRIDGE_DIGEST = ${JSON.stringify(bridgeDigest(text))};\n`;
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: BRIDGE_ASSET, source: read() });
    },
  };
}
