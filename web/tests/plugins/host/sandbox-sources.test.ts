// Plugin content never runs in the page's own origin: every frame that shows it is sandboxed
// without "allow-same-origin", and the plugin code puts no plugin text into the page as markup.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const src = resolve(__dirname, '../../../src');
const PLUGINS = 'features/plugins/';
/** The frames that show the user's own documents, with the sandbox each keeps. */
const USER_CONTENT_FRAMES: Record<string, Array<string | null>> = {
  // Scripts on: scripts only; scripts off: no scripts, so the page may read the frame.
  'features/htmlpreview/HtmlPreviewPanel.tsx': ["{state.scripts ? 'allow-scripts' : 'allow-same-origin'}"],
  // The browser preview's print frame holds the document being printed.
  'backend/memory/domains/previews.ts': [null],
};

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

const files = sources(src).map((path) => ({ path: relative(src, path), text: readFileSync(path, 'utf8') }));

/** Each frame a source makes, with the text of its sandbox attribute (null when it has none). */
function frames(text: string): Array<string | null> {
  const found: Array<string | null> = [];
  for (const match of text.matchAll(/<iframe\b([^>]*)>/g)) {
    const sandbox = /\bsandbox=(\{[^}]*\}|"[^"]*"|'[^']*')/.exec(match[1]!);
    found.push(sandbox ? sandbox[1]! : null);
  }
  for (const match of text.matchAll(/createElement\(\s*['"]iframe['"]\s*\)/g)) {
    const after = text.slice(match.index);
    const sandbox = /\.sandbox(?:\.value)?\s*=\s*([^;\n]+)|setAttribute\(\s*['"]sandbox['"]\s*,\s*([^)]+)\)/.exec(
      after,
    );
    found.push(sandbox ? (sandbox[1] ?? sandbox[2])!.trim() : null);
  }
  return found;
}

describe('frames and markup of plugin content', () => {
  it('sandboxes every plugin frame with scripts only, and the HTML preview keeps its own values', () => {
    const byFile = files.map(({ path, text }) => ({ path, frames: frames(text) })).filter((f) => f.frames.length > 0);
    for (const { path, frames: found } of byFile) {
      if (Object.hasOwn(USER_CONTENT_FRAMES, path)) {
        expect([path, found]).toEqual([path, USER_CONTENT_FRAMES[path]]);
      } else {
        // Any other frame shows plugin content or may come to: scripts, never the page's origin.
        for (const sandbox of found)
          expect([path, sandbox]).toEqual([path, expect.stringMatching(/^["'{`]*allow-scripts["'}`]*$/)]);
      }
    }
    expect(byFile.map((f) => f.path)).toEqual(expect.arrayContaining(Object.keys(USER_CONTENT_FRAMES)));
  });

  it('gives plugin code no way to the page origin or its markup', () => {
    for (const { path, text } of files.filter((f) => f.path.startsWith(PLUGINS))) {
      expect([path, /allow-same-origin/.test(text)]).toEqual([path, false]);
      expect([path, /dangerouslySetInnerHTML|\.innerHTML\s*=|insertAdjacentHTML|outerHTML\s*=/.test(text)]).toEqual([
        path,
        false,
      ]);
    }
  });
});
