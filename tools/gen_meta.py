#!/usr/bin/env python3
"""Generator of the package's metamodel build (class MetaPackageZorvani).

    python3 tools/gen_meta.py --schema schema/roadnetwork.json --out DIR [--operations FILE]

writes under DIR:

* include/roadnetwork/meta/meta_package_zorvani.hpp: the class with one handle field per slot
  of the meta handle table, the slot numbers (namespace slots) and the package identity;
* src/meta_package_zorvani_create.cpp: the create passes (instantiate_*), which make every
  meta element with its own attributes and store it into its slot;
* src/meta_package_zorvani_weave.cpp: the weaving passes (weave_*), which link the elements;
* src/meta_package_zorvani_slots.cpp: slot(n);
* include/roadnetwork/meta/enumerations.hpp: the package's enumerations as C++ enumerations
  with the values of their literals, each with its EnumInfo;
* tests/metamodel_expected.inc: rows of ExpectedSlot (tests/meta/expected_slots.hpp), one per
  slot, stating what the built element must hold;
* tests/registrations_expected.inc: rows of ExpectedType and ExpectedInvoker
  (tests/meta/expected_registrations.hpp): every type in the order of its registration, and
  every operation with an invoker, with the invoker's class;
* tests/invoker_recorders.inc: for each class with invokers, a test subclass of its
  implementation whose invoked operations record their calls.

Both passes are straight-line code, one statement per framework call, so that the build reads
nothing from a table at run time. The weave registers every type with its factories and names,
attaches the operations' invokers and registers the enumerations' serializers.

FILE lists the hand-written sources of src/operations by file stem, one a line, as for
tools/gen_model.py: an operation's invoker takes the address of its implementation, so only the
operations of a class listed there get one; the others are left without, as the operations
that have none.
"""

from __future__ import annotations

import argparse
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import schema as sch  # noqa: E402

CLASS = "MetaPackageZorvani"
NS = "driving::roadnetwork"
HEADER = "roadnetwork/meta/meta_package_zorvani.hpp"
ENUM_HEADER = "roadnetwork/meta/enumerations.hpp"
META = "tq::kelv::meta"

HANDLE = {  # element kind -> handle class of its slot
    "package": "Package", "class": "Class", "property": "Property", "operation": "Operation",
    "argument": "Argument", "primitive": "PrimitiveType", "enum": "Enum", "literal": "EnumLiteral",
}
VALUE_FLAGS = {1: "tq::kelv::VALUE_SINGLE", 2: "tq::kelv::VALUE_SEQUENCE",
               6: "tq::kelv::VALUE_KEYED"}
EXPECTED_KIND = {
    "package": "Package", "class": "Class", "property": "Property", "operation": "Operation",
    "argument": "Argument", "primitive": "Primitive", "enum": "Enum", "literal": "Literal",
}


# --------------------------------------------------------------------------
# Names and literals

def field(e) -> str:
    """The handle field (and slot constant) of an element."""
    if isinstance(e, sch.Package):
        return "pkg_root" if e.slot == 0 else f"pkg_{e.name}"
    if isinstance(e, sch.Class):
        return f"c_{e.name}"
    if isinstance(e, sch.Property):
        return f"p_{e.owner.name}_{e.name}"
    if isinstance(e, sch.Operation):
        return f"o_{e.owner.name}_{e.name}"
    if isinstance(e, sch.Argument):
        return f"a_{e.operation.owner.name}_{e.operation.name}_{e.name}"
    if isinstance(e, sch.PrimitiveType):
        return f"t_{e.name}"
    if isinstance(e, sch.Enum):
        return f"e_{e.name}"
    return f"l_{e.enum.name}_{e.name}"


def _ascii(text: str) -> str:
    if not text.isascii() or any(c in text for c in '"\\') or not text.isprintable():
        raise ValueError(f"text {text!r} needs escaping, which the generator does not do")
    return text


def u16(text: str) -> str:
    return f'u"{_ascii(text)}"'


def narrow(text: str) -> str:
    return f'"{_ascii(text)}"'


