"""Change records and undo snapshots of the model classes.

Every class X gets a nested snapshot class X::Impl::Storage, built on its parent's snapshot
(or the framework's), with one slot per own property in field order, and the four operations
createChanges, createStorage, copyValue and copyStateFromStorage; the snapshot answers
revertUnchanged and getOldValue. Each class handles its own properties and hands every other
number or property to its parent. The behaviour per property kind lives in
roadnetwork/model/detail/undo.hpp; what is emitted here is one call per property.
"""

from __future__ import annotations

TQK = "tq::kelv"
META = "tq::kelv::meta"
IMPL = "tq::kelv::ModelElement::Impl"
TAG = "tq::kelv::ModelElement::Impl::ReflectionPrivateTag"


def slots(c) -> list:
    """The class level's own snapshot slots, in slot order (the field order)."""
    from gen_model import field_groups
    return field_groups(c)


def property_count(c) -> int:
    """N: the highest property number of the class, inherited ones included."""
    return max((p.number for p in c.all_properties), default=0)


def slot_kind(p) -> str:
    """How the snapshot treats a property (the kinds of the snapshot table)."""
    from gen_model import is_primitive_sequence, is_single_reference, is_keyed
    if is_single_reference(p):
        return "single reference"
    if is_primitive_sequence(p):
        return "primitive sequence"
    if p.many:
        return "keyed map" if is_keyed(p) else "element sequence"
    if p.is_enum:
        return "enumeration"
    return {"Boolean": "boolean", "UInteger64": "identifier", "Real": "real",
            "String": "string"}[p.type]


def slot_decl(p) -> str:
    from gen_model import is_scalar, is_single_reference, collection_type, field, value_type
    if is_scalar(p):
        init = "" if p.type == "String" else "{}"
        return f"    {value_type(p.type)} {field(p)}{init};"
    if is_single_reference(p):
        return f"    {p.type} {field(p)};"
    # getOldValue may make an empty collection for a slot that holds none.
    return f"    mutable std::unique_ptr<{collection_type(p)}> {field(p)};"


def _storage_base(c) -> str:
    return f"{c.super.name}::Impl::Storage" if c.super else f"{IMPL}::Storage"


def header_includes(s, c) -> list[str]:
    return ["roadnetwork/model/detail/undo.hpp"]


def impl_public(s, c) -> list[str]:
    out = ["", "  // Undo: the change record, the snapshot and its capture and restore.",
           f"  {IMPL}::Changes* createChanges() const override;",
           f"  {IMPL}::Storage* createStorage() const override;",
           f"  void copyValue({IMPL}::Storage* storage, unsigned long index) const override;",
           f"  void copyStateFromStorage({IMPL}::Storage* storage) override;",
           "",
           "  // The old values of the properties this class declares, in field order.",
           f"  class Storage : public {_storage_base(c)} {{",
           f"    using StorageBase = {_storage_base(c)};"]
    own = slots(c)
    if own:
        # Before the public section: the class's members are private by default (the slots
        # are read and written by Impl only).
        out += ["    friend class Impl;"]
        out += [slot_decl(p) for p in own]
    out += ["",
           "   public:",
           f"    Storage(uuids::uuid const& id, {TQK}::Model const& model, "
           f"{META}::Class const& metaClass, unsigned long bitCount);",
           "    ~Storage() override;",
           f"    void revertUnchanged({IMPL}* element) override;",
           f"    {TQK}::Value getOldValue({META}::Property const& property, "
           f"{TAG} const& tag) const override;"]
    out += ["  };"]
    return out


