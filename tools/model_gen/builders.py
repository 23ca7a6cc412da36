"""Builders of the model classes, creation from them, cascaded creation and createInto.

Per class X this emits X::Builder, X::Impl::BuilderImpl (the values of X's own properties,
one builder level), X::Impl::BuilderBase<B> (the level's setOrAdd and doCreate), the element
constructor from a builder level, the links made after it (undone when creation fails), the
cascaded creation of the children, and createInto for each settable containment, with
Y::BuilderWrapper for the element classes Y of those. The behaviour is in
src/model/include/roadnetwork/model/detail/builders.hpp.

The lists derived here (builder fields, constructor links, creation order, createInto) are
also what tests/meta/test_gen_builders.py checks.
"""

from __future__ import annotations

import schema as sch

TQK = "tq::kelv"
META = "tq::kelv::meta"
BUILDER = "tq::kelv::ModelElement::Builder"
PTR = f"std::unique_ptr<{BUILDER}>"


def _g():
    import gen_model
    return gen_model


# --------------------------------------------------------------------------
# What the pattern derives per class

def kind(p: sch.Property) -> str:
    """The builder kind of a property: scalar, values, reference, elements, child, children."""
    if not p.is_reference:
        return "values" if p.many else "scalar"
    if p.containment:
        return "children" if p.many else "child"
    return "elements" if p.many else "reference"


def builder_fields(c: sch.Class) -> list[sch.Property]:
    """The own fields of a builder level: single-valued attributes, many-valued attributes,
    single-valued references and containments, many-valued ones; each group by number."""
    groups = ("scalar", "values", "single", "many")

    def group(p):
        k = kind(p)
        if k in ("scalar", "values"):
            return groups.index(k)
        return 2 if k in ("reference", "child") else 3

    return sorted(c.properties, key=lambda p: (group(p), p.number))


def given_as(p: sch.Property) -> str:
    """How setOrAdd takes the property: a value, a value appended, or a child builder."""
    k = kind(p)
    if k in ("child", "children"):
        return "child builder"
    return "value, appended" if k in ("values", "elements") else "value"


def constructor_links(c: sch.Class) -> list[sch.Property]:
    """What the element made from a builder takes after its construction, in field order."""
    return [p for p in builder_fields(c) if kind(p) in ("values", "reference", "elements")]


def creation_order(c: sch.Class) -> list[sch.Property]:
    """The own containments whose children the cascade creates, by number."""
    return [p for p in c.properties if kind(p) in ("child", "children")]


def create_into(c: sch.Class) -> list[sch.Property]:
    """The containments a child can be created into directly: those that are settable."""
    return [p for p in c.properties if p.containment and not p.read_only]


def wrapped_classes(s: sch.Schema) -> list[str]:
    """The element classes of settable containments, which have a BuilderWrapper."""
    names = {p.type for c in s.classes for p in create_into(c)}
    return [c.name for c in s.classes if c.name in names]


# --------------------------------------------------------------------------
# Pieces of C++

def _level_back(c: sch.Class) -> str:
    return f"{c.super.name}::Impl::BuilderImpl" if c.super else BUILDER


def _scalar_type(p: sch.Property) -> str:
    return _g().value_type(p.type)


def _default(s: sch.Schema, p: sch.Property) -> str:
    d = _g().scalar_default(s, p)
    return d if d else "std::u16string()"


def _field_decl(s: sch.Schema, p: sch.Property) -> str:
    g = _g()
    k, f = kind(p), g.field(p)
    if k == "scalar":
        init = g.scalar_default(s, p)
        return f"    {_scalar_type(p)} {f}{' = ' + init if init else ''};"
    if k == "values":
        return f"    std::vector<{_scalar_type(p)}> {f};"
    if k == "reference":
        return f"    {p.type} {f};"
    if k == "elements":
        return f"    std::vector<{p.type}> {f};"
    if k == "child":
        return f"    {PTR} {f};"
    return f"    std::vector<{PTR}> {f};"