def uuid_bytes(u) -> str:
    return "uuids::uuid{{" + ", ".join(f"0x{b:02x}" for b in u.bytes) + "}}"


def cbool(value: bool) -> str:
    return "true" if value else "false"


def pass_name(package) -> str:
    return package.qualified_name.replace(".", "_")


def package_uri(package) -> str:
    return f"uris::full({u16(package.uri_path)})"


def type_handle(type_name: str, type_element) -> str:
    """The type argument of setType: a counted Type copy of a package type, or the registry's
    type of a primitive name, looked up for every element."""
    if type_element is None:
        return f"registry->getType({u16(type_name)})"
    return f"{META}::Type({field(type_element)})"


def native_name(s: sch.Schema, t) -> str:
    """The C++ name of a class or enumeration: "driving::roadnetwork::LaneType"."""
    return s.package.qualified_name.replace(".", "::") + "::" + t.name


# --------------------------------------------------------------------------
# Signatures of the implementations' operations, as the invokers name them

CPP_VALUE = {"Real": "double", "UInteger64": "unsigned long", "Boolean": "bool",
             "String": "std::u16string"}
SERIALIZER_KINDS = (("", "EnumPropertySerializerAsName"), ("ID", "EnumPropertySerializerAsValue"),
                    ("PublicID", "EnumPropertySerializerAsPublicId"))


def snake(name: str) -> str:
    """File stem of a class's operations: RoadNetwork -> road_network, LaneHOV -> lane_hov."""
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])", "_", name).lower()


def value_cpp(type_name: str, type_element, qualify: bool) -> str:
    if type_element is None:
        return CPP_VALUE[type_name]
    return f"{NS}::{type_name}" if qualify else type_name


def param_cpp(a: sch.Argument, qualify: bool = False) -> str:
    """Real and UInteger64 by value; strings, handles and vectors by const reference."""
    t = value_cpp(a.type, a.type_element, qualify)
    if a.many:
        return f"std::vector<{t}> const&"
    return t if t in ("double", "unsigned long") else f"{t} const&"


def result_cpp(o: sch.Operation, qualify: bool = False) -> str:
    if o.result is None:
        return "void"
    t = value_cpp(o.result.type, o.result.type_element, qualify)
    return f"std::vector<{t}>" if o.result.many else t


def invoker_type(o: sch.Operation, qualify: bool = False) -> str:
    """Invoker<R, X, Args...>, or ConstInvoker for an operation the implementation declares
    const. Rows of one class with the same signature name the same class."""
    kind = "ConstInvoker" if o.const else "Invoker"
    owner = f"{NS}::{o.owner.name}" if qualify else o.owner.name
    parts = [result_cpp(o, qualify), owner] + [param_cpp(a, qualify) for a in o.args]
    return f"{META}::{kind}<{', '.join(parts)}>"


def gets_invoker(o: sch.Operation, implemented: set[str]) -> bool:
    return o.invoker and o.owner.name in implemented


# --------------------------------------------------------------------------
# Registrations made with the weave. Each returns the statements to emit at its place in
# weave_*; every object handed over is made in the statement that hands it over.

def registration_invoker(op: sch.Operation, implemented: set[str]) -> list[str]:
    """After the operation's result: setInvoker(operation, a new invoker of its signature)."""
    if not gets_invoker(op, implemented):
        return []
    # Made with new rather than make_unique, so that the invoker's parameter type picks the
    # operation among members of the same name (a property getter may share it).
    f = field(op)
    return [f"  setInvoker({f}, std::unique_ptr<{META}::AbstractMethodInvoker>(new "
            f"{invoker_type(op)}({f}, &{op.owner.name}::Impl::{op.name})));"]


def registration_factories(t) -> list[str]:
    """registry->registerType with the type's collection factory and, for a class, its builder
    factory; an enumeration has none."""
    if isinstance(t, sch.Enum):
        return [f"  registry->registerType({META}::Type({field(t)}), "
                f"&tq::kelv::createPrimitiveCollection<{t.name}>, nullptr);"]
    return [f"  registry->registerType({META}::Type({field(t)}), "
            f"&tq::kelv::createReferenceCollection<{t.name}>, &tq::kelv::createBuilder<{t.name}>);"]


