"""Reflection of the model classes: hasPropertyValue, getPropertyValue, setPropertyValue and
getPropertyByIndex, overridden by every class for its own properties; whatever a class does
not declare goes to its parent class, and at a root class to the framework's base.

Each own property falls under one treatment (see `treatment`); the behaviour of each lives in
roadnetwork/model/detail/reflection.hpp.
"""

from __future__ import annotations

TQK = "tq::kelv"
META = "tq::kelv::meta"
TAG = "tq::kelv::ModelElement::Impl::ReflectionPrivateTag"

# Treatments of an own property.
SCALAR = "scalar"          # has: always; get: owning box; set: the generated setter
READ_ONLY = "read-only"    # has: always; get: owning box; set: CannotSetReadOnlyProperty
SEQUENCE = "sequence"      # primitive sequence: has: not empty; get: view; set: the parent
ELEMENTS = "elements"      # element sequence or map: has: not empty; get: view; set: the parent
REFERENCE = "reference"    # single reference: has: valid handle; get: owning box; set: setter


def treatment(p) -> str:
    from gen_model import is_scalar, is_primitive_sequence, is_single_reference
    if is_scalar(p):
        return READ_ONLY if p.read_only else SCALAR
    if is_primitive_sequence(p):
        return SEQUENCE
    if is_single_reference(p):
        # No single reference of the schema is read-only; one would be refused by the base.
        return REFERENCE
    return ELEMENTS


def hidden(p) -> bool:
    """Not seen under public access: the class hands it to its parent then."""
    return not p.public_access


def setter(p) -> str | None:
    """The setter that setPropertyValue calls, or None."""
    from gen_model import cap
    if treatment(p) in (SCALAR, REFERENCE) and not p.read_only:
        return f"set{cap(p.name)}"
    return None


def table(c) -> dict:
    """What the class's overrides do with its own properties, as the table test reads it."""
    out = {k: [] for k in ("scalars", "collections", "references", "setters", "read_only",
                           "hidden", "indexes")}
    for p in c.properties:
        t = treatment(p)
        if t in (SCALAR, READ_ONLY):
            out["scalars"].append(p.name)
        elif t in (SEQUENCE, ELEMENTS):
            out["collections"].append(p.name)
        else:
            out["references"].append(p.name)
        if setter(p):
            out["setters"].append(setter(p))
        if t == READ_ONLY:
            out["read_only"].append(p.qualified_name)
        if hidden(p):
            out["hidden"].append(p.name)
        out["indexes"].append((p.number, p.slot))
    return out


# --------------------------------------------------------------------------
# Emitted members

def header_includes(s, c) -> list[str]:
    return ["roadnetwork/model/detail/reflection.hpp"]


def impl_public(s, c) -> list[str]:
    return ["", "  // Reflection of the own properties; the others go to the parent class.",
            f"  bool hasPropertyValue({META}::Property const& property, "
            f"{TAG} const& tag) const override;",
            f"  {TQK}::Value getPropertyValue({META}::Property const& property, "
            f"{TAG} const& tag) const override;",
            f"  void setPropertyValue({META}::Property const& property, "
            f"{TQK}::Value const& value, {TAG} const& tag) override;",
            f"  {META}::Property getPropertyByIndex(unsigned long index) const override;"]


def _test(p) -> str:
    from gen_model import meta_field
    test = f"property == m.{meta_field(p)}"
    if hidden(p):
        test += " && detail::showsHidden(tag)"
    return test


def _has(p) -> str:
    from gen_model import field
    t = treatment(p)
    if t in (SCALAR, READ_ONLY):
        return "true"
    if t == REFERENCE:
        return f"static_cast<bool>({field(p)})"
    return f"detail::holdsValues({field(p)})"


def _get(p) -> str:
    from gen_model import cap, field
    t = treatment(p)
    if t in (SCALAR, READ_ONLY):
        return f"detail::boxScalar(property, {field(p)})"
    if t == REFERENCE:
        return (f"detail::boxReference(*this, property, tag, {field(p)}, "
                f"&Impl::get{cap(p.name)})")
    if t == SEQUENCE:
        return f"detail::collectionView(property, *{field(p)})"
    return f"detail::elementsView(property, tag, *{field(p)})"


def _set(p) -> str | None:
    from gen_model import field, value_type
    t = treatment(p)
    if t == READ_ONLY:
        return "detail::refuseReadOnly(property)"
    if t == SCALAR:
        return f"{setter(p)}(detail::unboxScalar<{value_type(p.type)}>(value))"
    if t == REFERENCE:
        return (f"detail::setReference(*this, property, value, tag, {field(p)}, {p.number}, "
                f"&Impl::{setter(p)})")
    return None


def _dispatch(c, head: str, body, tail: str) -> list[str]:
    """One override: a test and one call per own property that `body` handles, then `tail`."""
    lines = []
    for p in c.properties:
        call = body(p)
        if call is not None:
            lines += [f"  if ({_test(p)}) {{", f"    return {call};", "  }"]
    if lines:
        lines.insert(0, "  auto const& m = detail::meta();")
    return [head, *lines, tail, "}", ""]


