import { describe, expect, it } from 'vitest';
import { runRuleSet } from '../../src/features/functionlist/rule-engine';
import { RULE_SETS, findRuleSet } from '../../src/features/functionlist/rulesets';
import { outline } from './outline';

const d = (s: string) => s.replace(/^\n/, '');

// One small source per rule set with the tree it must give.
const CASES: Array<[string, string, string[]]> = [
  [
    'javascript',
    d(`
export class Shop {
  #stock = 0;
  async restock(n) { if (n) { return n; } }
  total = () => 1;
}
const render = (a, b) => { const s = "class Fake {"; };
function* gen() {}
interface Point { x: number }
namespace A.B { }
`),
    [
      'class Shop',
      '  method restock',
      '  method total',
      'function render',
      'function gen',
      'interface Point',
      'namespace A.B',
    ],
  ],
  [
    'python',
    d(`
class Cart:
    def __init__(self):
        s = """
def hidden(): pass
"""
    async def total(self):
        return 1

def helper():
    pass
`),
    ['class Cart', '  constructor __init__', '  method total', 'function helper'],
  ],
  [
    'java',
    d(`
@Entity
public class Order {
  public Order(int id) { }
  private static <T> List<T> items(String s) throws IOException {
    if (s == null) { return null; }
    foo(s);
  }
  record Line(int n) {}
}
interface Api {
  void call();
}
`),
    ['class Order', '  constructor Order', '  method items', '  class Line [record]', 'interface Api', '  method call'],
  ],
  [
    'cpp',
    d(`
namespace app {
struct Point { int x; };
class Widget : public Base {
  void draw() const override { }
};
}
Widget::Widget() : x(1) { }
static int helper(int a, char *b) { if (a) { return 1; } return 0; }
`),
    [
      'namespace app',
      '  struct Point',
      '  class Widget',
      '    method draw',
      'class Widget',
      '  constructor Widget',
      'function helper',
    ],
  ],
  [
    'rust',
    d(`
mod net {
    pub struct Conn { id: u32 }
    impl<T: Clone> Drop for Conn {
        fn drop(&mut self) {}
    }
}
pub async fn main() { let c = '{'; }
macro_rules! shout { () => {} }
trait Speak {}
`),
    [
      'module net',
      '  struct Conn',
      '  impl Drop for Conn',
      '    method drop',
      'function main',
      'macro shout',
      'trait Speak',
    ],
  ],
  [
    'go',
    d(`
type Server struct {
	addr string
}
func (s *Server) Start() error { return nil }
func (c Client) Dial() {}
func main() { s := "}" }
type Reader interface { Read() }
`),
    ['struct Server', '  method Start', 'struct Client', '  method Dial', 'function main', 'interface Reader'],
  ],
  [
    'php',
    d(`
<?php
namespace App\\Models;
abstract class User {
    public static function &find($id) { # comment {
    }
}
trait Greets {}
function helper() {}
`),
    ['namespace App\\Models', 'class User', '  method find', 'trait Greets', 'function helper'],
  ],
  [
    'css',
    d(`
/* a { } */
@media (max-width: 600px) {
  .card, .tile { color: red; }
}
body > main { margin: 0; }
`),
    ['atRule @media (max-width: 600px)', '  selector .card, .tile', 'selector body > main'],
  ],
  [
    'scss',
    d(`
// .ghost { }
.nav {
  .item { color: blue; }
}
@mixin pad { padding: 0; }
`),
    ['selector .nav', '  selector .item', 'atRule @mixin pad'],
  ],
  [
    'markdown',
    d(`
# Title
### Deep
## Middle
\`\`\`
# not a heading
\`\`\`
Setext
------
`),
    ['heading Title [H1]', '  heading Deep [H3]', '  heading Middle [H2]', '  heading Setext [H2]'],
  ],
  [
    'json',
    d(`
{
  "name": "x", // "fake": 1
  "url": "http://example.com",
  "deps": {
    "inner": 1
  }
}
`),
    ['key name', 'key url', 'key deps'],
  ],
  [
    'yaml',
    d(`
# comment: 1
name: app
"quoted key": 2
deps:
  inner: 1
`),
    ['key name', 'key quoted key', 'key deps'],
  ],
  [
    'html',
    d(`
<!-- <div id="gone"></div> -->
<div id="main"><span id='x'>a</span></div>
`),
    ['element div#main', '  element span#x'],
  ],
  [
    'xml',
    d(`
<root>
  <item name="first"/>
  <![CDATA[ <item name="no"/> ]]>
  <entry key="k1">v</entry>
</root>
`),
    ['element item [first]', 'element entry [k1]'],
  ],
  [
    'sql',
    d(`
-- create table gone (a int);
CREATE TABLE IF NOT EXISTS public."Users" (id int);
create or replace view [dbo].[Active] as select 'create table no';
CREATE PACKAGE BODY pkg AS END;
`),
    ['table public.Users [TABLE]', 'view dbo.Active [VIEW]', 'package pkg [PACKAGE BODY]'],
  ],
  [
    'csharp',
    d(`
namespace Shop.Core {
  public sealed record class Item(int Id) { }
  public struct Point {
    public static Point operator +(Point a, Point b) { return a; }
  }
  internal class Cart {
    public async Task<int> TotalAsync(int x) { if (x > 0) { } return 1; }
  }
}
`),
    [
      'namespace Shop.Core',
      '  class Item [record]',
      '  struct Point',
      '    method operator +',
      '  class Cart',
      '    method TotalAsync',
    ],
  ],
  [
    'ruby',
    d(`
module Shop
  class Cart < Base
    def self.build
    end
    def empty?
      true
    end
  end
end
def helper; end
`),
    ['module Shop', '  class Cart', '    method build', '    method empty?', 'function helper'],
  ],
  [
    'lua',
    d(`
local M = {}
function M.start(x)
  return x
end
M.stop = function() end
local function helper() end
`),
    ['object M', '  method start', '  method stop', 'function helper'],
  ],
  [
    'perl',
    d(`
package Foo::Bar;
sub new { my $c = shift; }
sub run {
  # }
}
`),
    ['package Foo::Bar', '  function new', '  function run'],
  ],
  [
    'shell',
    d(`
# fake() { }
function deploy {
  echo 'a { b'
}
build() { make; }
`),
    ['function deploy', 'function build'],
  ],
  [
    'batch',
    d(`
@echo off
REM :nolabel
:start
echo hi
:: :gone
:END
`),
    ['label start', 'label END'],
  ],
  [
    'ini',
    d(`
; [commented]
[core]
a = 1
[[array.table]]
`),
    ['section core', 'section array.table'],
  ],
  [
    'powershell',
    d(`
function Global:Get-Thing { }
class Car {
  [void] Drive([int]$speed) { if ($speed) { } }
}
enum Color { Red }
`),
    ['function Get-Thing', 'class Car', '  method Drive', 'enum Color'],
  ],
  [
    'pascal',
    d(`
unit Shapes;
interface
procedure Draw;
implementation
procedure Draw;
begin
end;
constructor TShape.Create;
begin
end;
{ function Hidden: Integer; }
`),
    ['function Draw', 'class TShape', '  constructor Create'],
  ],
  [
    'vb',
    d(`
Public Class Invoice
    Public Sub New()
    End Sub
    Private Function Total() As Integer
        Return 1
    End Function
End Class
' Sub Commented()
Module Tools
End Module
`),
    ['class Invoice', '  constructor New', '  method Total', 'module Tools'],
  ],
  [
    'kotlin',
    d(`
data class User(val id: Int) {
    companion object {
        fun create(): User = User(1)
    }
}
enum class Color { RED }
fun String.shout(): String { return this }
object Registry
`),
    ['class User', '  object companion', '    method create', 'enum Color', 'function shout', 'object Registry'],
  ],
  [
    'swift',
    d(`
protocol Drawable {
    func draw()
}
final class View {
    init(frame: Int) { }
    class func make() -> View { return View(frame: 0) }
}
extension View { }
`),
    ['interface Drawable', '  method draw', 'class View', '  constructor init', '  method make', 'impl View'],
  ],
  [
    'scala',
    d(`
case class Point(x: Int)
object Main {
  def main(args: Array[String]): Unit = { }
}
trait Shape
`),
    ['class Point', 'object Main', '  method main', 'trait Shape'],
  ],
  [
    'r',
    d(`
# fake <- function() {}
square <- function(x) { x^2 }
\`odd name\` = function(y) { y }
`),
    ['function square', 'function `odd name`'],
  ],
  [
    'makefile',
    d(`
.PHONY: all
all: build
build:
	gcc -o app main.c
CC := gcc
`),
    ['target all', 'target build'],
  ],
  [
    'dockerfile',
    d(`
FROM node:20 AS builder
# FROM fake
FROM --platform=linux/amd64 nginx
`),
    ['stage builder [node:20]', 'stage nginx'],
  ],
  [
    'fortran',
    d(`
module geometry
contains
  subroutine area(r)
    real r
  end subroutine area
  real function twice(x)
  end function twice
end module geometry
! subroutine gone
type point
end type point
`),
    ['module geometry', '  function area', '  function twice', 'struct point'],
  ],
  [
    'asm',
    d(`
section .text
%macro PUSHALL 0
%endmacro
start:
  mov eax, 1 ; loop:
main proc
`),
    ['macro PUSHALL', 'label start', 'function main'],
  ],
  [
    'ada',
    d(`
package body Stacks is
   procedure Push (X : Integer; Y : Integer) is
   begin
      null;
   end Push;
   function Pop return Integer;
end Stacks;
`),
    ['package Stacks', '  function Push'],
  ],
  [
    'haskell',
    d(`
module Main where
data Shape = Circle
area :: Shape -> Double
area Circle = 1
area _ = 0
class Show a where
main = print 1
`),
    ['module Main', 'type Shape', 'function area', 'interface Show', 'function main'],
  ],
  [
    'erlang',
    d(`
-module(shop).
% total(X) -> no.
total([]) -> 0;
total([H|T]) -> H + total(T).
start() -> ok.
`),
    ['module shop', 'function total', 'function start'],
  ],
  [
    'elixir',
    d(`
defmodule Shop.Cart do
  def add(cart, item), do: [item | cart]
  def add(cart), do: cart
  defp secret do
    :ok
  end
end
defimpl String.Chars, for: Shop.Cart do
end
`),
    ['module Shop.Cart', '  function add', '  function secret [private]', 'impl String.Chars for Shop.Cart'],
  ],
  [
    'clojure',
    d(`
(ns shop.core)
; (defn gone [])
(defn total [xs] (reduce + xs))
(defrecord Item [id])
(def limit 10)
`),
    ['namespace shop.core', '  function total', '  struct Item', '  variable limit'],
  ],
  [
    'lisp',
    d(`
(defpackage :shop)
(defun total (xs) (apply #'+ xs))
(defmacro with-cart (c) c)
(defclass item () ())
`),
    ['namespace :shop', '  function total', '  macro with-cart', '  class item'],
  ],
  [
    'tcl',
    d(`
namespace eval shop {
  proc total {items} {
    return 0
  }
}
oo::class create Cart {
  method add {item} { }
}
`),
    ['namespace shop', '  function total', 'class Cart', '  method add'],
  ],
  [
    'groovy',
    d(`
class Builder {
  Builder(String n) { }
  def build(int x) { if (x) { } }
  String name() { return "def fake() {" }
}
`),
    ['class Builder', '  constructor Builder', '  method build', '  method name'],
  ],
  [
    'dart',
    d(`
class Counter {
  int get value => 1;
  void increment() { if (true) { } }
}
mixin Logger {}
extension Shout on String { }
void main() { }
`),
    ['class Counter', '  method value [get]', '  method increment', 'class Logger', 'impl Shout', 'function main'],
  ],
  [
    'objective-c',
    d(`
@interface Shape : NSObject
- (void)drawAt:(int)x with:(int)y;
@end
@implementation Shape (Extras)
+ (instancetype)shape { return nil; }
@end
static int helper(int a) { return a; }
`),
    ['class Shape', '  method -drawAt:with:', 'class Shape (Extras)', '  method +shape', 'function helper'],
  ],
];