def registration_names(s: sch.Schema, t) -> list[str]:
    """registry->registerTypeNames: the native name, the qualified name and an empty third."""
    return [f"  registry->registerTypeNames({META}::Type({field(t)}), "
            f"{narrow(native_name(s, t))}, {narrow(t.qualified_name)}, \"\");"]


def registration_serializers(enum: sch.Enum) -> list[str]:
    """The three property serializers of an enumeration, under the keys "", "ID" and
    "PublicID"."""
    return [f"  serializers->registerPropertySerializer({META}::Type({field(enum)}), "
            f"std::make_unique<{META}::{kind}<{enum.name}>>({field(enum)}), {narrow(key)});"
            for key, kind in SERIALIZER_KINDS]


def registration_class(s: sch.Schema, cls: sch.Class) -> list[str]:
    """After the class's operations: its factories, then its names."""
    return registration_factories(cls) + registration_names(s, cls)


def registration_enum(s: sch.Schema, enum: sch.Enum) -> list[str]:
    """After the literals: the factory, the names, then the serializers."""
    return (registration_factories(enum) + registration_names(s, enum)
            + registration_serializers(enum))


# --------------------------------------------------------------------------
# Header

def gen_header(s: sch.Schema) -> str:
    out = [
        "// Generated by tools/gen_meta.py from schema/roadnetwork.json. Do not edit.",
        "#pragma once",
        "",
        "#include <string_view>",
        "#include <tq/kelv/meta/elements.hpp>",
        "#include <tq/kelv/meta/package.hpp>",
        "",
        "namespace tq::kelv::meta {",
        "class MetaRegistry;",
        "class PropertySerializerRegistry;",
        "}  // namespace tq::kelv::meta",
        "",
        f"namespace {NS} {{",
        "",
        "// Identity of the root package: its fixed uuid, and the URI paths of itself and of the",
        "// one package it imports.",
        "namespace identity {",
        f"inline constexpr uuids::uuid rootUuid = {uuid_bytes(s.root_uuid)};",
        f"inline constexpr std::u16string_view rootUriPath = {u16(s.packages[0].uri_path)};",
        "inline constexpr std::u16string_view importedUriPath = "
        f"{u16(s.packages[0].imported_uri_paths[0])};",
        "}  // namespace identity",
        "",
        "// The meta handle table of the package: one counted handle per meta element, in slot",
        "// order. The first getInstance() builds the metamodel into the registry; afterwards the",
        "// table never changes until the library unloads, and is read without locking.",
        f"class {CLASS} : public {META}::AbstractMetaPackage {{",
        " public:",
        f"  static {CLASS} const& getInstance();",
        "",
        f"  {CLASS}({CLASS} const&) = delete;",
        f"  {CLASS}& operator=({CLASS} const&) = delete;",
        "",
        "  // The handle in slot n (0 to " + str(s.slot_count - 1) + "); std::out_of_range beyond.",
        "  tq::kelv::ModelElement const& slot(unsigned n) const;",
        "",
        "  // For the library's unload, once: takes the root package out of the registry and",
        "  // destroys it, as a later build would, while the code of its invokers and serializers",
        "  // is still mapped; then releases every slot's reference, last first, leaving the slots",
        "  // empty. Nothing if no build succeeded.",
        "  static void releaseForUnload() noexcept;",
        "",
    ]
    for e in s.elements:
        out.append(f"  {META}::{HANDLE[e.KIND]} {field(e)};  // {e.slot}")
    out += [
        "",
        " private:",
        "  // Builds the whole metamodel; a throw releases the slots filled so far, last first.",
        f"  {CLASS}();",
        "  // Never destroyed: the table lives until the library is unloaded or the process ends.",
        f"  ~{CLASS}() = delete;",
        "",
        "  void initialize();",
        "  // Unregisters a valid root package and destroys it with all it owns, in a transaction",
        "  // of the registry's model that stays committed.",
        "  void removeRootPackage(tq::kelv::Model const& model, tq::kelv::ModelElement const& root) const;",
    ]
    for p in s.packages[1:]:
        out.append(f"  void instantiate_{pass_name(p)}({META}::MetaRegistry* registry);")
    for p in s.packages[1:]:
        out.append(f"  void weave_{pass_name(p)}({META}::MetaRegistry* registry,")
        out.append(f"      {META}::PropertySerializerRegistry* serializers);")
    out += [
        "};",
        "",
        "// Slot numbers, named as the fields of the table.",
        "namespace slots {",
        f"inline constexpr unsigned count = {s.slot_count};",
    ]
    for e in s.elements:
        out.append(f"inline constexpr unsigned {field(e)} = {e.slot};")
    out += ["}  // namespace slots", "", f"}}  // namespace {NS}", ""]
    return "\n".join(out)


