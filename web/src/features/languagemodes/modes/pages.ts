// ASP and JSP: the page parser with the languages it nests, each loaded once on first use.
import { StreamLanguage, type LanguageSupport, type StreamParser } from '@codemirror/language';
import { serverPageSupport, type PageKind, type PageLanguages } from './server-page';

interface DirectiveState {
  words: number;
}

/** Directives: the first word names the directive, the later ones are attributes. */
export const directiveMode: StreamParser<DirectiveState> = {
  name: 'page-directive',
  startState: () => ({ words: 0 }),
  token(stream, state) {
    if (stream.eatSpace()) return null;
    const quote = stream.peek();
    if (quote === '"' || quote === "'") {
      stream.next();
      while (!stream.eol() && stream.next() !== quote);
      return 'string';
    }
    if (stream.eat('=')) return 'operator';
    if (stream.match(/^[\w.:-]+/)) return state.words++ === 0 ? 'keyword' : 'attributeName';
    stream.next();
    return null;
  },
};

let html: Promise<PageLanguages['html']> | undefined;
let javascript: Promise<StreamLanguage<unknown>> | undefined;
const loadHtml = () => (html ??= import('@codemirror/lang-html').then((m) => m.htmlLanguage));
const loadJavaScript = () =>
  (javascript ??= import('@codemirror/legacy-modes/mode/javascript').then((m) => StreamLanguage.define(m.javascript)));

const supports = new Map<PageKind, Promise<LanguageSupport>>();

async function build(kind: PageKind): Promise<LanguageSupport> {
  const [htmlLanguage, clike] = await Promise.all([loadHtml(), import('@codemirror/legacy-modes/mode/clike')]);
  const java = StreamLanguage.define(clike.java);
  const csharp = StreamLanguage.define(clike.csharp);
  // JSP pages are always Java; ASP pages may switch to any of the others.
  const [vbscript, vb, js] =
    kind === 'asp'
      ? await Promise.all([
          import('@codemirror/legacy-modes/mode/vbscript').then((m) => StreamLanguage.define(m.vbScriptASP)),
          import('@codemirror/legacy-modes/mode/vb').then((m) => StreamLanguage.define(m.vb)),
          loadJavaScript(),
        ])
      : [java, java, java];
  return serverPageSupport(kind, {
    html: htmlLanguage,
    directive: StreamLanguage.define(directiveMode),
    code: { vbscript, vb, csharp, javascript: js, java },
  });
}

/** The language support of ASP or JSP pages. */
export function loadPage(kind: PageKind): Promise<LanguageSupport> {
  let support = supports.get(kind);
  if (!support) {
    support = build(kind);
    supports.set(kind, support);
  }
  return support;
}
