import { describe, expect, it } from 'vitest';
import { minifyCss } from '../../src/features/beautify/css-minify';
import { minifyHtml } from '../../src/features/beautify/html-minify';
import { minifyJs } from '../../src/features/beautify/js-minify';

describe('CSS minifier', () => {
  it.each([
    [
      'blanks next to braces, colons and semicolons go',
      'a  {\n  color : red ;\n  margin: 0 auto;\n}\n',
      'a{color :red;margin:0 auto}',
    ],
    ['comments go, "/*!" ones stay', '/* x */a{b:c}/*! keep */', 'a{b:c}/*! keep */'],
    [
      'media queries keep the blank before "("',
      '@media screen and (max-width: 600px) { a { b: c } }',
      '@media screen and (max-width:600px){a{b:c}}',
    ],
    [
      'calc keeps the blank between an operator and "("',
      'a { width: calc(100% - (2px)) }',
      'a{width:calc(100% - (2px))}',
    ],
    ['blanks inside the parentheses go', 'a { b: rgb( 1 , 2 , 3 ) }', 'a{b:rgb(1,2,3)}'],
    [
      'url without quotes is trimmed',
      'a { background: url( x y.png ) no-repeat }',
      'a{background:url(x y.png) no-repeat}',
    ],
    ['strings stay as written', 'a::after { content: "  ;  }  " }', 'a::after{content:"  ;  }  "}'],
    ['a descendant pseudo-class keeps its blank', 'a :hover{b:c}', 'a :hover{b:c}'],
    [
      'a custom property whose value is blanks keeps one blank',
      ':root{--on: ;--off:initial}\n.dark {\n  --on:   ;\n  --x :\t\n}\na{--y: /* none */}',
      ':root{--on: ;--off:initial}.dark{--on: ;--x : }a{--y: }',
    ],
    ['a custom property with a value loses the blank before it', 'a { --x: 1px; --y:; b: ; }', 'a{--x:1px;--y:;b:}'],
  ])('%s', (_name, input, expected) => {
    expect(minifyCss(input)).toBe(expected);
  });
});

describe('JavaScript minifier', () => {
  it.each([
    ['line breaks stay line breaks', 'let a = 1\nlet b = a\n\n\n  + 2', 'let a=1\nlet b=a\n+ 2'],
    [
      'comments go, "/*!" ones stay with a line break',
      '/*! lic */ var x = 1; // note\n/* a */ f(x)',
      '/*! lic */\nvar x=1;\nf(x)',
    ],
    ['strings and templates stay', 'f( "a  b" , `x ${ {a: 1}.a }  y` )', 'f("a  b",`x ${ {a: 1}.a }  y`)'],
    [
      'regex literals after "=" and "return"',
      'var r = / a+ /g; function f() { return /[/ ]/.test(s) }',
      'var r=/ a+ /g;function f(){return /[/ ]/.test(s)}',
    ],
    ['division stays division', 'var x = a / b / c', 'var x=a / b / c'],
    ['unary operators do not merge', 'x = a - -b; y = a + +b', 'x=a - -b;y=a + +b'],
    ['a shebang line stays', '#!/usr/bin/env node\nconsole.log( 1 )', '#!/usr/bin/env node\nconsole.log(1)'],
    ['html comment tokens are not formed', 'if (a <! b) c-- > d', 'if(a <! b)c-- >d'],
  ])('%s', (_name, input, expected) => {
    expect(minifyJs(input)).toBe(expected);
  });
});

describe('HTML minifier', () => {
  it.each([
    [
      'text white space becomes one blank',
      '<p>\n  Hello   <b>big</b>\n  world\n</p>',
      '<p> Hello <b>big</b> world </p>',
    ],
    [
      'comments go, conditional ones stay',
      '<!-- x --><p>a</p><!--[if IE]><p>ie</p><![endif]-->',
      '<p>a</p><!--[if IE]><p>ie</p><![endif]-->',
    ],
    ['white space in tags', '<a  href = "x  y"\n  class="c" >t</a >', '<a href="x  y" class="c">t</a>'],
    ['pre keeps its content', '<pre>  a\n   b  </pre>', '<pre>  a\n   b  </pre>'],
    ['scripts are minified as JavaScript', '<script>\n  var a = 1;\n</script>', '<script>var a=1;</script>'],
    [
      'templates keep their content',
      '<script type="text/template">\n  <b>  {{x}} </b>\n</script>',
      '<script type="text/template">\n  <b>  {{x}} </b>\n</script>',
    ],
    ['styles are minified as CSS', '<style>\n a { color : red ; }\n</style>', '<style>a{color :red}</style>'],
    ['a "<" that starts no tag is text', '<p>a < b</p>', '<p>a < b</p>'],
    [
      'declarations and CDATA stay',
      '<!DOCTYPE html>\n<?xml version="1.0"?><x><![CDATA[ a  b ]]></x>',
      '<!DOCTYPE html> <?xml version="1.0"?><x><![CDATA[ a  b ]]></x>',
    ],
  ])('%s', (_name, input, expected) => {
    expect(minifyHtml(input)).toBe(expected);
  });
});
