// Ranking of the commands and of open and recent files against the palette's text.
import {
  foldForMatch,
  fuzzyScore,
  prepareFuzzyQuery,
  prepareFuzzyTarget,
  type FuzzyTarget,
  type PreparedQuery,
} from '../../services/quickopen/fuzzy';
import type { PaletteItem } from './items';

export const MAX_RECENT_COMMANDS = 20;
export const MAX_RECENT_PATH = 4096;

/** What the palette shows of one command. */
export interface CommandInfo {
  id: string;
  title: string;
  category?: string;
  /** English texts; equal to the shown ones when those are no text keys. */
  titleEn: string;
  categoryEn?: string;
  /** Search words besides the title, shown as the detail when one of them matched. */
  keywords?: string[];
  keyLabel?: string;
  checked: boolean;
}

export interface CommandEntry extends CommandInfo {
  title_: FuzzyTarget;
  combined?: FuzzyTarget;
  titleEn_?: FuzzyTarget;
  combinedEn?: FuzzyTarget;
  keywords_: FuzzyTarget[];
  exact: string[];
  words: string[];
  keywordWords: string[];
}

const WORD = /[^\p{L}\p{N}]/gu;
const exactForm = (text: string) => {
  const folded = foldForMatch(text);
  return folded.endsWith('...') ? folded.slice(0, -3) : folded;
};
const wordForm = (text: string) => foldForMatch(text).replace(WORD, '');

const combine = (category: string | undefined, title: string) => (category ? `${category}: ${title}` : null);

/** The words of a keywords text: split at commas, trimmed, without empty or repeated ones. */
export function splitKeywords(text: string): string[] {
  const out: string[] = [];
  for (const part of text.split(',')) {
    const word = part.trim();
    if (word !== '' && !out.includes(word)) out.push(word);
  }
  return out;
}

// A title match beats an equally good keyword match.
const KEYWORD_PENALTY = 4;

export function prepareCommandEntry(info: CommandInfo): CommandEntry {
  const texts = [info.title];
  const combined = combine(info.category, info.title);
  if (combined) texts.push(combined);
  const keywords = info.keywords ?? [];
  const entry: CommandEntry = {
    ...info,
    title_: prepareFuzzyTarget(info.title),
    keywords_: keywords.map(prepareFuzzyTarget),
    exact: [],
    words: [],
    keywordWords: keywords.map(wordForm).filter((w) => w !== ''),
  };
  if (combined) entry.combined = prepareFuzzyTarget(combined);
  if (info.titleEn !== info.title) {
    entry.titleEn_ = prepareFuzzyTarget(info.titleEn);
    texts.push(info.titleEn);
  }
  const combinedEn = combine(info.categoryEn, info.titleEn);
  if (combinedEn && combinedEn !== combined) {
    entry.combinedEn = prepareFuzzyTarget(combinedEn);
    texts.push(combinedEn);
  }
  entry.exact = texts.map(exactForm);
  entry.words = texts.map(wordForm);
  return entry;
}

interface CommandMatch {
  score: number;
  labelMatches?: number[];
  categoryMatches?: number[];
  detailMatches?: number[];
  english: boolean;
  keyword?: string;
}

/** The highest of the title, combined, English and keyword matches; the first of equal scores wins. */
function bestMatch(entry: CommandEntry, q: PreparedQuery): CommandMatch | null {
  let best: CommandMatch | null = null;
  const take = (m: CommandMatch) => {
    if (!best || m.score > best.score) best = m;
  };
  const title = fuzzyScore(q, entry.title_);
  if (title) take({ score: title.score, labelMatches: title.positions, english: false });
  if (entry.combined) {
    const m = fuzzyScore(q, entry.combined);
    if (m) {
      const cat = entry.category!.length;
      take({
        score: m.score,
        categoryMatches: m.positions.filter((p) => p < cat),
        labelMatches: m.positions.filter((p) => p >= cat + 2).map((p) => p - cat - 2),
        english: false,
      });
    }
  }
  if (entry.titleEn_) {
    const m = fuzzyScore(q, entry.titleEn_);
    if (m) take({ score: m.score, detailMatches: m.positions, english: true });
  }
  if (entry.combinedEn) {
    const m = fuzzyScore(q, entry.combinedEn);
    if (m) {
      const cat = entry.categoryEn!.length + 2;
      take({ score: m.score, detailMatches: m.positions.filter((p) => p >= cat).map((p) => p - cat), english: true });
    }
  }
  entry.keywords_.forEach((target, i) => {
    const m = fuzzyScore(q, target);
    if (m)
      take({
        score: m.score - KEYWORD_PENALTY,
        detailMatches: m.positions,
        english: false,
        keyword: entry.keywords![i]!,
      });
  });
  return best;
}