def _typed_operations(s: sch.Schema, p: sch.Property) -> list[str]:
    g = _g()
    k, X, f, n = kind(p), g.cap(p.name), g.field(p), p.number
    if k == "scalar":
        t = _scalar_type(p)
        return [f"    void doSet{X}({g.in_param(p.type)} value) {{ {f} = value; }}",
                f"    {t} get{X}() const {{ return detail::given(frame(), {n}) ? {f} : "
                f"static_cast<{t}>({_default(s, p)}); }}"]
    if k == "values":
        t = _scalar_type(p)
        return [f"    void doAdd{X}({t} value) {{ detail::append({f}, value); }}",
                f"    void doAdd{X}(std::initializer_list<{t}> values) {{ "
                f"detail::appendAll({f}, values); }}",
                f"    void doClear{X}() {{ {f}.clear(); }}"]
    if k == "reference":
        return [f"    void doSet{X}({p.type} const& value) {{ {f} = value; }}"]
    if k == "elements":
        return [f"    void doAdd{X}({p.type} const& value) {{ {f}.push_back(value); }}",
                f"    void doClear{X}() {{ {f}.clear(); }}"]
    if k == "child":
        return [f"    void doSet{X}({PTR} child) {{ {f} = std::move(child); }}",
                "    // Creates the child in the builder's orchestration; none without a child "
                "builder.",
                f"    {p.type} get{X}() const {{ return detail::createSingle<{p.type}>(frame(), "
                f"{f}); }}"]
    return [f"    void doAdd{X}({PTR} child) {{ detail::appendChild({f}, child); }}",
            f"    void doClear{X}() {{ {f}.clear(); }}"]


def _value_case(p: sch.Property) -> list[str]:
    g = _g()
    k, f = kind(p), g.field(p)
    t = p.type if p.is_reference else _scalar_type(p)
    if k in ("scalar", "reference"):
        body = f"{f} = detail::valueOf<{t}>(value);"
    else:
        body = f"detail::append({f}, detail::valueOf<{t}>(value));"
    return [f"      if (property == m.{g.meta_field(p)}) {{", f"        {body}",
            f"        return {p.number};", "      }"]


def _child_case(p: sch.Property) -> list[str]:
    g = _g()
    f = g.field(p)
    verb = "replaceChild" if kind(p) == "child" else "appendChild"
    return [f"      if (property == m.{g.meta_field(p)}) {{",
            f"        if (!detail::takesChild(child, {p.type}::metaClass())) {{",
            "          return -1;", "        }",
            f"        detail::{verb}({f}, child);",
            f"        return {p.number};", "      }"]


def builder_impl(s: sch.Schema, c: sch.Class) -> list[str]:
    back = _level_back(c)
    valued = [p for p in builder_fields(c) if kind(p) not in ("child", "children")]
    children = [p for p in builder_fields(c) if kind(p) in ("child", "children")]
    frame = ("    Builder& frame() const { return *m_back; }" if not c.super else
             "    Builder& frame() const { return m_back->frame(); }")
    # The fields come first, private by default: the text "private:" would be taken for
    # the element class's own private section.
    out = ["", "  // The values of this class's own properties in a builder: one builder level.",
           "  class BuilderImpl {",
           "    friend class Impl;", f"    {back}* m_back;"]
    out += [_field_decl(s, p) for p in builder_fields(c)]
    out += ["", "   public:",
           "    using Builder = tq::kelv::ModelElement::Builder;",
           f"    explicit BuilderImpl({back}* back) noexcept : m_back(back) {{}}",
           "    BuilderImpl(BuilderImpl const&) = delete;",
           "    BuilderImpl& operator=(BuilderImpl const&) = delete;",
           "    virtual ~BuilderImpl() = default;",
           "    // The framework part of the builder, which holds the set mask.",
           frame]
    if c.super:
        out.append(f"    {back}& parentLevel() const {{ return *m_back; }}")
    out += ["    // The property number of an own property taken, else -1."]
    out += [f"    long doSetOrAdd({META}::Property const& property, {TQK}::Value const& value) {{"]
    if valued:
        out.append("      auto const& m = detail::meta();")
        for p in valued:
            out += _value_case(p)
    else:
        out += ["      (void)property;", "      (void)value;"]
    out += ["      return -1;", "    }",
            f"    long doSetOrAdd({META}::Property const& property, {PTR}& child) {{"]
    if children:
        out.append("      auto const& m = detail::meta();")
        for p in children:
            out += _child_case(p)
    else:
        out += ["      (void)property;", "      (void)child;"]
    out += ["      return -1;", "    }",
            "    // This level, then the parent classes' levels up to the root.",
            "    template <class A>",
            f"    long walkSetOrAdd({META}::Property const& property, A& argument) {{",
            "      long const number = doSetOrAdd(property, argument);"]
    if c.super:
        out += ["      return number >= 0 ? number : m_back->walkSetOrAdd(property, argument);"]
    else:
        out += ["      return number;"]
    out += ["    }"]
    for p in builder_fields(c):
        out += _typed_operations(s, p)
    out += ["  };", ""]
    return out


