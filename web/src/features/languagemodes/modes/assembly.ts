// x86 assembly in the NASM, YASM and MASM dialects.
import { genericMode, type RuleFunction } from '../../../services/languages/generic-mode';
import { atLineStart } from './helpers';

const CONDITIONS = 'o no b c nae nb nc ae e z ne nz be na nbe a s ns p pe np po l nge nl ge le ng nle g'.split(' ');

const INSTRUCTIONS =
  'aaa aad aam aas adc adcx add adox and andn arpl bextr blsi blsmsk blsr bound bsf bsr bswap bt btc btr bts bzhi ' +
  'call cbw cdq cdqe clac clc cld clflush cli clts cmc cmp cmps cmpsb cmpsd cmpsq cmpsw cmpxchg cmpxchg8b ' +
  'cmpxchg16b cpuid crc32 cqo cwd cwde daa das dec div enter hlt idiv imul in inc ins insb insd insw int int1 int3 ' +
  'into invd invlpg iret iretd iretq jcxz jecxz jrcxz jmp lahf lar lds lea leave les lfence lfs lgdt lgs lidt ' +
  'lldt lmsw lock lods lodsb lodsd lodsq lodsw loop loope loopne loopnz loopz lsl lss ltr lzcnt mfence mov movbe ' +
  'movs movsb movsd movsq movsw movsx movsxd movzx mul mulx neg nop not or out outs outsb outsd outsw pause pdep ' +
  'pext pop popa popad popcnt popf popfd popfq prefetch prefetchnta prefetcht0 prefetcht1 prefetcht2 push pusha ' +
  'pushad pushf pushfd pushfq rcl rcr rdmsr rdpmc rdrand rdseed rdtsc rdtscp rep repe repne repnz repz ret retf ' +
  'retn rol ror rorx rsm sahf sal sar sarx sbb scas scasb scasd scasq scasw sfence sgdt shl shld shlx shr shrd ' +
  'shrx sidt sldt smsw stac stc std sti stos stosb stosd stosq stosw str sub swapgs syscall sysenter sysexit ' +
  'sysret test tzcnt ud2 verr verw wait wbinvd wrmsr xadd xchg xlat xlatb xor';

const SPECIAL =
  'f2xm1 fabs fadd faddp fbld fbstp fchs fclex fcom fcomp fcompp fcomi fcomip fcos fdecstp fdiv fdivp fdivr fdivrp ' +
  'ffree fiadd ficom ficomp fidiv fidivr fild fimul fincstp finit fist fistp fisttp fisub fisubr fld fld1 fldcw ' +
  'fldenv fldl2e fldl2t fldlg2 fldln2 fldpi fldz fmul fmulp fnclex fninit fnop fnsave fnstcw fnstenv fnstsw ' +
  'fpatan fprem fprem1 fptan frndint frstor fsave fscale fsin fsincos fsqrt fst fstcw fstenv fstp fstsw fsub fsubp ' +
  'fsubr fsubrp ftst fucom fucomp fucompp fucomi fucomip fwait fxam fxch fxrstor fxsave fxtract fyl2x fyl2xp1 ' +
  'emms movd movq movdqa movdqu movaps movups movapd movupd movss movhps movlps movhlps movlhps movmskps ' +
  'addps addpd addss addsd subps subpd subss subsd mulps mulpd mulss mulsd divps divpd divss divsd sqrtps ' +
  'sqrtpd sqrtss sqrtsd maxps maxpd minps minpd andps andpd andnps andnpd orps orpd xorps xorpd cmpps cmppd ' +
  'comiss comisd ucomiss ucomisd cvtsi2ss cvtsi2sd cvtss2sd cvtsd2ss cvttss2si cvttsd2si cvtdq2ps cvtps2dq ' +
  'shufps shufpd unpcklps unpckhps paddb paddw paddd paddq psubb psubw psubd psubq pmullw pmulld pand pandn por ' +
  'pxor pcmpeqb pcmpeqw pcmpeqd pcmpgtb pshufb pshufd punpcklbw punpckhbw packsswb packuswb psllw pslld psllq ' +
  'psrlw psrld psrlq psraw psrad pmovmskb pminub pmaxub pavgb ptest pblendvb blendps blendpd dpps ' +
  'vmovaps vmovups vmovdqa vmovdqu vmovdqa32 vmovdqa64 vmovdqu8 vmovdqu32 vaddps vaddpd vsubps vmulps vdivps ' +
  'vfmadd132ps vfmadd213ps vfmadd231ps vfmadd231pd vxorps vandps vorps vpxor vpand vpor vpaddd vpaddq ' +
  'vpermq vpermd vperm2f128 vbroadcastss vinsertf128 vextractf128 vzeroupper vzeroall vpbroadcastd kmovw kmovq';

