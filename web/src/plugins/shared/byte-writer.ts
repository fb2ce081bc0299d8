/**
 * Collects UTF-8 bytes of a large result in fixed-size chunks and turns them into one string; cheaper than
 * building the string one piece at a time.
 */
export class ByteWriter {
  private buffer = new Uint8Array(1 << 20);
  private length = 0;
  private readonly parts: string[] = [];
  private readonly decoder = new TextDecoder();

  byte(b: number): void {
    if (this.length === this.buffer.length) this.flush();
    this.buffer[this.length++] = b;
  }

  bytes(bytes: Uint8Array): void {
    for (let i = 0; i < bytes.length; i++) this.byte(bytes[i]);
  }

  finish(): string {
    this.parts.push(this.decoder.decode(this.buffer.subarray(0, this.length)));
    this.length = 0;
    return this.parts.length === 1 ? this.parts[0] : this.parts.join('');
  }

  private flush(): void {
    this.parts.push(this.decoder.decode(this.buffer.subarray(0, this.length), { stream: true }));
    this.length = 0;
  }
}
