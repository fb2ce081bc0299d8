// The theme engine's colour arithmetic.
import { describe, expect, it } from 'vitest';
import {
  colorKind,
  contrastRatio,
  ensureContrast,
  mixColors,
  parseColor,
  sanitizeFontFamily,
  toHex,
  withAlpha,
} from '../../src/services/themes/colours';

describe('reading and writing colours', () => {
  it.each([
    ['#FFF', '#ffffff'],
    ['  #0a1628 ', '#0a1628'],
    ['#abcd', '#aabbccdd'],
    ['#11223380', '#11223380'],
    ['#112233ff', '#112233'],
    ['transparent', '#00000000'],
    ['rgb(255, 0, 128)', '#ff0080'],
    ['rgba(255, 0, 0, 0.5)', '#ff000080'],
    ['rgb(10 20 30 / 50%)', '#0a141e80'],
    ['RGBA(0,0,0,1)', '#000000'],
    ['rgb(300, -4, 12.6)', '#ff000d'],
  ])('%s is %s', (text, hex) => {
    expect(toHex(text)).toBe(hex);
  });

  it.each(['', '#12', '#12345', '#ggg', 'red', 'hsl(0, 100%, 50%)', 'rgb(1, 2)', 'rgb(1, 2, 3, 4, 5)', 'rgb(a, b, c)'])(
    '%j does not parse',
    (text) => {
      expect(parseColor(text)).toBeNull();
      expect(toHex(text)).toBeNull();
    },
  );

  it('mixes channel-wise, alpha included, with the factor clamped', () => {
    expect(mixColors('#000000', '#ffffff', 0.5)).toBe('#808080');
    expect(mixColors('#000000', '#ffffff', 7)).toBe('#ffffff');
    expect(mixColors('#ff0000', '#0000ff', -1)).toBe('#ff0000');
    expect(mixColors('#ff000000', '#ff0000', 0.5)).toBe('#ff000080');
    expect(() => mixColors('#fff', 'nope', 0.5)).toThrow('Cannot parse colours "#fff" / "nope"');
  });

  it('writes a translucent variant in the rgba form', () => {
    expect(withAlpha('#0f788a', 0.5)).toBe('rgba(15, 120, 138, 0.5)');
    expect(withAlpha('#0f788a', 0.12345)).toBe('rgba(15, 120, 138, 0.123)');
    expect(withAlpha('#0f788a', 3)).toBe('rgba(15, 120, 138, 1)');
    expect(() => withAlpha('blue', 0.5)).toThrow('Cannot parse colour "blue"');
  });
});

describe('contrast', () => {
  it.each([
    ['#000000', '#ffffff', undefined, 21],
    ['#ffffff', '#ffffff', undefined, 1],
    ['#777777', '#ffffff', undefined, 4.48],
    // A half-transparent black background over white reads as mid grey.
    ['#ffffff', 'rgba(0, 0, 0, 0.5)', undefined, 3.98],
    // ... and over black as black.
    ['#ffffff', 'rgba(0, 0, 0, 0.5)', '#000000', 21],
    // A translucent text sits on the composited background.
    ['rgba(0, 0, 0, 0)', '#ffffff', undefined, 1],
  ])('%s on %s (backdrop %s) is %f', (fg, bg, backdrop, ratio) => {
    expect(contrastRatio(fg, bg, backdrop)).toBeCloseTo(ratio, 2);
  });

  it('fails on colours it cannot read', () => {
    expect(() => contrastRatio('x', '#fff')).toThrow('Cannot parse colours "x" / "#fff"');
  });

  it('tells light from dark', () => {
    expect(colorKind('#0a1628')).toBe('dark');
    expect(colorKind('#f6fbfe')).toBe('light');
    expect(colorKind('#777777')).toBe('light');
  });

  it('keeps a colour that meets the ratio, normalised', () => {
    expect(ensureContrast('#FFF', '#000', 4.5)).toBe('#ffffff');
  });

  it('moves a colour toward black or white by twentieths until it meets the ratio', () => {
    const light = ensureContrast('#aaaaaa', '#ffffff', 4.5);
    expect(contrastRatio(light, '#ffffff')).toBeGreaterThanOrEqual(4.5);
    // The step before did not reach it: the first sufficient mix is taken.
    const steps = Array.from({ length: 20 }, (_, i) => mixColors('#aaaaaa', '#000000', (i + 1) / 20));
    const first = steps.find((c) => contrastRatio(c, '#ffffff') >= 4.5);
    expect(light).toBe(first);
    const dark = ensureContrast('#333333', '#101010', 7);
    expect(contrastRatio(dark, '#101010')).toBeGreaterThanOrEqual(7);
    expect(parseColor(dark)!.r).toBeGreaterThan(0x33);
    // Unreachable: the target itself.
    expect(ensureContrast('#808080', '#808080', 30)).toBe('#000000');
  });
});

describe('font family lists', () => {
  it.each([
    ['Fira Code, MONOSPACE', '"Fira Code", monospace'],
    ["'JetBrains Mono'; } body { color: red", '"JetBrains Mono  body  color: red"'],
    ['a,,  ,b', '"a", "b"'],
    ['x(1)</style>', '"x1/style"'],
    ['back\\"slash', '"backslash"'],
    ['1,2,3,4,5,6,7,8,9,10,11,12', '"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"'],
    [`${'n'.repeat(101)}, serif`, 'serif'],
  ])('%j becomes %j', (list, safe) => {
    expect(sanitizeFontFamily(list)).toBe(safe);
  });
});