const DIRECTIVES =
  'bits use16 use32 use64 default section segment absolute extern global common cpu org align alignb struc ' +
  'endstruc istruc iend at times equ db dw dd dq dt do dy dz resb resw resd resq rest reso resy resz incbin ' +
  'proc endp ends end model assume public include includelib invoke macro endm local option stack data code ' +
  'const label .data .code .text .bss .rodata .model .stack .const';

const SIZES = 'byte word dword qword tword oword yword zword ptr far near short strict tbyte';

function registers(): string[] {
  const out = [
    'al ah bl bh cl ch dl dh spl bpl sil dil ax bx cx dx sp bp si di',
    'eax ebx ecx edx esp ebp esi edi rax rbx rcx rdx rsp rbp rsi rdi rip eip ip',
    'cs ds es fs gs ss flags eflags rflags',
  ].flatMap((s) => s.split(' '));
  for (let n = 8; n <= 15; n++) out.push(`r${n}`, `r${n}d`, `r${n}w`, `r${n}b`, `r${n}l`);
  for (let n = 0; n <= 7; n++) out.push(`st${n}`, `mm${n}`, `k${n}`, `dr${n}`);
  for (let n = 0; n <= 8; n++) out.push(`cr${n}`);
  for (let n = 0; n <= 31; n++) out.push(`xmm${n}`, `ymm${n}`, `zmm${n}`);
  return out;
}

/** "COMMENT" and a delimiter: everything up to the next occurrence of that character is a comment. */
const commentDirective: RuleFunction = (stream, state) => {
  const delimiter = state.commentEnd as string;
  if (delimiter !== '') {
    const end = stream.string.indexOf(delimiter, stream.pos);
    if (end < 0) stream.skipToEnd();
    else {
      stream.pos = end + 1;
      state.commentEnd = '';
    }
    return 'blockComment';
  }
  const m = /^comment\s+(\S)/i.exec(stream.string.slice(stream.pos));
  if (!m || !atLineStart(stream)) return undefined;
  stream.pos += m[0].length;
  const end = stream.string.indexOf(m[1]!, stream.pos);
  if (end < 0) {
    stream.skipToEnd();
    state.commentEnd = m[1]!;
  } else stream.pos = end + 1;
  return 'blockComment';
};

export default genericMode({
  name: 'assembly',
  ignoreCase: true,
  words: {
    keyword: [...INSTRUCTIONS.split(' '), ...CONDITIONS.flatMap((c) => [`j${c}`, `set${c}`, `cmov${c}`])],
    'keyword.special': SPECIAL,
    typeName: registers(),
    meta: DIRECTIVES,
    atom: SIZES,
  },
  identifier: /[A-Za-z_.?@$][\w.?@$]*/,
  number:
    /0x[0-9a-f_]+|0b[01_]+|0o[0-7_]+|0q[0-7_]+|[0-9][0-9a-f_]*h\b|[01][01_]*b\b|[0-7][0-7_]*[oq]\b|\$[0-9][0-9a-f_]*|\d[\d_]*(?:\.\d+)?(?:e[+-]?\d+)?/i,
  extra: { commentEnd: '' },
  pre: [commentDirective],
  rules: [
    { pattern: /\$\$|\$(?![\w.?@$])/, style: 'atom' },
    { pattern: /%%?[A-Za-z_.?@$][\w.?@$]*/, style: 'meta' },
    (stream) => {
      const m = /^[A-Za-z_.?@$][\w.?@$]*:/.exec(stream.string.slice(stream.pos));
      if (!m || stream.string[stream.pos + m[0].length] === ':') return undefined;
      stream.pos += m[0].length - 1;
      return 'labelName';
    },
  ],
  identifierStyle: (word) => (word.startsWith('.') ? 'labelName' : null),
  lineComments: [';'],
  strings: [
    { open: '"', close: '"', escape: '\\' },
    { open: "'", close: "'", escape: '\\' },
    { open: '`', close: '`', escape: '\\' },
  ],
  commentTokens: { line: ';' },
});
