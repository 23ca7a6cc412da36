#!/usr/bin/env python3
"""Generator of the package's model classes.

    python3 tools/gen_model.py --schema schema/roadnetwork.json --out DIR [--operations FILE]

writes under DIR, for every class of the schema:

* include/roadnetwork/model/handles.hpp: the element handles of all classes;
* include/roadnetwork/model/<class>.hpp: the class's implementation `X::Impl` (fields,
  defaults, accessors, generated setters, own operations) and the handle's inline members;
* include/roadnetwork/model.hpp: the umbrella header;
* src/<class>.cpp: creation, meta class, construction, destruction, the reference setters and
  the association hooks;
* tests/model_expected.inc: what the tests check every class against.

The behaviour lives in the hand-written templates of src/model (roadnetwork/model/detail/
pattern.hpp); what is emitted here is declarations and one call per property.

FILE lists the hand-written sources of src/operations by file stem (road_network for
RoadNetwork), one a line. The operations of any other class are declared deleted, so that calling one does
not compile until its body exists.
"""

from __future__ import annotations

import argparse
import textwrap
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import schema as sch  # noqa: E402

# The generator's modules (tools/model_gen/<module>.py), one per concern of the pattern, in
# the order their members are emitted. A module defines any of these functions, each taking
# (schema, class) unless said otherwise and returning lines (or, for includes, paths):
#   header_includes, impl_public, impl_private, handle_public, source_includes, source;
#   handles_includes(schema) -> paths that handles.hpp includes;
#   header_tail -> lines after the class's implementation, in its header;
#   expected(schema) -> lines appended to tests/model_expected.inc;
#   outputs(schema) -> {relative path: text} of further files.
MODULE_ORDER = ["builders", "undo", "reflection", "hooks", "terms", "factories", "host"]


def load_modules() -> list:
    import importlib
    return [importlib.import_module(f"model_gen.{name}") for name in MODULE_ORDER]


MODULES = load_modules()


def from_modules(function: str, *args) -> list:
    """What every module's `function` adds, in module order."""
    out = []
    for module in MODULES:
        f = getattr(module, function, None)
        if f is not None:
            out += f(*args)
    return out

NS = "driving::roadnetwork"
TQK = "tq::kelv"
META = "tq::kelv::meta"

PRIMITIVE_CPP = {"UInteger64": "unsigned long", "Real": "double", "Boolean": "bool",
                 "String": "std::u16string", "Model": "tq::kelv::Model"}
PRIMITIVE_ZERO = {"UInteger64": "0", "Real": "0.0", "Boolean": "false"}
# Classes of the lane and marking families beyond their two roots: their destructors follow
# the deleting marker with a full fence.
FENCED_FAMILIES = ("Lane", "Marking")
FAMILY_ROOTS = ("LaneBase", "MarkingBase")


# --------------------------------------------------------------------------
# Names and types

def snake(name: str) -> str:
    """File stem of a class: RoadNetwork -> road_network, LaneHOV -> lane_hov."""
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])", "_", name).lower()


def cap(name: str) -> str:
    """The accessor stem of a property: hasPositionIndicator -> HasPositionIndicator."""
    return name[0].upper() + name[1:]


def lower_first(name: str) -> str:
    return name[0].lower() + name[1:]


def field(p: sch.Property) -> str:
    """The field of a property; prefixed, since property names may be class names."""
    return f"m_{p.name}"


def meta_field(e) -> str:
    """The field of the meta handle table that holds an element."""
    if isinstance(e, sch.Class):
        return f"c_{e.name}"
    return f"p_{e.owner.name}_{e.name}"


def value_type(type_name: str) -> str:
    """The C++ type of one value of a schema type."""
    return PRIMITIVE_CPP.get(type_name, type_name)


def in_param(type_name: str) -> str:
    """How one value of a type is passed in."""
    if type_name in ("UInteger64", "Real", "Boolean"):
        return value_type(type_name)
    return f"{value_type(type_name)} const&"