# --------------------------------------------------------------------------
# Create passes

def pass_prologue() -> list[str]:
    # Each pass holds its own level of the registry's lock, a model reference and a thaw guard.
    return [
        "  auto const lock = registry->lock();",
        "  tq::kelv::Model const model = registry->getModel();",
        "  auto const thawed = registry->getFreezer().thaw();",
    ]


def create_class(c: sch.Class) -> list[str]:
    return [f"  {field(c)} = createClass({u16(c.name)}, {narrow(c.qualified_name)}, false, "
            f"{narrow(str(c.uuid))});"]


def create_property(p: sch.Property) -> list[str]:
    f = field(p)
    out = [f"  {f} = createProperty({u16(p.name)}, {VALUE_FLAGS[p.value_flags]}, "
           f"{cbool(p.containment)}, {narrow(str(p.uuid))});"]
    # Only departures from a new property's initial attributes are set, in this order.
    for flag, setter in ((p.read_only, "setIsReadOnly(true)"), (p.ordered, "setIsOrdered(true)"),
                         (p.unique, "setIsUnique(true)"), (p.transient, "setIsTransient(true)"),
                         (not p.public_access, "setIsPublicAccessor(false)"),
                         (not p.public_access, "setIsPublicMutator(false)")):
        if flag:
            out.append(f"  {f}->{setter};")
    if p.has_default:
        text = "" if p.default is None else u16(p.default)
        out.append(f"  {f}->setDefaultValue(tq::kelv::optional<std::u16string>({text}));")
    out.append(f"  setPropertyIndex({f}, {p.number});")
    return out


def create_operation(o: sch.Operation) -> list[str]:
    f = field(o)
    return [f"  {f} = createOperation({u16(o.name)}, {uuid_bytes(o.uuid)});",
            f"  {f}->setIsAbstract(false);",
            f"  {f}->setIsStatic({cbool(o.static)});",
            f"  {f}->setIsPublic({cbool(o.public)});",
            f"  {f}->setIsEvent(false);"]


def create_argument(a: sch.Argument) -> list[str]:
    f = field(a)
    return [f"  {f} = createArgument({u16(a.name)}, {uuid_bytes(a.uuid)});",
            f"  {f}->setIsInput({cbool(a.input)});"]


def gen_create(s: sch.Schema) -> str:
    out = [
        "// Generated by tools/gen_meta.py from schema/roadnetwork.json. Do not edit.",
        "// The create passes: every meta element with its own attributes, stored into its slot.",
        f"#include <{HEADER}>",
        "#include <roadnetwork/meta/uris.hpp>",
        "#include <roadnetwork/runtime/messages.hpp>",
        "#include <tq/kelv/meta/registry.hpp>",
        "",
        f"namespace {NS} {{",
    ]
    outer, inner = s.packages[1:-1], s.package
    for p in outer:
        out += ["", f"void {CLASS}::instantiate_{pass_name(p)}({META}::MetaRegistry* registry) {{"]
        out += pass_prologue()
        out += [f"  {field(p)} = createPackage({u16(p.name)}, {package_uri(p)});", "}"]
    out += ["", f"void {CLASS}::instantiate_{pass_name(inner)}({META}::MetaRegistry* registry) {{"]
    out += pass_prologue()
    out.append(f"  {field(inner)} = createPackage({u16(inner.name)}, {package_uri(inner)});")
    for c in s.classes:
        out += ["", f"  // {c.name}"]
        out += create_class(c)
        for p in c.properties:
            out += create_property(p)
        for o in c.operations:
            out += create_operation(o)
            for a in o.args:
                out += create_argument(a)
    t = field(s.primitive)
    out += ["",
            f"  {t} = registry->getPrimitiveType({u16(s.primitive.name)});",
            f"  if (!{t}) {{",
            f"    tq::kelv::reportException(tqk::messages::NoSuchType({u16(s.primitive.name)}));",
            "  }"]
    for e in s.enums:
        out += ["", f"  {field(e)} = createEnum({u16(e.name)}, {narrow(str(e.uuid))});"]
        for lit in e.literals:
            out.append(f"  {field(lit)} = createEnumLiteral({u16(lit.name)}, {lit.value}, "
                       f"{narrow(str(lit.uuid))});")
    out += ["}", "", f"}}  // namespace {NS}", ""]
    return "\n".join(out)


