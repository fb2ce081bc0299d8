// The "compare.worker" chunk: one line compare per message, the hunks handed back without a copy.
import { compareToEnd, type CompareRequest } from './compare-run';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<CompareRequest>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
};

scope.onmessage = (event) => {
  const answer = compareToEnd(event.data);
  scope.postMessage(answer, [answer.hunks.buffer]);
};
