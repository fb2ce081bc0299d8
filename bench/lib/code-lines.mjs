// Generated source-like text for the diff benchmarks: a seeded generator, so every run and
// every tool sees the same input.

const WORDS = ['const', 'return', 'value', 'if', 'for', 'item', 'result', 'index', 'node', 'list', 'map', 'x', '=', '+', ';'];

/** `rand(n)` gives 0..n-1; `codeLine()` a line that is mostly distinct, with the blank lines and braces real code repeats. */
export function codeLines(seed = 20261214) {
  let state = seed;
  const rand = (n) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) % n;
  };
  const codeLine = () => {
    const roll = rand(10);
    if (roll === 0) return '';
    if (roll === 1) return '  }';
    const count = 2 + rand(6);
    const parts = [];
    for (let i = 0; i < count; i++) parts.push(WORDS[rand(WORDS.length)] + (rand(3) === 0 ? rand(1000) : ''));
    return '  '.repeat(rand(4)) + parts.join(' ');
  };
  return { rand, codeLine };
}