# --------------------------------------------------------------------------
# Weaving passes

def owning_type(c: sch.Class) -> str:
    return f"{META}::StructuredType({field(c)})"


def weave_property(p: sch.Property) -> list[str]:
    f = field(p)
    out = [f"  {f}->setOwningType({owning_type(p.owner)});",
           f"  {f}->setType({type_handle(p.type, p.type_element)});"]
    if p.opposite is not None:
        out.append(f"  {f}->setOpposite({field(p.opposite)});")
    if p.key is not None:
        out.append(f"  {f}->setQualifiedBy({field(p.key)});")
    out.append(f"  {f}->setIsQualificationUnique(true);")
    return out


def bound(value: int) -> str:
    return "0xffffffffu" if value == sch.UNBOUNDED else f"{value}u"


def weave_bounds(f: str, bounded, ordered: bool) -> list[str]:
    out = [f"  {f}->setLower({bound(bounded.lower)});", f"  {f}->setUpper({bound(bounded.upper)});"]
    if ordered:
        out.append(f"  {f}->setIsOrdered(true);")
    return out


def weave_operation(o: sch.Operation, implemented: set[str]) -> list[str]:
    f = field(o)
    out = [f"  {f}->setOwningType({owning_type(o.owner)});"]
    for a in o.args:
        fa = field(a)
        out += [f"  {fa}->setType({type_handle(a.type, a.type_element)});",
                f"  {fa}->setOperation({f});"]
        out += weave_bounds(fa, a, a.ordered)
    if o.result is not None:
        out.append(f"  {f}->setType({type_handle(o.result.type, o.result.type_element)});")
        # A many-valued result keeps the framework's initial ordered flag.
        out += weave_bounds(f, o.result, False)
    if o.invoker:
        out += registration_invoker(o, implemented)
    return out