/** The recent bonus of the command at index i of the recent list. */
export const recentBonus = (index: number) =>
  index < 0 ? 0 : 6 + (MAX_RECENT_COMMANDS - Math.min(index, MAX_RECENT_COMMANDS)) * 0.25;

/** "palette.recent" as unique non-empty strings, at most 20. */
export function recentCommands(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const id of value) {
    if (typeof id !== 'string' || id === '' || out.includes(id)) continue;
    out.push(id);
    if (out.length === MAX_RECENT_COMMANDS) break;
  }
  return out;
}

export function pushRecentCommand(value: unknown, id: string): string[] {
  return [id, ...recentCommands(value).filter((x) => x !== id)].slice(0, MAX_RECENT_COMMANDS);
}

function commandRow(entry: CommandEntry, match: CommandMatch | null): PaletteItem {
  const row: PaletteItem = {
    key: `command:${entry.id}`,
    kind: 'command',
    label: entry.title,
    checked: entry.checked,
    action: { type: 'command', id: entry.id },
    completion: `>${entry.title}`,
  };
  if (entry.category) row.category = entry.category;
  if (entry.keyLabel) row.keyLabel = entry.keyLabel;
  if (match?.labelMatches) row.labelMatches = match.labelMatches;
  if (match?.categoryMatches) row.categoryMatches = match.categoryMatches;
  if (match?.english && entry.titleEn !== entry.title) {
    row.detail = entry.titleEn;
    row.detailMatches = match.detailMatches ?? [];
  } else if (match?.keyword !== undefined) {
    row.detail = match.keyword;
    row.detailMatches = match.detailMatches ?? [];
  }
  return row;
}

export function rankCommands(
  entries: readonly CommandEntry[],
  text: string,
  recentIds: readonly string[],
  collator: Intl.Collator,
): PaletteItem[] {
  const recentAt = new Map(recentIds.map((id, i) => [id, i]));
  if (text === '') {
    const recent = recentIds
      .map((id) => entries.find((e) => e.id === id))
      .filter((e): e is CommandEntry => e !== undefined);
    const others = entries
      .filter((e) => !recentAt.has(e.id))
      .sort((a, b) => collator.compare(a.category ?? '', b.category ?? '') || collator.compare(a.title, b.title));
    return [...recent, ...others].map((e) => commandRow(e, null));
  }
  const q = prepareFuzzyQuery(text);
  const qExact = exactForm(text);
  const qWord = wordForm(text);
  const ranked: { entry: CommandEntry; match: CommandMatch; tier: number; score: number }[] = [];
  for (const entry of entries) {
    const match = bestMatch(entry, q);
    if (!match) continue;
    const tier = entry.exact.includes(qExact)
      ? 2
      : qWord !== '' && (entry.words.includes(qWord) || entry.keywordWords.includes(qWord))
        ? 1
        : 0;
    ranked.push({ entry, match, tier, score: match.score + recentBonus(recentAt.get(entry.id) ?? -1) });
  }
  ranked.sort((a, b) => b.tier - a.tier || b.score - a.score || collator.compare(a.entry.title, b.entry.title));
  return ranked.map((r) => commandRow(r.entry, r.match));
}

/** The paths of a "recent.json" text; anything unreadable gives none. */
export function parseRecentFiles(text: string | null): string[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);
  } catch {
    return [];
  }
  const list = Array.isArray(value) ? value : (value as { files?: unknown } | null)?.files;
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  return list.filter((p): p is string => {
    if (typeof p !== 'string' || p === '' || p.length > MAX_RECENT_PATH || seen.has(p)) return false;
    seen.add(p);
    return true;
  });
}

/** A path's comparison form: slashes, no trailing separators, and no case unless on Linux. */
export function pathKey(path: string, os: string): string {
  const slashed = path.replace(/\\/g, '/').replace(/\/+$/, '');
  return os === 'linux' ? slashed : slashed.toLowerCase();
}

export interface FileMatch {
  score: number;
  labelMatches?: number[];
  descriptionMatches?: number[];
}

/** The label wins (plus 4) unless the path matches more than 4 better; null when neither matches. */
export function scoreFile(q: PreparedQuery, label: string, path: string | null): FileMatch | null {
  const byLabel = fuzzyScore(q, prepareFuzzyTarget(label));
  const byPath = path === null ? null : fuzzyScore(q, prepareFuzzyTarget(path));
  if (byLabel && (!byPath || byPath.score <= byLabel.score + 4))
    return { score: byLabel.score + 4, labelMatches: byLabel.positions };
  if (byPath) return { score: byPath.score, descriptionMatches: byPath.positions };
  return null;
}
