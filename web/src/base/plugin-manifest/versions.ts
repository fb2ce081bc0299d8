// Semantic versions and version ranges: the engine check of a plugin's manifest and the plugin
// store's compatibility check both match the editor's version against a plugin's range here.

export type PrereleaseId = number | string;

export interface Semver {
  major: number;
  minor: number;
  patch: number;
  /** Dot-separated identifiers; all-digit ones are numbers. Empty for a release. */
  prerelease: PrereleaseId[];
}

const NUMBER = '0|[1-9]\\d*';
const IDENTIFIERS = '[0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*';
const VERSION = new RegExp(`^v?(${NUMBER})\\.(${NUMBER})\\.(${NUMBER})(?:-(${IDENTIFIERS}))?(?:\\+${IDENTIFIERS})?$`);

function safeNumber(text: string): number | null {
  const value = Number(text);
  return Number.isSafeInteger(value) ? value : null;
}

function prereleaseIds(text: string | undefined): PrereleaseId[] {
  if (text === undefined) return [];
  return text.split('.').map((id) => (/^\d+$/.test(id) ? Number(id) : id));
}

/** A version such as "1.2.3", "v1.2.3-beta.1" or "1.2.3+build.5" (the build part is ignored), or null. */
export function parseSemver(text: string): Semver | null {
  const match = VERSION.exec(text.trim());
  if (!match) return null;
  const [major, minor, patch] = [match[1]!, match[2]!, match[3]!].map(safeNumber);
  if (major === null || minor === null || patch === null) return null;
  return { major, minor, patch, prerelease: prereleaseIds(match[4]) };
}