def gen_weave(s: sch.Schema, implemented: set[str]) -> str:
    out = [
        "// Generated by tools/gen_meta.py from schema/roadnetwork.json. Do not edit.",
        "// The weaving passes: owners, supertypes, types, bounds, opposites, keys, literals, and",
        "// the registrations: invokers, factories, names and serializers.",
        f"#include <{HEADER}>",
        "#include <memory>",
        "#include <roadnetwork/collections/reference_collection_factory.hpp>",
        "#include <roadnetwork/meta/builder_factory.hpp>",
        "#include <roadnetwork/meta/enum_serializers.hpp>",
        "#include <roadnetwork/meta/invokers.hpp>",
        "#include <roadnetwork/model.hpp>",
        "#include <roadnetwork/runtime/primitive_collections.hpp>",
        "#include <tq/kelv/meta/registry.hpp>",
        "#include <tq/kelv/meta/serializer.hpp>",
        "",
        f"namespace {NS} {{",
    ]
    pkg = field(s.package)
    reg, ser = f"{META}::MetaRegistry*", f"{META}::PropertySerializerRegistry*"
    # The outer packages' passes only nest their package.
    for p in s.packages[1:-1]:
        out += ["", f"void {CLASS}::weave_{pass_name(p)}({reg}, {ser}) {{",
                f"  {field(p)}->setParentPackage({field(s.packages[p.slot - 1])});", "}"]
    # The innermost package's pass uses the registry for the primitive types by name and the
    # type registrations; the serializer registry receives the enumeration serializers.
    out += ["", f"void {CLASS}::weave_{pass_name(s.package)}({reg} registry,",
            f"    {ser} serializers) {{",
            f"  {pkg}->setParentPackage({field(s.packages[-2])});"]
    for c in s.classes:
        sup = field(c.super) if c.super else "tq::kelv::ModelElement::metaClass()"
        out += ["", f"  // {c.name}",
                f"  {field(c)}->setOwningPackage({pkg});",
                f"  {field(c)}->setSuperclass({sup});"]
        for p in c.properties:
            out += weave_property(p)
        for o in c.operations:
            out += weave_operation(o, implemented)
        out += registration_class(s, c)
    std = f"{META}::StandardTypes::integerMeta"
    for e in s.enums:
        out += ["", f"  // {e.name}",
                f"  {field(e)}->setOwningPackage({pkg});",
                f"  if (!{std}) {{",
                f"    {std} = {META}::internal::getPrimitiveTypeFromMetaRegistry(u\"Integer\");",
                "  }",
                f"  {field(e)}->setUnderlyingType({META}::PrimitiveType({std}));"]
        for lit in e.literals:
            out.append(f"  {field(lit)}->setParentEnum({field(e)});")
        out += registration_enum(s, e)
    out += ["}", "", f"}}  // namespace {NS}", ""]
    return "\n".join(out)


# --------------------------------------------------------------------------
# slot(n)

def gen_slots(s: sch.Schema) -> str:
    out = [
        "// Generated by tools/gen_meta.py from schema/roadnetwork.json. Do not edit.",
        f"#include <{HEADER}>",
        "#include <stdexcept>",
        "",
        f"namespace {NS} {{",
        "",
        f"tq::kelv::ModelElement const& {CLASS}::slot(unsigned n) const {{",
        "  switch (n) {",
    ]
    for e in s.elements:
        out += [f"    case slots::{field(e)}:", f"      return {field(e)};"]
    out += ["  }",
            f'  throw std::out_of_range("{CLASS}::slot: no slot of that number");',
            "}", "", f"}}  // namespace {NS}", ""]
    return "\n".join(out)


# --------------------------------------------------------------------------
# Enumerations

def gen_enumerations(s: sch.Schema) -> str:
    ns = s.package.qualified_name.replace(".", "::")
    out = [
        "// Generated by tools/gen_meta.py from schema/roadnetwork.json. Do not edit.",
        f"// The enumerations of the package {s.package.qualified_name} with the values of their",
        "// literals, and the qualified name under which the metamodel registry holds the meta type",
        "// of each.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "#include <roadnetwork/runtime/enum_info.hpp>",
        "#include <string_view>",
        "",
        f"namespace {ns} {{",
        "",
    ]
    for e in s.enums:
        out.append(f"enum class {e.name} : std::int32_t {{")
        out += [f"  {lit.name} = {lit.value}," for lit in e.literals]
        out += ["};", ""]
    out.append(f"}}  // namespace {ns}")
    for e in s.enums:
        out += ["",
                "template <>",
                f"struct roadnetwork::runtime::EnumInfo<{native_name(s, e)}> {{",
                f"  static constexpr std::u16string_view qualifiedName = {u16(e.qualified_name)};",
                f"  static constexpr std::string_view shortName = {narrow(e.name)};",
                f"  static constexpr unsigned slot = {e.slot};",
                "};",
                f"static_assert(roadnetwork::runtime::ModelEnum<{native_name(s, e)}>);"]
    names = ", ".join(native_name(s, e) for e in sorted(s.enums, key=lambda e: e.name))
    out += ["",
            "// The enumerations in ascending order of their names.",
            f"namespace {ns} {{",
            f"using Enumerations = ::roadnetwork::runtime::EnumList<{names}>;",
            f"}}  // namespace {ns}",
            ""]
    return "\n".join(out)