def scalar_default(s: sch.Schema, p: sch.Property) -> str:
    """The initial value of a single-valued attribute, as a C++ expression (or "")."""
    if p.is_enum:
        return f"{p.type}::{p.type_element.find_literal(p.default).name}"
    if p.type == "String":
        return ""
    text = p.default if p.has_default and p.default is not None else None
    if text is None:
        return PRIMITIVE_ZERO[p.type]
    if p.type == "Real":
        return text if any(ch in text for ch in ".eE") else f"{text}.0"
    if p.type == "UInteger64":
        return f"{text}UL"
    return text  # Boolean: true / false


# --------------------------------------------------------------------------
# Kinds of properties

def is_scalar(p: sch.Property) -> bool:
    return not p.many and not p.is_reference


def is_primitive_sequence(p: sch.Property) -> bool:
    return p.many and not p.is_reference


def is_single_reference(p: sch.Property) -> bool:
    return not p.many and p.is_reference


def is_element_collection(p: sch.Property) -> bool:
    return p.many and p.is_reference


def is_keyed(p: sch.Property) -> bool:
    return p.kind == "keyed"


def hook_kind(p: sch.Property) -> str:
    """The kind of a reference property for the association hooks (A to F)."""
    if not p.is_reference:
        return "F" if p.many else ""
    if not p.many:
        return "A" if p.opposite else ("C" if p.containment else "B")
    return "D" if p.opposite else ("E" if p.containment else "")


def field_groups(c: sch.Class) -> list[sch.Property]:
    """The own fields in order: attributes, then single-valued, then many-valued references."""
    attrs = [p for p in c.properties if not p.is_reference]
    singles = [p for p in c.properties if is_single_reference(p)]
    manys = [p for p in c.properties if is_element_collection(p)]
    return attrs + singles + manys


def collection_type(p: sch.Property) -> str:
    if is_primitive_sequence(p):
        return f"{TQK}::PrimitiveSequence<{value_type(p.type)}>"
    if is_keyed(p):
        return f"{TQK}::ElementMap<unsigned long, {p.type}>"
    return f"{TQK}::ElementSequence<{p.type}>"


def field_decl(s: sch.Schema, p: sch.Property) -> str:
    if is_scalar(p):
        init = scalar_default(s, p)
        return f"  {value_type(p.type)} {field(p)}{' = ' + init if init else ''};"
    if is_single_reference(p):
        # Resolving getters replace a resolved proxy in place, also through const access.
        return f"  mutable {p.type} {field(p)};"
    return f"  std::unique_ptr<{collection_type(p)}> {field(p)};"


def keyed_maps(s: sch.Schema) -> dict[str, sch.Property]:
    """Per keyed child class, the map that files its elements by identifier."""
    out = {}
    for c in s.classes:
        for p in c.properties:
            if is_keyed(p):
                out[p.type] = p
    return out


def is_fenced(c: sch.Class) -> bool:
    return c.name.startswith(FENCED_FAMILIES) and c.name not in FAMILY_ROOTS


# --------------------------------------------------------------------------
# Own operations

def declared_operations(c: sch.Class) -> list[sch.Operation]:
    """The class's own operations in declaration order: public ones in metamodel order, then
    the others; static ones and those without an implementation here are left out."""
    ops = [o for o in c.operations if not o.static and o.declared]
    return [o for o in ops if o.public] + [o for o in ops if not o.public]


def arg_decl(a: sch.Argument) -> str:
    t = value_type(a.type)
    if not a.input:
        return f"{'std::vector<' + t + '>' if a.many else t}* {a.name}"
    if a.many:
        return f"std::vector<{t}> const& {a.name}"
    return f"{in_param(a.type)} {a.name}"


def result_type(o: sch.Operation) -> str:
    if o.result is None:
        return "void"
    t = value_type(o.result.type)
    return f"std::vector<{t}>" if o.result.many else t


