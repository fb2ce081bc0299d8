// The keywords offered per language family, as the languages' standard words.
const C =
  'auto.bool.break.case.char.const.continue.default.define.do.double.else.endif.enum.extern.false.float.for.goto.if.ifdef.ifndef.include.inline.int.long.NULL.pragma.register.restrict.return.short.signed.sizeof.static.static_assert.struct.switch.true.typedef.union.unsigned.void.volatile.while.size_t.uint8_t.uint16_t.uint32_t.uint64_t.int32_t.int64_t.printf.fprintf.snprintf.scanf.malloc.calloc.realloc.free.memcpy.memset.strlen.strcmp.strncpy.fopen.fclose.fread.fwrite.stdin.stdout.stderr';
const CPP = `${C}.alignas.alignof.catch.class.concept.consteval.constexpr.constinit.const_cast.co_await.co_return.co_yield.decltype.delete.dynamic_cast.explicit.export.final.friend.mutable.namespace.new.noexcept.nullptr.operator.override.private.protected.public.reinterpret_cast.requires.static_cast.template.this.thread_local.throw.try.typeid.typename.using.virtual.std.string.vector.map.unordered_map.set.unique_ptr.shared_ptr.make_unique.make_shared.optional.cout.cerr.endl`;
const CSHARP =
  'abstract.as.async.await.base.bool.break.byte.case.catch.char.checked.class.const.continue.decimal.default.delegate.do.double.dynamic.else.enum.event.explicit.extern.false.finally.fixed.float.for.foreach.get.goto.if.implicit.in.init.int.interface.internal.is.lock.long.namespace.new.null.object.operator.out.override.params.partial.private.protected.public.readonly.record.ref.return.sbyte.sealed.set.short.sizeof.stackalloc.static.string.struct.switch.this.throw.true.try.typeof.uint.ulong.unchecked.unsafe.ushort.using.var.virtual.void.volatile.when.where.while.yield.Console.WriteLine.List.Dictionary.Task.Exception';
const JAVA =
  'abstract.assert.boolean.break.byte.case.catch.char.class.const.continue.default.do.double.else.enum.extends.false.final.finally.float.for.if.implements.import.instanceof.int.interface.long.native.new.null.package.private.protected.public.record.return.sealed.short.static.strictfp.super.switch.synchronized.this.throw.throws.transient.true.try.var.void.volatile.while.yield.String.Integer.Object.List.ArrayList.Map.HashMap.Override.System.println';
const PYTHON =
  'False.None.True.and.as.assert.async.await.break.case.class.continue.def.del.elif.else.except.finally.for.from.global.if.import.in.is.lambda.match.nonlocal.not.or.pass.raise.return.self.try.while.with.yield.print.len.range.enumerate.isinstance.open.list.dict.set.tuple.str.int.float.bool.super.sorted.zip.Exception.__init__.__name__';
const JS =
  'async.await.break.case.catch.class.const.continue.debugger.default.delete.do.else.export.extends.false.finally.for.from.function.get.if.import.in.instanceof.let.new.null.of.return.set.static.super.switch.this.throw.true.try.typeof.undefined.var.void.while.with.yield.console.document.window.Promise.Array.Object.JSON.Math.Map.Set.Error.setTimeout.addEventListener';
const TS = `${JS}.abstract.any.as.asserts.boolean.declare.enum.implements.infer.interface.is.keyof.namespace.never.number.object.override.private.protected.public.readonly.satisfies.string.symbol.type.unique.unknown.Partial.Readonly.Record`;
const PHP =
  'abstract.array.as.break.callable.case.catch.class.clone.const.continue.declare.default.do.echo.else.elseif.empty.enum.extends.false.final.finally.fn.for.foreach.function.global.if.implements.include.include_once.instanceof.interface.isset.list.match.namespace.new.null.print.private.protected.public.readonly.require.require_once.return.self.static.switch.throw.trait.true.try.unset.use.var.while.yield.count.explode.implode.str_replace.strlen.sprintf.json_encode.json_decode.array_map.in_array';