# --------------------------------------------------------------------------
# Expected table for the tests

def _opt_u16(text) -> str:
    return "nullptr" if text is None else u16(text)


def _slot_of(e) -> str:
    return "kNoSlot" if e is None else str(e.slot)


def _typed(type_name: str, type_element) -> list[tuple[str, str]]:
    return [("typeName", u16(type_name)), ("typeSlot", _slot_of(type_element))]


def expected_row(s: sch.Schema, e) -> str:
    cells = [("slot", str(e.slot)), ("kind", f"SlotKind::{EXPECTED_KIND[e.KIND]}"),
             ("name", u16(e.name)), ("qualifiedName", narrow(e.qualified_name)),
             ("uuid", "nullptr" if e.uuid is None else narrow(str(e.uuid)))]
    if isinstance(e, sch.Package):
        parent = s.packages[e.slot - 1] if e.slot > 0 else None
        cells += [("owner", _slot_of(parent)), ("uriPath", u16(e.uri_path))]
    elif isinstance(e, sch.Class):
        cells += [("owner", str(s.package.slot)),
                  ("superclass", _slot_of(e.super) if e.super else "kFrameworkRoot")]
    elif isinstance(e, sch.Property):
        default = "DefaultSetting::NotSet"
        if e.has_default:
            default = "DefaultSetting::Empty" if e.default is None else "DefaultSetting::Text"
        cells += [("owner", str(e.owner.slot))] + _typed(e.type, e.type_element) + [
            ("ordered", cbool(e.ordered)), ("propertyKind", str(e.value_flags)),
            ("containment", cbool(e.containment)), ("unique", cbool(e.unique)),
            ("readOnly", cbool(e.read_only)), ("transient", cbool(e.transient)),
            ("publicAccessor", cbool(e.public_access)), ("publicMutator", cbool(e.public_access)),
            ("defaultSetting", default), ("defaultText", _opt_u16(e.default)),
            ("index", str(e.number)), ("opposite", _slot_of(e.opposite)),
            ("key", _slot_of(e.key))]
    elif isinstance(e, sch.Operation):
        cells.append(("owner", str(e.owner.slot)))
        if e.result is not None:
            cells += _typed(e.result.type, e.result.type_element) + [
                ("lower", bound(e.result.lower)), ("upper", bound(e.result.upper))]
        cells += [("ordered", "false"), ("isStatic", cbool(e.static)),
                  ("isPublic", cbool(e.public)), ("argumentCount", str(len(e.args)))]
    elif isinstance(e, sch.Argument):
        cells += [("owner", str(e.operation.slot))] + _typed(e.type, e.type_element) + [
            ("lower", bound(e.lower)), ("upper", bound(e.upper)), ("ordered", cbool(e.ordered)),
            ("input", cbool(e.input))]
    elif isinstance(e, sch.Enum):
        cells += [("owner", str(s.package.slot)), ("literalCount", str(len(e.literals)))]
    elif isinstance(e, sch.Literal):
        cells += [("owner", str(e.enum.slot)), ("value", str(e.value))]
    return "{" + ", ".join(f".{k} = {v}" for k, v in cells) + "},"


def gen_expected(s: sch.Schema) -> str:
    out = ["// Generated by tools/gen_meta.py from schema/roadnetwork.json. Do not edit.",
           "// Rows of ExpectedSlot (tests/meta/expected_slots.hpp), one per slot, in slot order."]
    out += [expected_row(s, e) for e in s.elements]
    return "\n".join(out) + "\n"


