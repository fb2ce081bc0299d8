/**
 * Builds a large result from UTF-8 bytes (in fixed-size chunks) and pieces of text; cheaper than building the
 * string one small piece at a time. The bytes written must be well-formed UTF-8 by the time text or the end
 * follows them.
 */
export class ByteWriter {
  private readonly buffer = new Uint8Array(1 << 20);
  private length = 0;
  private readonly parts: string[] = [];
  private readonly decoder = new TextDecoder('utf-8', { ignoreBOM: true });

  byte(b: number): void {
    if (this.length === this.buffer.length) this.flush();
    this.buffer[this.length++] = b;
  }

  bytes(bytes: Uint8Array, count = bytes.length): void {
    for (let i = 0; i < count; i++) this.byte(bytes[i]);
  }

  text(text: string): void {
    this.flush();
    this.parts.push(text);
  }

  finish(): string {
    this.parts.push(this.decoder.decode(this.buffer.subarray(0, this.length)));
    this.length = 0;
    return this.parts.length === 1 ? this.parts[0] : this.parts.join('');
  }

  private flush(): void {
    if (this.length === 0) return;
    this.parts.push(this.decoder.decode(this.buffer.subarray(0, this.length), { stream: true }));
    this.length = 0;
  }
}