const SQL =
  'ADD.ALL.ALTER.AND.AS.ASC.AVG.BEGIN.BETWEEN.BY.CASE.CAST.COALESCE.COLUMN.COMMIT.CONSTRAINT.COUNT.CREATE.CROSS.DATABASE.DEFAULT.DELETE.DESC.DISTINCT.DROP.ELSE.END.EXISTS.FOREIGN.FROM.FULL.GROUP.HAVING.IN.INDEX.INNER.INSERT.INTO.IS.JOIN.KEY.LEFT.LIKE.LIMIT.MAX.MIN.NOT.NULL.OFFSET.ON.OR.ORDER.OUTER.PRIMARY.REFERENCES.RIGHT.ROLLBACK.SELECT.SET.SUM.TABLE.THEN.TRANSACTION.UNION.UNIQUE.UPDATE.VALUES.VIEW.WHEN.WHERE.WITH.INTEGER.VARCHAR.TEXT.BOOLEAN.TIMESTAMP';
const GO =
  'break.case.chan.const.continue.default.defer.else.fallthrough.for.func.go.goto.if.import.interface.map.package.range.return.select.struct.switch.type.var.any.append.bool.byte.cap.close.copy.error.false.float64.int.int64.iota.len.make.new.nil.panic.recover.rune.string.true.uint.fmt.Println.Printf.Errorf.context.strings';
const RUST =
  'as.async.await.break.const.continue.crate.dyn.else.enum.extern.false.fn.for.if.impl.in.let.loop.match.mod.move.mut.pub.ref.return.self.Self.static.struct.super.trait.true.type.unsafe.use.where.while.bool.char.f32.f64.i32.i64.isize.u8.u32.u64.usize.str.String.Vec.Option.Some.None.Result.Ok.Err.Box.println.format.derive';
const SHELL =
  'case.do.done.elif.else.esac.fi.for.function.if.in.select.then.until.while.alias.break.cd.continue.declare.echo.eval.exec.exit.export.local.printf.read.readonly.return.set.shift.source.test.trap.unset.cat.chmod.cp.find.grep.mkdir.mv.rm.sed.awk.xargs.curl.dirname.basename';
const HTML =
  'a.abbr.article.aside.audio.body.br.button.canvas.code.details.dialog.div.em.fieldset.figure.footer.form.h1.h2.h3.h4.head.header.hr.html.iframe.img.input.label.li.link.main.meta.nav.ol.option.p.picture.pre.script.section.select.small.source.span.strong.style.summary.svg.table.tbody.td.template.textarea.th.thead.title.tr.ul.video';
const CSS =
  'align-items.animation.background.background-color.border.border-radius.bottom.box-shadow.box-sizing.color.content.cursor.display.flex.flex-direction.flex-wrap.font.font-family.font-size.font-weight.gap.grid.grid-template-columns.height.justify-content.left.letter-spacing.line-height.margin.max-height.max-width.min-height.min-width.opacity.outline.overflow.padding.pointer-events.position.right.text-align.text-decoration.text-overflow.top.transform.transition.user-select.vertical-align.visibility.white-space.width.z-index';

const FAMILIES: readonly [readonly string[], string][] = [
  [['c', 'objective-c'], C],
  [['cpp', 'objective-cpp'], CPP],
  [['csharp'], CSHARP],
  [['java'], JAVA],
  [['python', 'cython'], PYTHON],
  [['javascript', 'jsx'], JS],
  [['typescript', 'tsx'], TS],
  [['php'], PHP],
  [['sql', 'mysql', 'mariadb-sql', 'ms-sql', 'postgresql', 'sqlite', 'plsql'], SQL],
  [['go'], GO],
  [['rust'], RUST],
  [['shell'], SHELL],
  [['html', 'vue'], HTML],
  [['css', 'scss', 'less', 'sass'], CSS],
];

const lists = new Map<string, string>(FAMILIES.flatMap(([ids, words]) => ids.map((id) => [id, words] as const)));
const cache = new Map<string, readonly string[]>();

/** The language's keywords without duplicates; none for a language without a list. */
export function keywordsFor(language: string): readonly string[] {
  let words = cache.get(language);
  if (!words) {
    const list = lists.get(language);
    words = list ? [...new Set(list.split('.'))] : [];
    cache.set(language, words);
  }
  return words;
}
