// While its work runs, what a registry is given stands in for a feature whose code is not loaded yet.
export class StandInScope {
  private depth = 0;

  get active(): boolean {
    return this.depth > 0;
  }

  run<T>(work: () => T): T {
    this.depth++;
    try {
      return work();
    } finally {
      this.depth--;
    }
  }
}