def source(s, c) -> list[str]:
    from gen_model import field, meta_field
    X = f"{c.name}::Impl"
    n = property_count(c)
    own = slots(c)
    out = [f"{IMPL}::Changes* {X}::createChanges() const {{",
           f"  return detail::createChanges(*this, {n});", "}", "",
           f"{IMPL}::Storage* {X}::createStorage() const {{",
           f"  return detail::createStorage<Storage>(*this, {n + 1});", "}", ""]
    # copyValue: the own numbers, every other one to the parent.
    out.append(f"void {X}::copyValue({IMPL}::Storage* storage, unsigned long index) const {{")
    if own:
        out += ["  auto& s = static_cast<Storage&>(*storage);", "  switch (index) {"]
        for p in sorted(own, key=lambda p: p.number):
            out.append(f"    case {p.number}:")
            out.append(f"      return detail::capture(*this, s.{field(p)}, {field(p)});")
        out += ["    default:", "      break;", "  }"]
    out += ["  Base::copyValue(storage, index);", "}", ""]
    # copyStateFromStorage: the changed own properties in slot order, then the parent.
    out.append(f"void {X}::copyStateFromStorage({IMPL}::Storage* storage) {{")
    if own:
        out += ["  auto& s = static_cast<Storage&>(*storage);",
                f"  {TQK}::Model const model = getModel();",
                "  auto const& changed = s.changedBits();"]
        for p in own:
            out.append(f"  if (changed.test({p.number})) {{")
            out.append(f"    detail::restore(*this, {field(p)}, s.{field(p)});")
            out.append("  }")
    out += ["  Base::copyStateFromStorage(storage);", "}", ""]
    # Out of line: the slots' collections need their element classes complete.
    out += [f"{X}::Storage::Storage(uuids::uuid const& id, {TQK}::Model const& model, "
            f"{META}::Class const& metaClass, unsigned long bitCount)",
            "    : StorageBase(id, model, metaClass, bitCount) {}", "",
            f"{X}::Storage::~Storage() = default;", ""]
    # revertUnchanged
    out.append(f"void {X}::Storage::revertUnchanged({IMPL}* element) {{")
    if own:
        out += [f"  auto& e = static_cast<{X}&>(*element);",
                "  auto& changed = changedBits();"]
        for p in own:
            out.append(f"  if (changed.test({p.number}) && "
                       f"detail::unchanged(e, {field(p)}, e.{field(p)})) {{")
            out.append(f"    changed.reset({p.number});")
            out.append("  }")
    out += ["  StorageBase::revertUnchanged(element);", "}", ""]
    # getOldValue
    out.append(f"{TQK}::Value {X}::Storage::getOldValue({META}::Property const& property, "
               f"{TAG} const& tag) const {{")
    if own:
        out += ["  auto const& m = detail::meta();", "  auto const& changed = changedBits();"]
        for p in own:
            out.append(f"  if (property == m.{meta_field(p)} && changed.test({p.number})) {{")
            out.append(f"    return detail::oldValue(property, {field(p)});")
            out.append("  }")
    out += ["  return StorageBase::getOldValue(property, tag);", "}", ""]
    return out


def outputs(s) -> dict:
    """tests/undo_rows.inc: the undo round trip's rows, included by tests/model/undo_test.cpp
    where UndoOut, UndoWorld and as<H> are in scope."""
    return {"tests/undo_rows.inc": "\n".join(round_trip_rows(s)) + "\n"}