def operation_decl(o: sch.Operation, implemented: bool, static: bool = False) -> str:
    args = ", ".join(arg_decl(a) for a in o.args)
    head = "static " if static else "virtual "
    tail = " const" if o.const and not static else ""
    body = "" if implemented else " = delete"
    doc = [f"  // {line}" for line in textwrap.wrap(o.doc, 96)]
    return "\n".join([*doc, f"  {head}{result_type(o)} {o.name}({args}){tail}{body};"])


# --------------------------------------------------------------------------
# handles.hpp

def gen_handles(s: sch.Schema, implemented: set[str]) -> str:
    out = ["// Generated by tools/gen_model.py from schema/roadnetwork.json. Do not edit.",
           "#pragma once", "",
           "#include <boost/uuid/uuid.hpp>",
           "#include <roadnetwork/meta/enumerations.hpp>",
           "#include <tq/kelv/element.hpp>",
           "#include <tq/kelv/meta/handles.hpp>",
           "#include <tq/kelv/model.hpp>",
           *[f"#include <{i}>" for i in sorted(set(from_modules("handles_includes", s)))], "",
           f"namespace {NS} {{", "",
           "// Every handle class, so that the members of one can name any other.",
           *[f"class {c.name};" for c in s.classes], ""]
    # Parents first: a handle converts to the handles of its class's ancestors.
    for c in sorted(s.classes, key=lambda c: (c.depth, c.slot)):
        parent = c.super.name if c.super else f"{TQK}::ModelElement"
        out += [f"// A counted reference to an element of class {c.qualified_name}, or none.",
                f"class {c.name} : public {parent} {{",
                " public:",
                "  class Impl;",
                f"  {c.name}() noexcept = default;",
                "  // Takes one reference of its own on the element.",
                f"  explicit {c.name}(Impl* impl) noexcept;",
                "  Impl* impl() const noexcept;",
                "  Impl* operator->() const noexcept;",
                "  // One more, or one less, reference on the element; nothing for a null handle.",
                "  // removeRef keeps the pointer.",
                "  void addRef() const noexcept;",
                "  void removeRef() const noexcept;",
                f"  static {META}::Class const& metaClass();",
                "  // A new element with the schema's defaults, created in one transaction; a nil",
                "  // uuid gets a fresh one, one that a valid element of the model holds raises",
                "  // \"tqk:messages\"/UniquenessConstraint before anything is created.",
                f"  static {c.name} create({TQK}::Model const& model, uuids::uuid const& id);",
                "  // The class's static uuid: the nil uuid.",
                "  static uuids::uuid const& Uuid();"]
        for o in c.operations:
            if o.static:
                out.append(operation_decl(o, c.name in implemented, static=True))
        out += from_modules("handle_public", s, c)
        out += ["};", ""]
    out += [f"}}  // namespace {NS}", ""]
    return "\n".join(out)


# --------------------------------------------------------------------------
# <class>.hpp

def accessor_lines(s: sch.Schema, c: sch.Class, keyed: dict[str, sch.Property]) -> list[str]:
    out = []
    for p in c.properties:
        X, f = cap(p.name), field(p)
        out.append(f"  // {p.name} ({p.number})")
        if is_scalar(p):
            t = value_type(p.type)
            ret = f"{t} const&" if p.type == "String" else t
            const = " const" if p.name != "ID" or c.name not in keyed else " const"
            out.append(f"  {ret} get{X}(){const} {{ return {f}; }}")
            if not p.read_only:
                if c.name in keyed and p.name == "ID":
                    out.append(f"  void set{X}({in_param(p.type)} value);")
                else:
                    out.append(f"  void set{X}({in_param(p.type)} value) {{ "
                               f"detail::setScalar(*this, {f}, value, {p.number}); }}")
        elif is_primitive_sequence(p):
            t = collection_type(p)
            out.append(f"  {t} const& get{X}() const {{ return *{f}; }}")
            out.append(f"  bool has{X}() const {{ return detail::holdsValues({f}); }}")
            if not p.read_only:
                out.append(f"  {t}& get{X}Mutable() {{ return *{f}; }}")
        elif is_single_reference(p):
            opp = f"&detail::meta().{meta_field(p.opposite)}" if p.opposite else "nullptr"
            out.append(f"  {p.type} get{X}() const {{ "
                       f"return detail::resolvingGet(*this, {f}, {opp}); }}")
            out.append(f"  bool has{X}() const {{ return static_cast<bool>({f}); }}")
            if not p.read_only:
                out.append(f"  void set{X}({p.type} const& value);")
            out.append(f"  void basicSet{X}({p.type} const& value) {{ {f} = value; }}")
        else:
            t = collection_type(p)
            get = "keyedCollection" if is_keyed(p) else "collection"
            out.append(f"  {t} const& get{X}() const {{ return detail::{get}(*this, {f}); }}")
            out.append(f"  bool has{X}() const {{ return detail::holdsValues({f}); }}")
            if not p.read_only:
                out.append(f"  {t}& get{X}Mutable() {{ return detail::{get}(*this, {f}); }}")
    return out


