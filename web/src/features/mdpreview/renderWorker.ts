// The render worker: renders long documents off the page's thread with the same renderer. It
// keeps the last document read, so a render after an edit re-reads only the blocks around it,
// and sends the segments in parts so the page can start on them while the rest renders.
import {
  MarkdownSegmenter,
  packSegments,
  type FrontMatterMode,
  type PreviewSegment,
  type RenderResult,
  type TextEdit,
} from './render';

export interface RenderRequest {
  id: number;
  /** The whole text; empty when `edit` gives it as a change of the text of the last request. */
  text: string;
  edit?: TextEdit;
  frontMatter: FrontMatterMode;
  have: string[];
  /** The page holds the segments of the last answer, in order; `have` is left empty. */
  haveAnswered?: boolean;
}

interface WorkerScope {
  onmessage: ((event: MessageEvent<RenderRequest>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
// It holds the text of the last request, which the next may change.
let segmenter = new MarkdownSegmenter(true);
scope.onmessage = ({ data }) => {
  try {
    const text = data.edit ? null : data.text;
    let sent = 0;
    const emit = (part: PreviewSegment[]) => {
      sent += part.length;
      scope.postMessage({ id: data.id, part });
    };
    let result: RenderResult;
    let have: readonly string[] = data.have;
    if (data.haveAnswered) {
      const answer = segmenter.update(text, data.frontMatter, emit, data.edit);
      if ('splice' in answer) {
        scope.postMessage({ id: data.id, splice: answer.splice, frontMatter: answer.frontMatter, holds: true });
        return;
      }
      ({ result, have } = answer);
    } else result = segmenter.render(text, data.frontMatter, have, emit, data.edit);
    const rest = result.segments.slice(sent);
    if (sent === 0 && have.length > 0) {
      // After an edit most segments are the page's own at the same places: those are not sent again.
      const packed = packSegments(rest, have);
      scope.postMessage({ id: data.id, packed, frontMatter: result.frontMatter, holds: true }, [packed.lines.buffer]);
    } else scope.postMessage({ id: data.id, result: { ...result, segments: rest }, holds: true });
  } catch (error) {
    // What was kept may be half updated: the next render reads the whole text.
    segmenter = new MarkdownSegmenter(true);
    scope.postMessage({ id: data.id, error: error instanceof Error ? error.message : String(error) });
  }
};
