// Annotation comments (TODO, FIXME, …) found in a text, and the Markdown checklist of a list.

export const TAGS = ['TODO', 'FIXME', 'BUG', 'HACK', 'WARN', 'NOTE', 'XXX'] as const;
export type Tag = (typeof TAGS)[number];

export const MAX_SCAN_CHARS = 2_000_000;
export const MAX_PER_DOCUMENT = 1000;

export interface Annotation {
  key: string;
  docId: string;
  docTitle: string;
  line: number;
  col: number;
  tag: Tag;
  owner?: string;
  text: string;
}

const PATTERN = /(?:^|[\s/*#;!-])(TODO|FIXME|BUG|HACK|WARN|NOTE|XXX)(?:\(([^)\r\n]{1,32})\))?(?:\s*[:–—-]\s*|\s+)(.*)$/;
const STRICT_TAGS = new Set<Tag>(['NOTE', 'WARN', 'BUG']);
const CLOSING = /\s*(?:\*\/|-->)\s*$/;

export function scanText(text: string, docId: string, docTitle: string): Annotation[] {
  const out: Annotation[] = [];
  if (text.length > MAX_SCAN_CHARS) return out;
  const lines = text.split(/\r?\n/);
  for (let i = 0; i < lines.length && out.length < MAX_PER_DOCUMENT; i++) {
    const line = lines[i]!;
    if (line.length < 4) continue;
    const match = PATTERN.exec(line);
    if (!match) continue;
    const tag = match[1] as Tag;
    const owner = match[2]?.trim() || undefined;
    // The match starts with the tag, or with the one character allowed before it.
    const tagAt = match.index + (match[0].startsWith(tag) ? 0 : 1);
    const afterTag = line.slice(tagAt + tag.length + (match[2] !== undefined ? match[2].length + 2 : 0));
    if (STRICT_TAGS.has(tag) && !owner && !/^\s*:/.test(afterTag)) continue;
    const body = match[3]!.replace(CLOSING, '').trim();
    const col = tagAt + 1;
    out.push({
      key: `${docId}:${i + 1}:${col}:${tag}`,
      docId,
      docTitle,
      line: i + 1,
      col,
      tag,
      ...(owner ? { owner } : {}),
      text: body || tag,
    });
  }
  return out;
}

export function filterAnnotations(list: readonly Annotation[], tag: Tag | 'ALL', text: string): Annotation[] {
  const needle = text.trim().toLowerCase();
  return list.filter((item) => {
    if (tag !== 'ALL' && item.tag !== tag) return false;
    if (!needle) return true;
    return [item.text, item.tag, item.docTitle, item.owner ?? ''].some((field) => field.toLowerCase().includes(needle));
  });
}

export function markdownChecklist(title: string, list: readonly Annotation[]): string {
  const lines = list.map(
    (item) =>
      `- [ ] \`${item.docTitle}:${item.line}\` **${item.tag}**${item.owner ? ` (${item.owner})` : ''}: ${item.text}`,
  );
  return `# ${title}\n\n${lines.join('\n')}\n`;
}