function compareIds(a: PrereleaseId, b: PrereleaseId): number {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  if (typeof a === 'number') return -1;
  if (typeof b === 'number') return 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Negative, zero or positive as `a` is below, equal to or above `b`. */
export function compareSemver(a: Semver, b: Semver): number {
  const core = a.major - b.major || a.minor - b.minor || a.patch - b.patch;
  if (core !== 0) return Math.sign(core);
  // A release is above each of its prereleases.
  if (a.prerelease.length === 0) return b.prerelease.length === 0 ? 0 : 1;
  if (b.prerelease.length === 0) return -1;
  const shared = Math.min(a.prerelease.length, b.prerelease.length);
  for (let i = 0; i < shared; i++) {
    const order = compareIds(a.prerelease[i]!, b.prerelease[i]!);
    if (order !== 0) return Math.sign(order);
  }
  return Math.sign(a.prerelease.length - b.prerelease.length);
}

type Bound = '<' | '<=' | '>' | '>=' | '=';

export interface Comparator {
  bound: Bound | 'any' | 'none';
  version: Semver;
  /** The version carries a prerelease the range's author wrote (not a "-0" made while desugaring). */
  writtenPrerelease: boolean;
}

/** A parsed range: alternatives of comparators that must all hold. */
export type SemverRange = Comparator[][];

const MAX_RANGE_LENGTH = 200;
const OPERATOR = /^(<=|>=|~>|<|>|=|~|\^)?(.*)$/;
const PART = `${NUMBER}|[xX*]`;
const PARTIAL = new RegExp(`^(${PART})(?:\\.(${PART})(?:\\.(${PART})(?:-(${IDENTIFIERS}))?(?:\\+${IDENTIFIERS})?)?)?$`);
const HYPHEN = /^(\S+)\s+-\s+(\S+)$/;

interface PartialVersion {
  /** Null where the part is missing or a wildcard; parts after a wildcard count as missing. */
  major: number | null;
  minor: number | null;
  patch: number | null;
  prerelease: PrereleaseId[];
}

function parsePartial(text: string): PartialVersion | null {
  const match = PARTIAL.exec(text);
  if (!match) return null;
  const parts: Array<number | null> = [];
  for (const part of [match[1], match[2], match[3]]) {
    if (part === undefined || /^[xX*]$/.test(part) || parts.includes(null)) {
      parts.push(null);
      continue;
    }
    const value = safeNumber(part);
    if (value === null) return null;
    parts.push(value);
  }
  // A prerelease belongs to a complete version only.
  if (match[4] !== undefined && parts[2] === null) return null;
  const [major = null, minor = null, patch = null] = parts;
  return { major, minor, patch, prerelease: prereleaseIds(match[4]) };
}

const version = (major: number, minor: number, patch: number, prerelease: PrereleaseId[] = []): Semver => ({
  major,
  minor,
  patch,
  prerelease,
});
const bound = (kind: Bound, at: Semver, writtenPrerelease = false): Comparator => ({
  bound: kind,
  version: at,
  writtenPrerelease,
});
const ANY: Comparator = { bound: 'any', version: version(0, 0, 0), writtenPrerelease: false };
const NONE: Comparator = { bound: 'none', version: version(0, 0, 0), writtenPrerelease: false };

function desugar(operator: string, partial: PartialVersion): Comparator[] {
  if (partial.major === null) return operator === '<' || operator === '>' ? [NONE] : [ANY];
  const { major } = partial;
  const v = version(major, partial.minor ?? 0, partial.patch ?? 0, partial.prerelease);
  const written = partial.prerelease.length > 0;
  const atLeast = bound('>=', v, written);
  // The next step up from a partial version, below all of its prereleases.
  const next =
    partial.minor === null
      ? version(major + 1, 0, 0, [0])
      : partial.patch === null
        ? version(major, partial.minor + 1, 0, [0])
        : null;
  switch (operator) {
    case '':
    case '=':
      return next ? [atLeast, bound('<', next)] : [bound('=', v, written)];
    case '>':
      return next ? [bound('>=', { ...next, prerelease: [] })] : [bound('>', v, written)];
    case '>=':
      return [atLeast];
    case '<':
      return next ? [bound('<', version(major, partial.minor ?? 0, 0, [0]))] : [bound('<', v, written)];
    case '<=':
      return next ? [bound('<', next)] : [bound('<=', v, written)];
    case '~':
    case '~>':
      return [
        atLeast,
        bound('<', partial.minor === null ? version(major + 1, 0, 0, [0]) : version(major, partial.minor + 1, 0, [0])),
      ];
    default: {
      // "^": the left-most non-zero part may not change.
      const upper =
        major > 0 || partial.minor === null
          ? version(major + 1, 0, 0, [0])
          : partial.minor > 0 || partial.patch === null
            ? version(0, partial.minor + 1, 0, [0])
            : version(0, 0, partial.patch! + 1, [0]);
      return [atLeast, bound('<', upper)];
    }
  }
}

function parseAlternative(text: string): Comparator[] | null {
  if (text === '' || text === '*') return [];
  const hyphen = HYPHEN.exec(text);
  if (hyphen) {
    const low = parsePartial(hyphen[1]!);
    const high = parsePartial(hyphen[2]!);
    return low && high ? [...desugar('>=', low), ...desugar('<=', high)] : null;
  }
  const comparators: Comparator[] = [];
  for (const word of text.replace(/(<=|>=|~>|<|>|=|~|\^)\s+/g, '$1').split(/\s+/)) {
    const [, operator = '', rest = ''] = OPERATOR.exec(word)!;
    const partial = parsePartial(rest);
    if (!partial) return null;
    comparators.push(...desugar(operator, partial));
  }
  return comparators;
}

/** A range such as ">=1.2.0 <2", "^1.4 || 2.x" or "1.0 - 1.5", or null when it does not parse. */
export function parseSemverRange(text: string): SemverRange | null {
  if (text.length > MAX_RANGE_LENGTH) return null;
  const alternatives: SemverRange = [];
  for (const alternative of text.split('||')) {
    const comparators = parseAlternative(alternative.trim());
    if (!comparators) return null;
    alternatives.push(comparators);
  }
  return alternatives;
}

function holds(comparator: Comparator, v: Semver): boolean {
  if (comparator.bound === 'any') return true;
  if (comparator.bound === 'none') return false;
  const order = compareSemver(v, comparator.version);
  switch (comparator.bound) {
    case '<':
      return order < 0;
    case '<=':
      return order <= 0;
    case '>':
      return order > 0;
    case '>=':
      return order >= 0;
    default:
      return order === 0;
  }
}

function sameCore(a: Semver, b: Semver): boolean {
  return a.major === b.major && a.minor === b.minor && a.patch === b.patch;
}

function satisfiesAlternative(v: Semver, comparators: Comparator[]): boolean {
  if (!comparators.every((c) => holds(c, v))) return false;
  if (v.prerelease.length === 0) return true;
  // A prerelease is only let in by a range that names a prerelease of the same version.
  return comparators.some((c) => c.writtenPrerelease && sameCore(c.version, v));
}

/** Whether the version lies in the range; null when either does not parse. */
export function satisfiesRange(versionText: string, rangeText: string): boolean | null {
  const v = parseSemver(versionText);
  const range = parseSemverRange(rangeText);
  if (!v || !range) return null;
  return range.some((alternative) => satisfiesAlternative(v, alternative));
}