def round_trip_rows(s) -> list[str]:
    """Per class, a reading of every property as stored; per property, how to give it a
    first value and how to change it through its write path."""
    from gen_model import (cap, is_scalar, is_primitive_sequence, is_single_reference,
                           is_keyed, other_value, value_type)
    out = ["// Generated by tools/gen_model.py from schema/roadnetwork.json. Do not edit.", "",
           "struct UndoClassRow {",
           "  char const* name;",
           "  std::function<tq::kelv::meta::Class const&()> metaClass;",
           "  // Writes every property as stored: values, entries in order (proxies included),",
           "  // element identities by uuid.",
           "  std::function<void(tq::kelv::ModelElement const&, UndoOut&)> read;",
           "};", "",
           "struct UndoPropertyRow {",
           "  char const* cls;",
           "  char const* name;",
           "  unsigned long number;",
           "  bool readOnlyScalar;  // no write path: restored from a twin's snapshot",
           "  // Gives the property a first value, making what it needs in the element's model.",
           "  std::function<void(tq::kelv::ModelElement const&, UndoWorld&)> fill;",
           "  // Changes it through its write path; may make new elements.",
           "  std::function<void(tq::kelv::ModelElement const&, UndoWorld&)> change;",
           "};", "",
           "inline std::vector<UndoClassRow> const& undoClassRows() {",
           "  static std::vector<UndoClassRow> const rows = {"]
    for c in s.classes:
        h = f"as<{c.name}>(e)"
        lines = []
        for p in c.all_properties:
            X = cap(p.name)
            if is_scalar(p):
                lines.append(f"o.scalar({h}->get{X}());")
            elif is_primitive_sequence(p):
                lines.append(f"o.values({h}->get{X}());")
            elif is_single_reference(p):
                lines.append(f"o.element({h}->get{X}());")
            else:
                lines.append(f"o.entries({h}->get{X}());")
        body = " ".join(lines)
        out.append(f"      {{\"{c.name}\", []() -> tq::kelv::meta::Class const& {{ return "
                   f"{c.name}::metaClass(); }}, [](tq::kelv::ModelElement const& e, UndoOut& o) "
                   f"{{ (void)e; (void)o; {body} }}}},")
    out += ["  };", "  return rows;", "}", "",
            "inline std::vector<UndoPropertyRow> const& undoPropertyRows() {",
            "  static std::vector<UndoPropertyRow> const rows = {"]
    for c in s.classes:
        h = f"as<{c.name}>(e)"
        for p in c.all_properties:
            X = cap(p.name)
            ro_scalar = is_scalar(p) and p.read_only
            fill = change = "nullptr"
            get_mut = (f"{h}->get{X}Mutable()" if not p.read_only else
                       f"w.writable({h}->get{X}())")
            if ro_scalar:
                pass  # no write path
            elif is_scalar(p):
                ov = other_value(s, p)
                if p.type == "String":
                    third = 'u"third"'
                elif p.type == "Boolean":
                    third = f"!{ov}"
                elif p.is_enum:
                    default = p.type_element.find_literal(p.default)
                    others = [lit for lit in p.type_element.literals
                              if lit.value != default.value and f"{p.type}::{lit.name}" != ov]
                    third = f"{p.type}::{(others[0] if others else default).name}"
                elif p.type == "Real":
                    third = f"({ov} + 1.25)"
                else:
                    third = f"({ov} + 3UL)"
                fill = f"[](tq::kelv::ModelElement const& e, UndoWorld&) {{ {h}->set{X}({ov}); }}"
                change = (f"[](tq::kelv::ModelElement const& e, UndoWorld&) "
                          f"{{ {h}->set{X}({third}); }}")
            elif is_primitive_sequence(p):
                t = value_type(p.type)
                a, b, c3 = ("1.5", "2.5", "4.5") if t == "double" else ("3UL", "4UL", "6UL")
                fill = (f"[](tq::kelv::ModelElement const& e, UndoWorld& w) {{ (void)w; "
                        f"auto& v = {get_mut}; v.push_back({a}); v.push_back({b}); }}")
                change = (f"[](tq::kelv::ModelElement const& e, UndoWorld& w) {{ (void)w; "
                          f"auto& v = {get_mut}; v.erase(v.begin()); v.push_back({c3}); }}")
            elif is_single_reference(p):
                fill = (f"[](tq::kelv::ModelElement const& e, UndoWorld& w) {{ "
                        f"{h}->set{X}(w.make<{p.type}>(e)); }}")
                change = (f"[](tq::kelv::ModelElement const& e, UndoWorld& w) {{ "
                          f"{h}->set{X}(w.make<{p.type}>(e)); }}")
            elif is_keyed(p):
                fill = (f"[](tq::kelv::ModelElement const& e, UndoWorld& w) {{ "
                        f"w.fillMap<{p.type}>(e, {get_mut}); }}")
                change = (f"[](tq::kelv::ModelElement const& e, UndoWorld& w) {{ "
                          f"w.changeMap<{p.type}>(e, {get_mut}); }}")
            else:
                fill = (f"[](tq::kelv::ModelElement const& e, UndoWorld& w) {{ "
                        f"w.fillSequence<{p.type}>(e, {get_mut}); }}")
                change = (f"[](tq::kelv::ModelElement const& e, UndoWorld& w) {{ "
                          f"w.changeSequence<{p.type}>(e, {get_mut}); }}")
            out.append(f"      {{\"{c.name}\", \"{p.name}\", {p.number}, "
                       f"{'true' if ro_scalar else 'false'}, {fill}, {change}}},")
    out += ["  };", "  return rows;", "}", ""]
    out += twin_rows(s)
    return out


def twin_rows(s) -> list[str]:
    """The read-only scalars have no write path: a twin built with another value gives the
    snapshot that is restored into a fresh element. Twins come from the builders."""
    from gen_model import cap, is_scalar, meta_field, other_value, value_type
    out = ["struct UndoTwinRow {",
           "  char const* cls;",
           "  char const* name;",
           "  unsigned long number;",
           "  // An element of the class whose property holds another value than the default.",
           "  std::function<tq::kelv::ModelElement(tq::kelv::Model const&)> twin;",
           "  std::function<bool(tq::kelv::ModelElement const&)> holdsOther;",
           "};", "",
           "inline std::vector<UndoTwinRow> const& undoTwinRows() {",
           "  static std::vector<UndoTwinRow> const rows = {"]
    for c in s.classes:
        h = f"as<{c.name}>(e)"
        for p in c.all_properties:
            if not (is_scalar(p) and p.read_only):
                continue
            X, ov = cap(p.name), other_value(s, p)
            prop = f"MetaPackageZorvani::getInstance().{meta_field(p)}"
            twin = (f"[](tq::kelv::Model const& m) -> tq::kelv::ModelElement {{ "
                    f"{c.name}::Builder b(m); b.setOrAdd({prop}, "
                    f"undoBox<{value_type(p.type)}>({prop}, {ov})); return b.create({{}}); }}")
            holds = f"[](tq::kelv::ModelElement const& e) {{ return {h}->get{X}() == {ov}; }}"
            out.append(f"      {{\"{c.name}\", \"{p.name}\", {p.number}, {twin}, {holds}}},")
    out += ["  };", "  return rows;", "}", ""]
    return out
