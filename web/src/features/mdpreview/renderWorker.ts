// The render worker: renders long documents off the page's thread with the same renderer. It
// keeps the last document read, so a render after an edit re-reads only the blocks around it,
// and sends the segments in parts so the page can start on them while the rest renders.
import { MarkdownSegmenter, type FrontMatterMode } from './render';

export interface RenderRequest {
  id: number;
  text: string;
  frontMatter: FrontMatterMode;
  have: string[];
}

interface WorkerScope {
  onmessage: ((event: MessageEvent<RenderRequest>) => void) | null;
  postMessage(message: unknown): void;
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
    scope.postMessage({ id: data.id, result: { ...result, segments: result.segments.slice(sent) } });
  } catch (error) {
    // What was kept may be half updated: the next render reads the whole text.
    segmenter = new MarkdownSegmenter();
    scope.postMessage({ id: data.id, error: error instanceof Error ? error.message : String(error) });
  }
};