def builder_base(c: sch.Class) -> list[str]:
    X = c.name
    level = f"{X}::Impl::BuilderImpl"
    if c.super:
        base = f"{c.super.name}::Impl::BuilderBase<B>"
        parent_level = f"{c.super.name}::Impl::BuilderImpl"
        this_level = f"static_cast<{parent_level}*>(this)"
    else:
        base = BUILDER
        this_level = f"static_cast<{BUILDER}*>(this)"
    return [
        "  // The builder of this class's level for the leaf builder B: takes values and child",
        "  // builders through the levels, and makes this class's element.",
        "  template <class B>",
        f"  class BuilderBase : public {base}, protected {level} {{",
        "   public:",
        "    template <class... A>",
        f"    explicit BuilderBase(A const&... arguments) : {base}(arguments...), "
        f"{level}({this_level}) {{}}",
        f"    void setOrAdd({META}::Property const& property, {TQK}::Value const& value) "
        "override {",
        f"      detail::setOrAdd(*this, static_cast<{level}&>(*this), property, value);",
        "    }",
        f"    void setOrAdd({META}::Property const& property, {PTR}& child) override {{",
        f"      detail::setOrAdd(*this, static_cast<{level}&>(*this), property, child);",
        "    }",
        f"    {TQK}::ModelElement doCreate(bool suppressNotify, uuids::uuid const& id) "
        "override {",
        f"      return detail::doCreate<{X}>(*this, static_cast<{level}&>(*this), "
        "suppressNotify, id);",
        "    }",
        "  };", ""]


def impl_members(c: sch.Class) -> list[str]:
    out = ["  // Made from a builder level: every value the level holds, no link yet.",
           "  Impl(BuilderImpl& builder, uuids::uuid const& id);",
           "  // The references and sequences given to the builder, root level first; undone",
           "  // by unlinkFromBuilder when the creation fails later.",
           "  void linkFromBuilder(BuilderImpl& builder);",
           "  void unlinkFromBuilder(BuilderImpl& builder) noexcept;",
           "  // The children of the builder's child builders, own containments first.",
           "  void cascadeCreation(BuilderImpl& builder);"]
    for p in create_into(c):
        out += [f"  // A child made from the builder inside this element ({p.name}).",
                f"  {p.type} createInto{_g().cap(p.name)}({p.type}::BuilderWrapper builder, "
                "uuids::uuid const& id);"]
    return out


def impl_public(s: sch.Schema, c: sch.Class) -> list[str]:
    return builder_impl(s, c) + builder_base(c) + impl_members(c)


def impl_private(s: sch.Schema, c: sch.Class) -> list[str]:
    if not any(kind(p) in ("values", "elements", "children") for p in c.properties):
        return []
    return ["  Impl(BuilderImpl& builder, uuids::uuid const& id, MetaPackageZorvani const& m);"]


def handle_public(s: sch.Schema, c: sch.Class) -> list[str]:
    out = ["  // Collects the values and child builders of a new element of this class."
           , "  class Builder;"]
    if c.name in wrapped_classes(s):
        out += ["  // Designates the builder of a child for createInto.", "  class BuilderWrapper;"]
    return out


def header_includes(s: sch.Schema, c: sch.Class) -> list[str]:
    return ["roadnetwork/model/detail/builders.hpp"]