def gen_class_header(s: sch.Schema, c: sch.Class, implemented: set[str],
                     keyed: dict[str, sch.Property]) -> str:
    base = f"{c.super.name}::Impl" if c.super else f"{TQK}::ModelElement::Impl"
    includes = {"roadnetwork/model/handles.hpp", "roadnetwork/model/detail/pattern.hpp"}
    if c.super:
        includes.add(f"roadnetwork/model/{snake(c.super.name)}.hpp")
    for p in c.properties:
        if is_keyed(p):  # the maps need their children's implementations
            includes.add(f"roadnetwork/model/{snake(p.type)}.hpp")
    includes.update(from_modules("header_includes", s, c))
    out = ["// Generated by tools/gen_model.py from schema/roadnetwork.json. Do not edit.",
           "#pragma once", ""]
    out += [f"#include <{i}>" for i in sorted(includes)]
    out += ["#include <memory>", "#include <string>", "#include <vector>", "",
            f"namespace {NS} {{", "",
            f"// An element of class {c.qualified_name}.",
            f"class {c.name}::Impl : public {base} {{",
            f"  using Base = {base};", "",
            " public:",
            f"  Impl({TQK}::Model const& model, uuids::uuid const& id);",
            "  ~Impl() override;",
            f"  {META}::Class const& getMetaClass() const override;",
            f"  {c.name} This() const {{ return {c.name}(const_cast<Impl*>(this)); }}", ""]
    out += accessor_lines(s, c, keyed)
    ops = declared_operations(c)
    if ops:
        out += ["", "  // Own operations."]
        out += [operation_decl(o, c.name in implemented) for o in ops]
    out += from_modules("impl_public", s, c)
    out += ["", " private:"]
    out += from_modules("impl_private", s, c)
    out += [field_decl(s, p) for p in field_groups(c)]
    out += ["};", ""]
    n = c.name
    parent = c.super.name if c.super else f"{TQK}::ModelElement"
    out += [f"inline {n}::{n}(Impl* impl) noexcept : {parent}(impl) {{}}",
            f"inline {n}::Impl* {n}::impl() const noexcept {{ return static_cast<Impl*>(impl_); }}",
            f"inline {n}::Impl* {n}::operator->() const noexcept {{ return impl(); }}",
            f"inline void {n}::addRef() const noexcept {{ detail::addRef(impl_); }}",
            f"inline void {n}::removeRef() const noexcept {{ detail::removeRef(impl_); }}",
            "", *from_modules("header_tail", s, c), f"}}  // namespace {NS}", ""]
    return "\n".join(out)


# --------------------------------------------------------------------------
# <class>.cpp

