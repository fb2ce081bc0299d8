import semver from 'semver';
import { describe, expect, it } from 'vitest';
import {
  compareSemver,
  parseSemver,
  parseSemverRange,
  satisfiesRange,
} from '../../../src/base/plugin-manifest/versions';

describe('parseSemver', () => {
  it.each([
    ['1.2.3', { major: 1, minor: 2, patch: 3, prerelease: [] }],
    ['  v0.0.0  ', { major: 0, minor: 0, patch: 0, prerelease: [] }],
    ['1.2.3-beta.11.x-y', { major: 1, minor: 2, patch: 3, prerelease: ['beta', 11, 'x-y'] }],
    ['1.2.3+build.7', { major: 1, minor: 2, patch: 3, prerelease: [] }],
    ['1.0.0-rc.1+sha.5114f85', { major: 1, minor: 0, patch: 0, prerelease: ['rc', 1] }],
    ['9007199254740991.0.0', { major: Number.MAX_SAFE_INTEGER, minor: 0, patch: 0, prerelease: [] }],
  ])('reads %j', (text, expected) => {
    expect(parseSemver(text)).toEqual(expected);
  });

  it.each([
    '1.2',
    '1',
    '01.2.3',
    '1.02.3',
    '1.2.03',
    '1.2.3-',
    '1.2.3+',
    '1.2.3-a..b',
    'x.1.2',
    '9007199254740992.0.0',
    '',
  ])('refuses %j', (text) => {
    expect(parseSemver(text)).toBeNull();
  });

  it('orders versions by numbers, then releases above prereleases, then identifiers', () => {
    const ascending = [
      '0.9.9',
      '1.0.0-0',
      '1.0.0-1',
      '1.0.0-2',
      '1.0.0-10',
      '1.0.0-alpha',
      '1.0.0-alpha.1',
      '1.0.0-alpha.beta',
      '1.0.0-beta',
      '1.0.0-beta.2',
      '1.0.0-beta.11',
      '1.0.0-rc.1',
      '1.0.0',
      '1.0.1',
      '1.2.0',
      '1.10.0',
      '2.0.0',
    ];
    for (let i = 0; i < ascending.length; i++) {
      for (let j = 0; j < ascending.length; j++) {
        const order = compareSemver(parseSemver(ascending[i]!)!, parseSemver(ascending[j]!)!);
        expect(Math.sign(order), `${ascending[i]} against ${ascending[j]}`).toBe(Math.sign(i - j));
      }
    }
    expect(compareSemver(parseSemver('1.0.0+a')!, parseSemver('1.0.0+b')!)).toBe(0);
  });
});

