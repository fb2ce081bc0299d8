// Runs the Regex Lab's pattern off the page's thread, so a runaway pattern can be stopped.
import { runRegex, type RegexJob } from './regex';

self.onmessage = (event: MessageEvent<{ id: number; job: RegexJob }>) => {
  const { id, job } = event.data;
  // The time limit counts from here: loading a fresh worker is not the pattern's time.
  self.postMessage({ id, started: true });
  self.postMessage({ id, result: runRegex(job) });
};