def constructor(c: sch.Class) -> list[str]:
    inits = ["Base(model, id)"]
    for p in field_groups(c):
        if is_primitive_sequence(p):
            inits.append(f"{field(p)}(detail::primitiveSequence<{value_type(p.type)}>"
                         f"(this, m.{meta_field(p)}))")
        elif is_keyed(p):
            inits.append(f"{field(p)}(detail::elementMap<{p.type}>(this, m.{meta_field(p)}))")
        elif is_element_collection(p):
            opp = f"m.{meta_field(p.opposite)}" if p.opposite else f"{META}::Property()"
            unique = "true" if p.opposite else "false"
            inits.append(f"{field(p)}(detail::elementSequence<{p.type}>"
                         f"(this, m.{meta_field(p)}, {opp}, {unique}))")
    uses_meta = len(inits) > 1
    head = (f"{c.name}::Impl::Impl({TQK}::Model const& model, uuids::uuid const& id"
            + (", MetaPackageZorvani const& m)" if uses_meta else ")"))
    out = []
    if uses_meta:
        # The table is read once per construction, by the delegating constructor.
        out += [f"{c.name}::Impl::Impl({TQK}::Model const& model, uuids::uuid const& id)",
                "    : Impl(model, id, detail::meta()) {}", ""]
        # The delegate is private and declared in the header through the constructor below.
    out.append(head)
    out.append("    : " + ",\n      ".join(inits) + " {}")
    return out


def reference_setter(c: sch.Class, p: sch.Property) -> list[str]:
    X = cap(p.name)
    if p.opposite:
        call = (f"detail::setWithOpposite(*this, {field(p)}, value, {p.number}, "
                f"m.{meta_field(p)}, m.{meta_field(p.opposite)})")
    elif p.containment:
        call = (f"detail::setContainment(*this, {field(p)}, value, {p.number}, "
                f"m.{meta_field(p)})")
    else:
        call = f"detail::setPlain(*this, {field(p)}, value, {p.number}, m.{meta_field(p)})"
    return [f"void {c.name}::Impl::set{X}({p.type} const& value) {{",
            "  auto const& m = detail::meta();", f"  {call};", "}", ""]


def gen_class_source(s: sch.Schema, c: sch.Class, keyed: dict[str, sch.Property]) -> str:
    includes = {f"roadnetwork/model/{snake(c.name)}.hpp"}
    key_map = keyed.get(c.name)
    if key_map is not None:
        includes.add(f"roadnetwork/model/{snake(key_map.owner.name)}.hpp")
    # The collections' members reach their elements' implementations.
    for p in c.properties:
        if p.is_reference:
            includes.add(f"roadnetwork/model/{snake(p.type)}.hpp")
    includes.update(from_modules("source_includes", s, c))
    out = ["// Generated by tools/gen_model.py from schema/roadnetwork.json. Do not edit.",
           *[f"#include <{i}>" for i in sorted(includes)],
           "#include <atomic>", "", f"namespace {NS} {{", "",
           f"{c.name} {c.name}::create({TQK}::Model const& model, uuids::uuid const& id) {{",
           f"  return detail::create<{c.name}>(model, id);", "}", "",
           f"uuids::uuid const& {c.name}::Uuid() {{ return detail::nilUuid; }}", "",
           f"{META}::Class const& {c.name}::metaClass() {{ return detail::meta().{meta_field(c)}; }}",
           ""]
    out += constructor(c)
    out += ["", f"{c.name}::Impl::~Impl() {{",
            "  // Nothing may count this element any more while its fields go.",
            f"  m_refCount.store({TQK}::ElementImpl::REFCOUNT_DELETING, "
            "std::memory_order_seq_cst);"]
    if is_fenced(c):
        out.append("  std::atomic_thread_fence(std::memory_order_seq_cst);")
    out += ["}", "",
            f"{META}::Class const& {c.name}::Impl::getMetaClass() const {{",
            f"  return detail::meta().{meta_field(c)};", "}", ""]
    for p in c.properties:
        if is_single_reference(p) and not p.read_only:
            out += reference_setter(c, p)
    if key_map is not None:
        idp = c.find_property("ID")
        out += [f"void {c.name}::Impl::setID(unsigned long value) {{",
                f"  detail::setKeyedID(*this, {field(idp)}, value, {idp.number}, "
                f"detail::meta().{meta_field(key_map)}, "
                f"&{key_map.owner.name}::Impl::get{cap(key_map.name)});",
                "}", ""]
    out += from_modules("source", s, c)
    out += [f"}}  // namespace {NS}", ""]
    return "\n".join(out)


