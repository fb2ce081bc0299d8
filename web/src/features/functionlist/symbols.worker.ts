// The worker that runs rule sets over large texts and every imported parser, off the UI thread.
import { answer, type SymbolRequest } from './worker-protocol';

self.onmessage = (event: MessageEvent<SymbolRequest>) => {
  self.postMessage(answer(event.data));
};
