// The render worker: renders long documents off the page's thread with the same renderer.
import { renderMarkdown, type FrontMatterMode } from './render';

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
scope.onmessage = ({ data }) => {
  try {
    scope.postMessage({ id: data.id, result: renderMarkdown(data.text, data.frontMatter, data.have) });
  } catch (error) {
    scope.postMessage({ id: data.id, error: error instanceof Error ? error.message : String(error) });
  }
};
