// The generated JSON document of the browser benchmarks: an API-dump-like array of records with
// escapes, nesting and numbers of every form.

/** At least `size` characters of records, joined by `between` (one line by default). */
export function jsonDocument(size, between = ',') {
  const parts = [];
  let length = 2;
  for (let i = 0; length < size; i++) {
    const item = JSON.stringify({
      id: i,
      name: `record ${i}`,
      title: `Caf\u00e9 \u00ab${i}\u00bb says "hi"\tthere\n`,
      price: i * 1.25,
      ratio: i / 7,
      big: 12345678901234567890 + i,
      active: i % 2 === 0,
      note: i % 5 ? null : 'a/b\\c',
      tags: ['a', `t${i % 13}`, 'yes', []],
      server: {
        host: `h${i}.example.org`,
        port: 8000 + (i % 100),
        tls: { port: 443, on: true },
        extra: {},
      },
    });
    parts.push(item);
    length += item.length + between.length;
  }
  return `[${parts.join(between)}]`;
}
