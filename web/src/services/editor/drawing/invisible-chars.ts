// Invisible characters drawn as labels with their abbreviation.
import { type Extension, Prec } from '@codemirror/state';
import {
  Decoration,
  type DecorationSet,
  EditorView,
  MatchDecorator,
  ViewPlugin,
  type ViewUpdate,
  WidgetType,
} from '@codemirror/view';

const TABLE =
  '0000 NUL,0001 SOH,0002 STX,0003 ETX,0004 EOT,0005 ENQ,0006 ACK,0007 BEL,0008 BS,000B VT,000C FF,000D CR,000E SO,' +
  '000F SI,0010 DLE,0011 DC1,0012 DC2,0013 DC3,0014 DC4,0015 NAK,0016 SYN,0017 ETB,0018 CAN,0019 EM,001A SUB,001B ESC,' +
  '001C FS,001D GS,001E RS,001F US,007F DEL,0080 PAD,0081 HOP,0082 BPH,0083 NBH,0084 IND,0085 NEL,0086 SSA,0087 ESA,' +
  '0088 HTS,0089 HTJ,008A VTS,008B PLD,008C PLU,008D RI,008E SS2,008F SS3,0090 DCS,0091 PU1,0092 PU2,0093 STS,0094 CCH,' +
  '0095 MW,0096 SPA,0097 EPA,0098 SOS,0099 SGCI,009A SCI,009B CSI,009C ST,009D OSC,009E PM,009F APC,00A0 NBSP,00AD SHY,' +
  '034F CGJ,061C ALM,115F HCF,1160 HJF,17B4 KIVAQ,17B5 KIVAA,180E MVS,2000 NQSP,2001 MQSP,2002 ENSP,2003 EMSP,' +
  '2004 3/MSP,2005 4/MSP,2006 6/MSP,2007 FSP,2008 PSP,2009 THSP,200A HSP,200B ZWSP,200C ZWNJ,200D ZWJ,200E LRM,' +
  '200F RLM,2028 LS,2029 PS,202A LRE,202B RLE,202C PDF,202D LRO,202E RLO,202F NNBSP,205F MMSP,2060 WJ,2061 FA,2062 IT,' +
  '2063 IS,2064 IP,2066 LRI,2067 RLI,2068 FSI,2069 PDI,206A ISS,206B ASS,206C IAFS,206D AAFS,206E NADS,206F NODS,' +
  '3000 IDSP,3164 HF,FEFF BOM,FFA0 HWHF,FFF9 IAA,FFFA IAS,FFFB IAT,FFFC OBJ';

/** Abbreviation by code point. */
export const INVISIBLE_CHARS: ReadonlyMap<number, string> = new Map(
  TABLE.split(',').map((entry) => {
    const [hex, abbr] = entry.split(' ') as [string, string];
    return [parseInt(hex, 16), abbr];
  }),
);

/** "ZWSP (U+200B)". */
export function invisibleTooltip(code: number): string | null {
  const abbr = INVISIBLE_CHARS.get(code);
  return abbr === undefined ? null : `${abbr} (U+${code.toString(16).toUpperCase().padStart(4, '0')})`;
}

const escape = (code: number) => `\\u${code.toString(16).padStart(4, '0')}`;
const PATTERN = new RegExp(`[${[...INVISIBLE_CHARS.keys()].map(escape).join('')}]`, 'gu');

class InvisibleWidget extends WidgetType {
  constructor(readonly code: number) {
    super();
  }
  override eq(other: InvisibleWidget): boolean {
    return other.code === this.code;
  }
  toDOM(): HTMLElement {
    const span = document.createElement('span');
    span.className = 'vl-npc';
    span.textContent = INVISIBLE_CHARS.get(this.code) ?? '';
    span.title = invisibleTooltip(this.code) ?? '';
    return span;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

const widgets = new Map<number, Decoration>();
function decorationFor(code: number): Decoration {
  let deco = widgets.get(code);
  if (!deco) widgets.set(code, (deco = Decoration.replace({ widget: new InvisibleWidget(code) })));
  return deco;
}

const matcher = new MatchDecorator({ regexp: PATTERN, decoration: (match) => decorationFor(match[0].codePointAt(0)!) });

const plugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = matcher.createDeco(view);
    }
    update(update: ViewUpdate) {
      this.decorations = matcher.updateDeco(update, this.decorations);
    }
  },
  { decorations: (v) => v.decorations },
);

/** Precedence over the other decorations, so the special-character marks do not draw these. */
export const invisibleChars: Extension = Prec.highest(plugin);