describe('built-in rule sets', () => {
  it('are 43, each with a case here', () => {
    expect(RULE_SETS.map((s) => s.id)).toEqual(CASES.map(([id]) => id));
  });

  it.each(CASES)('%s gives its tree', (id, source, expected) => {
    const set = RULE_SETS.find((s) => s.id === id)!;
    expect(outline(runRuleSet(source, set).symbols)).toEqual(expected);
  });

  // Shapes taken from system headers where the rules were compared with "ctags --c-kinds=+p".
  it.each<[string, string, string[]]>([
    [
      'glibc attributes and macros after the parameters',
      d(`
extern FILE *tmpfile (void) __wur;
extern int fclose (FILE *__stream) __nonnull ((1));
extern int remove (const char *__filename) __THROW;
extern int fprintf (FILE *__restrict __stream,
\t\t    const char *__restrict __format, ...) __nonnull ((1));
extern FILE *fopen (const char *__restrict __filename,
\t\t    const char *__restrict __modes)
  __attribute_malloc__ __attr_dealloc_fclose __wur;
extern int snprintf (char *__restrict __s, size_t __maxlen,
\t\t     const char *__restrict __format, ...)
     __THROWNL __attribute__ ((__format__ (__printf__, 3, 4)));
extern void *bsearch (const void *__key, const void *__base, size_t __nmemb, size_t __size,
\t\t      __compar_fn_t __compar) __nonnull ((1, 2, 5)) __wur;
extern int atexit (void (*__func) (void)) __THROW __nonnull ((1));
extern int __REDIRECT (fscanf, (FILE *__restrict __stream,
\t\t\t\tconst char *__restrict __format, ...),
\t\t       __isoc99_fscanf) __wur;
`),
      [
        'function tmpfile',
        'function fclose',
        'function remove',
        'function fprintf',
        'function fopen',
        'function snprintf',
        'function bsearch',
        'function atexit',
      ],
    ],
    [
      'macro-wrapped parameters and a return type on the line before',
      d(`
ZEXTERN int ZEXPORT deflate OF((z_streamp strm, int flush));
static int
helper (int a);
typedef int handler_fn (int);
`),
      ['function deflate', 'function helper'],
    ],
    [
      'declarations in a class and statements in a body',
      d(`
struct Shape {
  virtual double area() const = 0;
  bool operator==(const Shape &other) const noexcept;
};
int main(void) {
  int width(compute(1));
  return report (width);
}
`),
      ['struct Shape', '  method area', '  method operator==', 'function main'],
    ],
  ])('C and C++ prototypes: %s', (_name, source, expected) => {
    const set = RULE_SETS.find((s) => s.id === 'cpp')!;
    expect(outline(runRuleSet(source, set).symbols)).toEqual(expected);
  });

  it.each([
    ['python', null, 'python'],
    ['text', 'notes.py', 'python'],
    ['text', 'Makefile', 'makefile'],
    ['text', 'Dockerfile.dev', 'dockerfile'],
    ['text', '/home/u/.bashrc', 'shell'],
    [null, 'A.CPP', 'cpp'],
    ['text', 'notes.unknown', undefined],
    ['rust', 'x.py', 'rust'],
    ['brainfuck', 'x.py', undefined],
  ])('lookup of %s / %s is %s', (language, file, expected) => {
    expect(findRuleSet(language, file)?.id).toBe(expected);
  });
});