def header_tail(s: sch.Schema, c: sch.Class) -> list[str]:
    X = c.name
    n = len(c.all_properties)
    out = [f"// The builder of {c.qualified_name} elements: {n + 1} bits in its set mask.",
           f"class {X}::Builder : public {X}::Impl::BuilderBase<{X}::Builder> {{",
           " public:",
           f"  explicit Builder({TQK}::Model const& model) : BuilderBase(model, "
           f"std::size_t{{{n + 1}}}) {{}}",
           "  // Without a model until setModel binds one.",
           f"  Builder() : BuilderBase(std::size_t{{{n + 1}}}) {{}}",
           f"  {META}::Class const& getMetaClass() const override {{ return {X}::metaClass(); }}",
           "  // This class's level of the builder; each level leads to its parent's.",
           f"  {X}::Impl::BuilderImpl& getLevel() {{ return *this; }}",
           "  // The builder factory of the class.",
           f"  static {PTR} factory({TQK}::Model const& model) {{",
           "    return std::make_unique<Builder>(model);", "  }", "};", ""]
    if X in wrapped_classes(s):
        out += [f"// The builder of a child of class {X} or of a subclass; it does not own it.",
                f"class {X}::BuilderWrapper {{",
                " public:",
                "  BuilderWrapper() noexcept = default;",
                "  template <class B>",
                f"  requires std::is_base_of_v<{X}::Impl::BuilderImpl, B> "
                "BuilderWrapper(B& builder) noexcept",
                f"      : builder_(static_cast<{BUILDER}*>(&builder)) {{}}",
                "  // Any builder; one of another class raises \"tqk:messages\"/InvalidValue.",
                f"  explicit BuilderWrapper({BUILDER}& builder)",
                f"      : builder_(detail::wrapped(builder, {X}::metaClass())) {{}}",
                f"  {BUILDER}* get() const noexcept {{ return builder_; }}", "",
                " private:", f"  {BUILDER}* builder_ = nullptr;", "};", ""]
    return out


def source_includes(s: sch.Schema, c: sch.Class) -> list[str]:
    return [f"roadnetwork/model/{_g().snake(p.type)}.hpp" for p in c.properties
            if p.is_reference]


def _model_initializers(c: sch.Class) -> dict[str, str]:
    """The model constructor's initializers of the collection fields, by field name."""
    g = _g()
    lines = g.constructor(c)
    text = "\n".join(lines)
    head = text.rfind("    : ")
    inits = text[head + len("    : "):].rsplit(" {}", 1)[0].split(",\n      ")
    out = {}
    for init in inits[1:]:
        out[init[:init.index("(")]] = init
    return out


def constructor(s: sch.Schema, c: sch.Class) -> list[str]:
    g = _g()
    X = c.name
    base = "Base(*builder.m_back, id)" if c.super else "Base(*builder.m_back, id)"
    collections = _model_initializers(c)
    inits = [base]
    for p in g.field_groups(c):
        f = g.field(p)
        if g.is_scalar(p):
            inits.append(f"{f}(builder.get{g.cap(p.name)}())")
        elif f in collections:
            inits.append(collections[f])
    values = [p for p in builder_fields(c) if kind(p) == "values"]
    body = [f"  if (detail::given(builder.frame(), {p.number})) {{\n"
            f"    detail::fillValues(*{g.field(p)}, builder.{g.field(p)});\n  }}"
            for p in values]
    out = []
    if collections:
        out += [f"{X}::Impl::Impl(BuilderImpl& builder, uuids::uuid const& id)",
                "    : Impl(builder, id, detail::meta()) {}", "",
                f"{X}::Impl::Impl(BuilderImpl& builder, uuids::uuid const& id, "
                "MetaPackageZorvani const& m)"]
    else:
        out.append(f"{X}::Impl::Impl(BuilderImpl& builder, uuids::uuid const& id)")
    out.append("    : " + ",\n      ".join(inits) + (" {" if body else " {}"))
    if body:
        out += body + ["}"]
    return out + [""]