def patch_private_delegate(header: str, c: sch.Class) -> str:
    """Adds the private constructor that reads the meta handle table once."""
    if not any(p.many for p in c.properties):
        return header
    decl = (f"  Impl({TQK}::Model const& model, uuids::uuid const& id, "
            "MetaPackageZorvani const& m);\n")
    return header.replace(" private:\n", " private:\n" + decl, 1)


# --------------------------------------------------------------------------
# model.hpp and the tests' table

def gen_umbrella(s: sch.Schema) -> str:
    out = ["// Generated by tools/gen_model.py from schema/roadnetwork.json. Do not edit.",
           "// Every model class of the package.", "#pragma once", ""]
    out += [f"#include <roadnetwork/model/{snake(c.name)}.hpp>" for c in s.classes]
    return "\n".join(out) + "\n"


def other_value(s: sch.Schema, p: sch.Property) -> str:
    """A value of the property's type that differs from its default."""
    if p.is_enum:
        default = p.type_element.find_literal(p.default)
        other = next(lit for lit in p.type_element.literals if lit.value != default.value)
        return f"{p.type}::{other.name}"
    if p.type == "String":
        return 'u"other"'
    if p.type == "Boolean":
        return "false" if scalar_default(s, p) == "true" else "true"
    if p.type == "Real":
        return f"({scalar_default(s, p)} + 2.5)"
    return f"({scalar_default(s, p)} + 7UL)"


def default_value(s: sch.Schema, p: sch.Property) -> str:
    d = scalar_default(s, p)
    return d if d else "std::u16string()"


def gen_expected(s: sch.Schema) -> str:
    """Rows for tests/model: per class, its slot and maker; per property what it holds new,
    and for each settable scalar how to set another value."""
    out = ["// Generated by tools/gen_model.py from schema/roadnetwork.json. Do not edit.",
           "// Included by tests/model inside namespace model_expected, with `using namespace",
           "// driving::roadnetwork` and the row types of tests/model/expected.hpp in scope.",
           "", "inline std::vector<ClassRow> const& classRows() {",
           "  static std::vector<ClassRow> const rows = {"]
    for c in s.classes:
        out.append(f"      {{\"{c.name}\", {c.slot}, {len(c.all_properties)}, "
                   f"[](tq::kelv::Model const& m) -> tq::kelv::ModelElement {{ "
                   f"return {c.name}::create(m, {{}}); }}, "
                   f"[]() -> tq::kelv::meta::Class const& {{ return {c.name}::metaClass(); }}}},")
    out += ["  };", "  return rows;", "}", "",
            "inline std::vector<PropertyRow> const& propertyRows() {",
            "  static std::vector<PropertyRow> const rows = {"]
    for c in s.classes:
        h = f"as<{c.name}>(e)"
        for p in c.all_properties:
            X = cap(p.name)
            settable = is_scalar(p) and not p.read_only
            kind = ("Scalar" if is_scalar(p) else "Primitives" if is_primitive_sequence(p)
                    else "Reference" if is_single_reference(p) else "Elements")
            if is_scalar(p):
                fresh = f"{h}->get{X}() == {default_value(s, p)}"
            else:
                fresh = f"!{h}->has{X}()"
            row = [f'"{c.name}"', f'"{p.name}"', str(p.number), f"Kind::{kind}",
                   "true" if p.read_only else "false",
                   f"[](tq::kelv::ModelElement const& e) {{ return {fresh}; }}"]
            if settable:
                ov = other_value(s, p)
                row += [f"[](tq::kelv::ModelElement const& e) {{ {h}->set{X}({ov}); }}",
                        f"[](tq::kelv::ModelElement const& e) {{ return {h}->get{X}() == {ov}; }}",
                        f"[](tq::kelv::ModelElement const& e) {{ {h}->set{X}({h}->get{X}()); }}"]
            elif is_element_collection(p):
                row += [f"[](tq::kelv::ModelElement const& e) {{ (void){h}->get{X}(); }}",
                        "nullptr", "nullptr"]
            elif is_primitive_sequence(p):
                row += [f"[](tq::kelv::ModelElement const& e) {{ (void){h}->get{X}(); }}",
                        "nullptr", "nullptr"]
            else:
                row += ["nullptr", "nullptr", "nullptr"]
            out.append("      {" + ", ".join(row) + "},")
    out += ["  };", "  return rows;", "}", ""]
    # What must not compile: setters of read-only properties, modifiable getters of read-only
    # collections. The tests are templates so that a missing member is only false.
    tests: dict[str, str] = {}
    asserts = []
    for c in s.classes:
        operations = {o.name for o in c.all_operations}
        for p in c.all_properties:
            X = cap(p.name)
            if p.read_only and (is_scalar(p) or is_single_reference(p)) \
                    and f"set{X}" not in operations:
                tests[f"set{X}"] = f"e.set{X}(e.get{X}())"
                asserts.append(f"static_assert(!has_set{X}<{c.name}::Impl>);")
            if p.read_only and p.many:
                tests[f"get{X}Mutable"] = f"e.get{X}Mutable()"
                asserts.append(f"static_assert(!has_get{X}Mutable<{c.name}::Impl>);")
            if p.many:
                asserts.append(f"static_assert(std::is_const_v<std::remove_reference_t<"
                               f"decltype(std::declval<{c.name}::Impl&>().get{X}())>>);")
    for name, expression in sorted(tests.items()):
        out.append(f"template <class I>\nconstexpr bool has_{name} = requires(I& e) {{ {expression}; }};")
    out += asserts
    return "\n".join(out) + "\n"


