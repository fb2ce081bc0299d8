// Heading anchors: the plain text of a heading made into a slug, unique within one render.
import type { Token } from 'marked';
import { unescapeHtml } from './escape';

/** The heading's visible text: inline text, image alt texts, no HTML. */
export function plainText(tokens: readonly Token[] | undefined): string {
  let out = '';
  for (const token of tokens ?? []) {
    switch (token.type) {
      case 'html':
      case 'tag':
      case 'br':
      case 'checkbox':
        break;
      case 'image':
        out += token.text;
        break;
      default:
        if ('tokens' in token && token.tokens) out += plainText(token.tokens);
        else if ('text' in token && typeof token.text === 'string') out += token.text;
    }
  }
  return unescapeHtml(out);
}

export function slugify(text: string): string {
  return text
    .toLowerCase()
    .trim()
    .replace(/[^\p{L}\p{M}\p{Nd}\p{Pc}\- ]/gu, '')
    .replace(/ /g, '-');
}

/** Hands out slugs, adding "-1", "-2"… to repeats; a generated slug is itself taken. */
export class Slugger {
  private readonly used = new Map<string, number>();

  slug(text: string): string {
    return this.take(slugify(text));
  }

  /** The slug for a base slug already made by `slugify`. */
  take(base: string): string {
    let slug = base;
    if (this.used.has(base)) {
      let n = this.used.get(base)!;
      do slug = `${base}-${++n}`;
      while (this.used.has(slug));
      this.used.set(base, n);
    }
    this.used.set(slug, 0);
    return slug;
  }
}