describe('satisfiesRange', () => {
  it.each([
    // The editor's own checks.
    ['1.2.8', '>=0.1.0', true],
    ['0.1.0', '>=0.1.0', true],
    ['0.0.9', '>=0.1.0', false],
    ['1.4.0', '1.x || >=3', true],
    ['2.0.0', '1.x || >=3', false],
    ['3.0.1', '1.x || >=3', true],
    ['1.4.0', '^2', false],
    ['2.9.1', '^2', true],
    // A prerelease counts only where the range names one of the same version.
    ['1.2.0-beta.1', '>=1.2.0-alpha', true],
    ['1.2.0-beta.1', '>=1.1.0', false],
    ['1.3.0-beta.1', '>=1.2.0-alpha', false],
    ['1.2.0-alpha', '>=1.2.0-beta', false],
    ['1.2.0-beta.1', '', false],
    ['1.2.0-beta.1', '*', false],
    ['1.2.0-beta.1', '>=1.2.0-alpha <1.2.0', true],
    ['1.2.0-beta.1', '<1.2.0 || >=1.2.0-beta', true],
    // Hyphen ranges: at least the first, at most the second.
    ['1.2.3', '1.2.3 - 2.3.4', true],
    ['2.3.4', '1.2.3 - 2.3.4', true],
    ['2.3.5', '1.2.3 - 2.3.4', false],
    ['2.3.9', '1.2 - 2.3', true],
    ['2.4.0', '1.2 - 2.3', false],
    ['1.1.9', '1.2 - 2.3', false],
    // White space after an operator, "=" and "~>".
    ['1.2.3', '>= 1.2.3 <  1.3', true],
    ['1.2.3', '=1.2.3', true],
    ['1.2.4', '~>1.2.3', true],
    ['1.3.0', '~>1.2.3', false],
    // A wildcard major: "<" and ">" match nothing, everything else everything.
    ['0.0.0', '>*', false],
    ['5.0.0', '<x', false],
    ['5.0.0', '>=*', true],
    ['5.0.0', '<=X', true],
    ['5.0.0', '~*', true],
    ['5.0.0', '^x', true],
  ])('%s in %j is %s', (version, range, expected) => {
    expect(satisfiesRange(version, range)).toBe(expected);
  });

  it.each([
    ['1.0.0', '>=1.0.0 ||| 2', null],
    ['1.0.0', '>=01.0.0', null],
    ['1.0.0', '1.2.x-beta', null],
    ['1.0.0', '>= ', null],
    ['1.0.0', 'latest', null],
    ['1.0.0', '1.2.3 - ', null],
    ['1.0', '>=1.0.0', null],
  ])('%s in %j does not parse', (version, range, expected) => {
    expect(satisfiesRange(version, range)).toBe(expected);
  });

  it('refuses a range of more than 200 characters', () => {
    const ofLength = (n: number) => `>=1.0.0${' '.repeat(n - '>=1.0.0'.length)}`;
    expect(parseSemverRange(ofLength(200))).not.toBeNull();
    expect(parseSemverRange(ofLength(201))).toBeNull();
    expect(satisfiesRange('1.0.0', ofLength(201))).toBeNull();
  });

  // Every operator with each partial form, and the shapes of range built from them, against the
  // semver package wherever the two grammars agree (they do for all of these).
  it('agrees with the semver package on a generated table', () => {
    const operators = ['', '=', '<', '<=', '>', '>=', '~', '~>', '^'];
    const partials = [
      '0',
      '1',
      '2',
      '0.0',
      '0.1',
      '1.0',
      '1.2',
      '2.x',
      '0.0.0',
      '0.0.1',
      '0.1.0',
      '0.1.2',
      '1.0.0',
      '1.2.3',
      '1.2.x',
      '1.x.x',
      'x',
      '*',
      '1.2.3-beta',
      '0.0.1-alpha.2',
      '2.0.0-rc.1',
    ];
    const comparators = operators.flatMap((op) => partials.map((partial) => `${op}${partial}`));
    const ranges = [
      ...comparators,
      ...comparators.filter((_, i) => i % 7 === 0).flatMap((a) => ['>=1.0.0', '<2.0.0-rc.2'].map((b) => `${a} ${b}`)),
      ...['1.2 - 2', '0.1.2 - 1.2.3', '1.2.3-beta - 2.0.0', '1 - 1.2.x'],
      ...['1.x || >=3', '^0.1 || ~1.2.3-beta', '<1.0.0 || >2.0.0-rc.0', '>= 1.2 <  2 || 3'],
    ];
    const versions = [
      '0.0.0',
      '0.0.1',
      '0.0.2',
      '0.1.0',
      '0.1.2',
      '0.1.3',
      '0.2.0',
      '1.0.0',
      '1.1.9',
      '1.2.0',
      '1.2.2',
      '1.2.3',
      '1.2.4',
      '1.3.0',
      '1.9.9',
      '2.0.0',
      '2.1.0',
      '3.0.0',
      '10.0.0',
      '0.0.1-alpha.1',
      '0.0.1-alpha.2',
      '0.0.1-alpha.3',
      '1.2.3-alpha',
      '1.2.3-beta',
      '1.2.3-beta.1',
      '1.2.3-rc',
      '2.0.0-rc.0',
      '2.0.0-rc.1',
      '2.0.0-rc.2',
      '2.0.0-0',
      '1.0.0-0',
      '1.3.0-0',
    ];
    const differences: string[] = [];
    for (const range of ranges) {
      expect(semver.validRange(range), range).not.toBeNull();
      for (const version of versions) {
        const ours = satisfiesRange(version, range);
        if (ours !== semver.satisfies(version, range)) differences.push(`${version} in "${range}": ours ${ours}`);
      }
    }
    expect(differences).toEqual([]);
  });
});