def links(c: sch.Class) -> list[str]:
    g = _g()
    X = c.name
    out = [f"void {X}::Impl::linkFromBuilder(BuilderImpl& builder) {{"]
    if c.super:
        out.append("  Base::linkFromBuilder(*builder.m_back);")
    refs = [p for p in constructor_links(c) if kind(p) != "values"]
    for p in refs:
        if p.read_only and kind(p) == "reference":
            raise SystemExit(f"builders: {p.qualified_name} is read-only and has no setter")
        f = g.field(p)
        call = (f"set{g.cap(p.name)}(builder.{f})" if kind(p) == "reference" else
                f"detail::addElements(builder.frame(), *{f}, builder.{f})")
        out += [f"  if (detail::given(builder.frame(), {p.number})) {{",
                f"    {call};", "  }"]
    if not refs and not c.super:
        out.append("  (void)builder;")
    out += ["}", "", f"void {X}::Impl::unlinkFromBuilder(BuilderImpl& builder) noexcept {{"]
    sequences = [p for p in refs if kind(p) == "elements"]
    if sequences:
        out.append("  auto const& m = detail::meta();")
    elif not c.super:
        out.append("  (void)builder;")
    for p in reversed(refs):
        f = g.field(p)
        if kind(p) == "reference":
            out.append(f"  detail::clearReference({f}, [&]({p.type} const& none) "
                       f"{{ set{g.cap(p.name)}(none); }});")
        else:
            opp = f"m.{g.meta_field(p.opposite)}" if p.opposite else f"{META}::Property()"
            out.append(f"  detail::removeElements(*this, {f}.get(), builder.{f}, {opp});")
    if c.super:
        out.append("  Base::unlinkFromBuilder(*builder.m_back);")
    out += ["}", ""]
    return out


def cascade(c: sch.Class) -> list[str]:
    g = _g()
    X = c.name
    out = [f"void {X}::Impl::cascadeCreation(BuilderImpl& builder) {{"]
    for p in creation_order(c):
        f, P = g.field(p), g.cap(p.name)
        if kind(p) == "child":
            call = (f"detail::fileChild(builder.get{P}(), [&]({p.type} const& child) "
                    f"{{ set{P}(child); }})")
        elif g.is_keyed(p):
            call = f"detail::cascadeMap<{p.type}>(builder.frame(), builder.{f}, *{f})"
        else:
            call = f"detail::cascadeSequence<{p.type}>(builder.frame(), builder.{f}, *{f})"
        out += [f"  if (detail::given(builder.frame(), {p.number})) {{", f"    {call};", "  }"]
    if c.super:
        out.append("  Base::cascadeCreation(*builder.m_back);")
    elif not creation_order(c):
        out.append("  (void)builder;")
    out += ["}", ""]
    return out


def create_into_source(c: sch.Class) -> list[str]:
    g = _g()
    out = []
    for p in create_into(c):
        P, Y = g.cap(p.name), p.type
        link = (f"set{P}(child)" if kind(p) == "child" else f"get{P}Mutable().add(child)")
        out += [f"{Y} {c.name}::Impl::createInto{P}({Y}::BuilderWrapper builder, "
                "uuids::uuid const& id) {",
                f"  return detail::createInto<{Y}>(*this, builder.get(), id, "
                f"[&]({Y} const& child) {{ {link}; }});", "}", ""]
    return out


def source(s: sch.Schema, c: sch.Class) -> list[str]:
    return constructor(s, c) + links(c) + cascade(c) + create_into_source(c)


def expected(s: sch.Schema) -> list[str]:
    """Per class: its builder factory and the size of its set mask."""
    out = ["// A class's builder factory and the size of its builders' set mask.",
           "struct BuilderRow {",
           "  char const* name;",
           "  std::size_t bits;",
           f"  {PTR} (*factory)({TQK}::Model const&);",
           "};", "",
           "inline std::vector<BuilderRow> const& builderRows() {",
           "  static std::vector<BuilderRow> const rows = {"]
    for c in s.classes:
        out.append(f"      {{\"{c.name}\", {len(c.all_properties) + 1}, "
                   f"&{c.name}::Builder::factory}},")
    out += ["  };", "  return rows;", "}", ""]
    return out
