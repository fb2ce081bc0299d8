// Sets context keys so that a simple when-clause holds: the first alternative of an "||", each
// "&&" term made true ("key", "!key", "key == value", "key != value").
import type { App } from '../../src/services/app';

export function satisfyWhen(app: App, when: string | undefined): void {
  if (!when) return;
  const first = when.split('||')[0]!;
  for (const raw of first.split('&&')) {
    const term = raw.replace(/[()]/g, '').trim();
    const compare = /^([\w.]+)\s*(==|!=)\s*'?([^']*)'?$/.exec(term);
    if (compare) app.context.set(compare[1]!, compare[2] === '==' ? compare[3] : `not ${compare[3]}`);
    else if (term.startsWith('!')) app.context.set(term.slice(1).trim(), false);
    else if (term === 'true' || term === 'false') continue;
    else app.context.set(term, true);
  }
}
