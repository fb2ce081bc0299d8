// Data URLs of loaded images by key ("file:" + path or "url:" + address), bounded by the sum of
// their lengths. Files carry a «<size>:<mtimeMs>» stamp so a changed file is read again.

export const IMAGE_CACHE_CHARS = 67_108_864;

interface Entry {
  url: string;
  stamp: string | null;
}

export const fileStamp = (stat: { size: number; mtimeMs: number }) => `${stat.size}:${stat.mtimeMs}`;

export class ImageCache {
  private readonly entries = new Map<string, Entry>();
  private chars = 0;

  constructor(private readonly limit = IMAGE_CACHE_CHARS) {}

  get(key: string, stamp: string | null = null): string | null {
    const entry = this.entries.get(key);
    return entry && entry.stamp === stamp ? entry.url : null;
  }

  /** Oldest first are dropped until the sum fits; the entry just written always stays. */
  set(key: string, url: string, stamp: string | null = null): void {
    this.delete(key);
    this.entries.set(key, { url, stamp });
    this.chars += url.length;
    for (const old of this.entries.keys()) {
      if (this.chars <= this.limit || old === key) break;
      this.delete(old);
    }
  }

  delete(key: string): void {
    const entry = this.entries.get(key);
    if (!entry) return;
    this.entries.delete(key);
    this.chars -= entry.url.length;
  }

  clear(): void {
    this.entries.clear();
    this.chars = 0;
  }

  get size(): number {
    return this.chars;
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }
}