def gen_registrations_expected(s: sch.Schema, implemented: set[str]) -> str:
    """ExpectedType rows in registration order, then ExpectedInvoker rows in weave order."""
    out = ["// Generated by tools/gen_meta.py from schema/roadnetwork.json. Do not edit.",
           "// Rows of ExpectedType and ExpectedInvoker (tests/meta/expected_registrations.hpp).",
           "#define ROADNETWORK_EXPECTED_TYPES \\"]
    for t in list(s.classes) + list(s.enums):
        enum = isinstance(t, sch.Enum)
        out.append(f"  {{.name = {narrow(t.name)}, .slot = {t.slot}, "
                   f".isEnum = {cbool(enum)}}}, \\")
    out += ["", "#define ROADNETWORK_EXPECTED_INVOKERS \\"]
    for c in s.classes:
        for o in c.operations:
            if not o.invoker:
                continue
            out.append(f"  {{.className = {narrow(c.name)}, .operation = {narrow(o.name)}, "
                       f".slot = {o.slot}, .isConst = {cbool(o.const)}, "
                       f".arity = {len(o.args)}, .attached = {cbool(gets_invoker(o, implemented))}, "
                       f".invokerType = &typeid({invoker_type(o, True)})}}, \\")
    out.append("")
    return "\n".join(out) + "\n"


def recorder_override(o: sch.Operation) -> str:
    params = ", ".join(param_cpp(a, True) for a in o.args)
    tail = " const" if o.const else ""
    r = result_cpp(o, True)
    body = f"record({u16(o.name)});" + ("" if r == "void" else " return {};")
    return f"  {r} {o.name}({params}){tail} override {{ {body} }}"


def gen_recorders(s: sch.Schema, implemented: set[str]) -> str:
    """Test subclasses whose invoked operations call record(name) and return an empty result,
    and makeRecording(name, model), which makes an element of the recorder of a class. The
    including test defines record and makeElement<Impl, Handle>(model)."""
    out = ["// Generated by tools/gen_meta.py from schema/roadnetwork.json. Do not edit.",
           "// Recording subclasses of the implementations whose operations have invokers."]
    made = []
    for c in s.classes:
        ops = [o for o in c.operations if gets_invoker(o, implemented)]
        if not ops:
            continue
        made.append(c.name)
        out += ["", f"struct Recording{c.name} final : {NS}::{c.name}::Impl {{",
                f"  using {NS}::{c.name}::Impl::Impl;"]
        out += [recorder_override(o) for o in ops]
        out.append("};")
    out += ["", "// An element of the recording subclass of the class of that name; empty when the",
            "// class has none.",
            "inline tq::kelv::ModelElement makeRecording(std::string_view className,",
            "                                            tq::kelv::Model const& model) {"]
    for name in made:
        out += [f"  if (className == {narrow(name)}) {{",
                f"    return makeElement<Recording{name}, {NS}::{name}>(model);", "  }"]
    out += ["  return {};", "}", ""]
    return "\n".join(out)


# --------------------------------------------------------------------------

def check_names(s: sch.Schema) -> None:
    names = [field(e) for e in s.elements]
    if len(set(names)) != len(names):
        dup = next(n for n in names if names.count(n) > 1)
        raise sch.SchemaError(f"two slots would be named {dup}")


def implemented_classes(s: sch.Schema, operations) -> set[str]:
    """The classes whose operations have a written source; without a list, none."""
    if operations is None:
        return set()
    stems = {line.strip() for line in operations.read_text().splitlines() if line.strip()}
    return {c.name for c in s.classes if snake(c.name) in stems}


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--schema", required=True, type=Path)
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--operations", type=Path,
                        help="file naming the sources of written operations")
    args = parser.parse_args(argv[1:])
    try:
        s = sch.load(args.schema)
        check_names(s)
    except (sch.SchemaError, OSError) as e:
        print(f"gen_meta.py: {e}", file=sys.stderr)
        return 1
    implemented = implemented_classes(s, args.operations)
    outputs = {
        f"include/{HEADER}": gen_header(s),
        "src/meta_package_zorvani_create.cpp": gen_create(s),
        "src/meta_package_zorvani_weave.cpp": gen_weave(s, implemented),
        "src/meta_package_zorvani_slots.cpp": gen_slots(s),
        f"include/{ENUM_HEADER}": gen_enumerations(s),
        "tests/metamodel_expected.inc": gen_expected(s),
        "tests/registrations_expected.inc": gen_registrations_expected(s, implemented),
        "tests/invoker_recorders.inc": gen_recorders(s, implemented),
    }
    for rel, text in outputs.items():
        path = args.out / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