def source(s, c) -> list[str]:
    from gen_model import meta_field
    n = c.name
    prop = f"{META}::Property const& property"
    tag = f"{TAG} const& tag"
    out = []
    out += _dispatch(c, f"bool {n}::Impl::hasPropertyValue({prop}, {tag}) const {{", _has,
                     "  return Base::hasPropertyValue(property, tag);")
    out += _dispatch(c, f"{TQK}::Value {n}::Impl::getPropertyValue({prop}, {tag}) const {{", _get,
                     "  return Base::getPropertyValue(property, tag);")
    out += _dispatch(c, f"void {n}::Impl::setPropertyValue({prop}, {TQK}::Value const& value, "
                     f"{tag}) {{", _set, "  Base::setPropertyValue(property, value, tag);")
    out.append(f"{META}::Property {n}::Impl::getPropertyByIndex(unsigned long index) const {{")
    if c.properties:
        out += ["  auto const& m = detail::meta();", "  switch (index) {"]
        for p in c.properties:
            out.append(f"    case {p.number}: return m.{meta_field(p)};")
        out += ["    default: break;", "  }"]
    out += ["  return Base::getPropertyByIndex(index);", "}", ""]
    return out


# --------------------------------------------------------------------------
# The tests' table (appended to tests/model_expected.inc)

def _row(s, c, p) -> str:
    from gen_model import cap, other_value, value_type
    X, C = cap(p.name), c.name
    e = f"as<{C}>(e)"
    t = treatment(p)
    create = (f"[](tq::kelv::Model const& m) -> tq::kelv::ModelElement {{ "
              f"return {C}::create(m, {{}}); }}")
    boxes = other = holds = "nullptr"
    if t in (SCALAR, READ_ONLY):
        T = value_type(p.type)
        ov = other_value(s, p)
        boxes = (f"[](tq::kelv::ModelElement const& e, tq::kelv::Value const& v) {{ "
                 f"return v.getValue<{T}>() == {e}->get{X}(); }}")
        if p.is_enum:
            make = (f"tq::kelv::Value::createPrimitiveValue<unsigned long>(p, "
                    f"static_cast<unsigned long>({ov}))")
        else:
            make = f"tq::kelv::Value::createPrimitiveValue<{T}>(p, static_cast<{T}>({ov}))"
        other = (f"[](tq::kelv::meta::Property const& p, tq::kelv::Model const&) {{ "
                 f"return {make}; }}")
        holds = f"[](tq::kelv::ModelElement const& e) {{ return {e}->get{X}() == {ov}; }}"
    elif t == REFERENCE:
        boxes = (f"[](tq::kelv::ModelElement const& e, tq::kelv::Value const& v) {{ "
                 f"return v.getValue<{p.type}>() == {e}->get{X}(); }}")
        other = (f"[](tq::kelv::meta::Property const& p, tq::kelv::Model const& m) {{ "
                 f"return tq::kelv::Value::createElementValue<{p.type}>(p, "
                 f"{p.type}::create(m, {{}})); }}")
    else:
        boxes = (f"[](tq::kelv::ModelElement const& e, tq::kelv::Value const& v) {{ "
                 f"return v.data == static_cast<void const*>(static_cast<"
                 f"tq::kelv::AbstractOwnedCollection const*>(&{e}->get{X}())); }}")
    return (f"      {{\"{C}\", \"{p.name}\", {p.slot}, {p.number}, \"{t}\", "
            f"{'true' if hidden(p) else 'false'}, {'true' if p.read_only else 'false'}, "
            f"\"{p.qualified_name}\", {create}, {boxes}, "
            f"{other}, {holds}}},")


def expected(s) -> list[str]:
    """Per class, every property, inherited ones included: how reflection treats it, and how a
    test reads and writes it."""
    out = ["", "// Reflection: one row per property of every class, inherited ones included.",
           "struct ReflectionRow {",
           "  char const* cls;",
           "  char const* name;",
           "  unsigned slot;  // of the property's meta handle",
           "  unsigned long number;",
           "  std::string treatment;  // scalar, read-only, sequence, elements, reference",
           "  bool hidden;            // not seen under public access",
           "  bool readOnly;",
           "  char const* qualifiedName;  // under the declaring class",
           "  std::function<tq::kelv::ModelElement(tq::kelv::Model const&)> create;",
           "  // The value read holds the element's: a scalar or element equal to the getter's,",
           "  // a collection by its address.",
           "  std::function<bool(tq::kelv::ModelElement const&, tq::kelv::Value const&)> holds;",
           "  // A scalar: a value other than the default; a reference: a new element.",
           "  std::function<tq::kelv::Value(tq::kelv::meta::Property const&, "
           "tq::kelv::Model const&)> other;",
           "  Check holdsOther;  // a scalar holds that other value",
           "};", "",
           "inline std::vector<ReflectionRow> const& reflectionRows() {",
           "  static std::vector<ReflectionRow> const rows = {"]
    for c in s.classes:
        for p in c.all_properties:
            out.append(_row(s, c, p))
    out += ["  };", "  return rows;", "}", ""]
    return out
