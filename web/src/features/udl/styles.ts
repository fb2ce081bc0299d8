// The CSS of a definition's styles, scoped to the class its editors carry.
import { UDL_STYLE_NAMES, type UdlDefinition, type UdlStyle } from './model';
import { udlStyleClass } from './tags';

export const UDL_STYLE_ELEMENT_ID = 'vl-udl-styles';

export const slotClass = (slot: number) => `vl-udl-s${slot}`;

const usesFg = (s: UdlStyle) => ((s.colorStyle ?? 3) & 1) !== 0;
const usesBg = (s: UdlStyle) => ((s.colorStyle ?? 3) & 2) !== 0;

function rule(selector: string, declarations: string[]): string {
  return declarations.length === 0 ? '' : `${selector} { ${declarations.join('; ')}; }\n`;
}

/** The rules of one definition's editors, which carry the class "vl-udl-s" and the slot. */
export function udlStyleSheet(slot: number, def: UdlDefinition): string {
  const scope = `.cm-editor.${slotClass(slot)}`;
  const base = def.styles['DEFAULT'];
  let css = '';
  if (usesFg(base)) {
    const fg = `#${base.fgColor}`;
    css += rule(`${scope} .cm-content`, [`color: ${fg}`, `caret-color: ${fg}`]);
    css += rule(`${scope} .cm-cursor, ${scope} .cm-dropCursor`, [`border-left-color: ${fg}`]);
  }
  if (usesBg(base)) css += rule(scope, [`background-color: #${base.bgColor}`]);
  for (const name of UDL_STYLE_NAMES) {
    const s = def.styles[name];
    const declarations: string[] = [];
    if (usesFg(s)) declarations.push(`color: #${s.fgColor}`);
    if (name !== 'DEFAULT' && usesBg(s) && s.bgColor !== base.bgColor)
      declarations.push(`background-color: #${s.bgColor}`);
    if (usesFg(s) || (s.fontStyle & 7) !== 0)
      declarations.push(
        `font-weight: ${s.fontStyle & 1 ? 'bold' : 'normal'}`,
        `font-style: ${s.fontStyle & 2 ? 'italic' : 'normal'}`,
        `text-decoration: ${s.fontStyle & 4 ? 'underline' : 'none'}`,
      );
    css += rule(`${scope} .${udlStyleClass(name)}`, declarations);
  }
  return css;
}
