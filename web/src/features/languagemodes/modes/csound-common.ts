// The Csound orchestra and score description, shared by the ".csd" and ".sco" modes.
import { genericMode, type GenericState } from '../../../services/languages/generic-mode';
import { atLineStart, lineStartRule } from './helpers';

type Section = 'orchestra' | 'score' | 'options' | 'other';

const SECTION_TAGS: Record<string, Section> = {
  csinstruments: 'orchestra',
  csscore: 'score',
  csoptions: 'options',
};

const OPCODES =
  'oscil oscili oscil3 poscil poscil3 vco vco2 lfo buzz gbuzz pluck wgpluck wgpluck2 foscil foscili fof fog ' +
  'grain granule partikkel loscil loscil3 diskin diskin2 soundin mp3in in ins inch out outs outch outq outo ' +
  'outc outvalue invalue chnget chnset chnexport zar zaw zkr zkw linen linseg linsegr expseg expsegr expon line ' +
  'adsr madsr xadsr mxadsr transeg cosseg tone atone reson butterlp butterhp butterbp moogladder moogvcf ' +
  'lowpass2 zdf_ladder comb alpass reverb reverb2 freeverb reverbsc nreverb delay delayr delayw deltap deltapi ' +
  'vdelay vdelay3 flanger chorus balance gain rms follow follow2 port portk tablei table tablew tab tabw ftgen ' +
  'ftgentmp ftlen ftsr rand randi randh random rnd31 noise pinkish printk printk2 prints printks print ' +
  'event event_i schedule schedkwhen turnoff turnon metro changed trigger timeinsts timeinstk release xtratim ' +
  'ampdb dbamp ampdbfs cpspch cpsmidinn octpch pchoct mtof ftom int frac abs exp log log10 sqrt sin cos tan ' +
  'pow floor ceil round limit wrap mirror samphold upsamp downsamp interp init tival massign pgmassign ' +
  'notnum veloc midictrl ctrl7 pvsanal pvsynth pvsadsyn pvscross pvsmorph fout fin sprintf sprintfk strcat ' +
  'strcpy strcmp strlen sfload sfplay sfinstr';

export function csoundMode(name: string, section: Section) {
  const switchSection = (stream: { string: string }, state: GenericState) => {
    const m = /^\s*<(\/?)(\w+)/.exec(stream.string);
    if (!m) return;
    const tag = m[2]!.toLowerCase();
    if (m[1] === '/') {
      if (SECTION_TAGS[tag]) state.section = 'other';
    } else if (SECTION_TAGS[tag]) state.section = SECTION_TAGS[tag];
    else if (tag === 'csoundsynthesizer') state.section = 'other';
  };
  const inSection = (state: GenericState, wanted: Section) => state.section === wanted;
  return genericMode({
    name,
    words: {
      keyword:
        'instr endin opcode endop if then else elseif endif fi while until do od goto igoto kgoto tigoto cigoto ' +
        'ckgoto cggoto rigoto reinit rireturn return',
      'variableName.special': 'sr kr ksmps nchnls nchnls_i 0dbfs A4',
      'variableName.function': OPCODES,
    },
    defineAfter: 'instr opcode',
    extra: { section },
    sol: switchSection,
    rules: [
      { pattern: /<\/?Cs\w*>/, style: 'tagName' },
      lineStartRule(/#(?:define|include|includestr|undef|ifdef|ifndef|else|end)\b/, 'meta'),
      { pattern: /\$[A-Za-z_]\w*\.?/, style: 'vlVariable' },
      (stream, state) =>
        inSection(state, 'score') && atLineStart(stream) && stream.match(/^[abefimnqrstvwxy{}](?![A-Za-z_])/)
          ? 'keyword'
          : undefined,
      (stream, state) => (inSection(state, 'options') && stream.match(/^--?[\w-]+(?:=\S*)?/) ? 'atom' : undefined),
      (stream, state) =>
        inSection(state, 'orchestra') && atLineStart(stream) && stream.match(/^[A-Za-z_]\w*:(?!\S)/)
          ? 'labelName'
          : undefined,
      { pattern: /p\d+\b/, style: 'variableName.special' },
    ],
    identifierStyle: (word) => (/^g?[ikaSfwB][A-Za-z_0-9]/.test(word) ? 'variableName' : null),
    lineComments: [';', '//'],
    blockComments: [{ open: '/*', close: '*/' }],
    strings: [
      { open: '{{', close: '}}', multiline: true },
      { open: '"', close: '"', escape: '\\' },
    ],
    commentTokens: { line: ';', block: { open: '/*', close: '*/' } },
  });
}
