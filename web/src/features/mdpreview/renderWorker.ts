// The render worker: renders long documents off the page's thread with the same renderer. It
// keeps the last document read, so a render after an edit re-reads only the blocks around it,
// and sends the segments in parts so the page can start on them while the rest renders.
import { MarkdownSegmenter, packSegments, type FrontMatterMode } from './render';

export interface RenderRequest {
  id: number;
  text: string;
  frontMatter: FrontMatterMode;
  have: string[];
}

interface WorkerScope {
  onmessage: ((event: MessageEvent<RenderRequest>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
let segmenter = new MarkdownSegmenter();
scope.onmessage = ({ data }) => {
  try {
    let sent = 0;
    const result = segmenter.render(data.text, data.frontMatter, data.have, (part) => {
      sent += part.length;
      scope.postMessage({ id: data.id, part });
    });
    const rest = result.segments.slice(sent);
    if (sent === 0 && data.have.length > 0) {
      // After an edit most segments are the page's own at the same places: those are not sent again.
      const packed = packSegments(rest, data.have);
      scope.postMessage({ id: data.id, packed, frontMatter: result.frontMatter }, [packed.lines.buffer]);
    } else scope.postMessage({ id: data.id, result: { ...result, segments: rest } });
  } catch (error) {
    // What was kept may be half updated: the next render reads the whole text.
    segmenter = new MarkdownSegmenter();
    scope.postMessage({ id: data.id, error: error instanceof Error ? error.message : String(error) });
  }
};