# --------------------------------------------------------------------------

def write(path: Path, text: str) -> None:
    """Writes only what changed, so that an unchanged output rebuilds nothing."""
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def module_outputs(s: sch.Schema) -> dict:
    files = {}
    for module in MODULES:
        if hasattr(module, "outputs"):
            files.update(module.outputs(s))
    return files


def main(argv: list[str]) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--schema", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--operations", help="file naming the sources of written operations")
    ap.add_argument("--list", action="store_true", help="print the outputs' paths and stop")
    args = ap.parse_args(argv)
    try:
        s = sch.load(args.schema)
    except sch.SchemaError as error:
        print(f"gen_model.py: {error}", file=sys.stderr)
        return 1
    if args.list:
        print(";".join(["include/roadnetwork/model/handles.hpp", "include/roadnetwork/model.hpp",
                        "tests/model_expected.inc"]
                       + [f"include/roadnetwork/model/{snake(c.name)}.hpp" for c in s.classes]
                       + [f"src/{snake(c.name)}.cpp" for c in s.classes]
                       + sorted(module_outputs(s))))
        return 0
    stems: set[str] = set()
    if args.operations:
        stems = {line.strip() for line in Path(args.operations).read_text().splitlines()
                 if line.strip()}
    implemented = {c.name for c in s.classes if snake(c.name) in stems}
    out = Path(args.out)
    keyed = keyed_maps(s)
    write(out / "include/roadnetwork/model/handles.hpp", gen_handles(s, implemented))
    for c in s.classes:
        header = gen_class_header(s, c, implemented, keyed)
        write(out / f"include/roadnetwork/model/{snake(c.name)}.hpp",
              patch_private_delegate(header, c))
        write(out / f"src/{snake(c.name)}.cpp", gen_class_source(s, c, keyed))
    write(out / "include/roadnetwork/model.hpp", gen_umbrella(s))
    write(out / "tests/model_expected.inc",
          gen_expected(s) + "\n".join(from_modules("expected", s)) + "\n")
    for path, text in module_outputs(s).items():
        write(out / path, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
