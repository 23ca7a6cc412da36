#!/usr/bin/env python3
"""Loader of the package schema (schema/roadnetwork.json).

The JSON file holds only the facts of the package: classes, their own
properties and operations, enumerations.  Everything that follows from a rule
is derived here, once, for every generator:

* slots of the meta handle table: 0 the root package, then one slot per nested
  package ("driving", "roadnetwork"); then the classes in ascending name order
  (code unit by code unit), each followed by its own properties in number
  order, then by its operations, each operation followed by its arguments;
  then the primitive type "UInteger64"; then the enumerations in ascending name
  order, each followed by its literals in ascending value order;
* property numbers, which run from 1 over the whole superclass chain;
* UUIDs of properties, operations, arguments and literals: version 3 (MD5),
  namespace the root package UUID, name the element's qualified name in UTF-8
  (e.g. "driving.roadnetwork.Road.setGeometry.rcx").

Run as a script to validate a schema file and print a summary:
    python3 tools/schema.py schema/roadnetwork.json [--slots]
"""

from __future__ import annotations

import json
import re
import sys
import uuid as uuidlib
from dataclasses import dataclass, field
from typing import Iterator, NamedTuple, Optional, Union

# Primitive types of the registry that properties may use.
PROPERTY_PRIMITIVES = ("Real", "String", "Boolean", "UInteger64")
# "Model" is the framework's model handle; it only ever types an argument.
ARGUMENT_ONLY_PRIMITIVES = ("Model",)
PRIMITIVES = PROPERTY_PRIMITIVES + ARGUMENT_ONLY_PRIMITIVES

# The primitive type that the build looks up and keeps in a slot of its own.
SLOT_PRIMITIVE = "UInteger64"

# Property kind -> value flags passed when the property is created.
KIND_FLAGS = {"single": 1, "many": 2, "keyed": 6}

# Bounds of arguments and results; "unbounded" is all 32 bits set.
UNBOUNDED = 0xFFFFFFFF

# ASCII identifiers only: then Python's string order is the code-unit order
# that fixes the slot numbers.
_IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
_REAL = re.compile(r"-?[0-9]+(\.[0-9]+)?\Z")
_UINT = re.compile(r"[0-9]+\Z")


class SchemaError(Exception):
    """The schema file is malformed or breaks one of the schema's rules."""


def is_primitive(type_name: str) -> bool:
    """True for a type of the registry, False for a class or enumeration of the package."""
    return type_name in PRIMITIVES


# --------------------------------------------------------------------------
# Object model

@dataclass(eq=False)
class Package:
    KIND = "package"
    name: str                       # "" for the root package
    qualified_name: str             # "" for the root package
    uri_path: str
    uuid: Optional[uuidlib.UUID]    # only the root package has one
    slot: int
    imported_uri_paths: list[str] = field(default_factory=list)


@dataclass(eq=False)
class PrimitiveType:
    KIND = "primitive"
    name: str
    slot: int
    uuid: None = None               # looked up in the registry, not created

    @property
    def qualified_name(self) -> str:
        return self.name


@dataclass(eq=False)
class Literal:
    KIND = "literal"
    name: str
    qualified_name: str
    value: int
    slot: int
    uuid: uuidlib.UUID
    enum: "Enum" = field(repr=False)


@dataclass(eq=False)
class Enum:
    KIND = "enum"
    name: str
    qualified_name: str
    uuid: uuidlib.UUID
    slot: int
    last_slot: int
    literals: list[Literal] = field(default_factory=list)   # ascending value order

    def find_literal(self, name: str) -> Literal:
        return next(lit for lit in self.literals if lit.name == name)


TypeElement = Union["Class", Enum, None]


@dataclass(eq=False)
class Property:
    KIND = "property"
    name: str
    qualified_name: str
    number: int                     # 1-based over the superclass chain
    slot: int
    uuid: uuidlib.UUID
    type: str                       # primitive name or package class/enum name
    kind: str                       # "single" | "many" | "keyed"
    containment: bool
    ordered: bool
    unique: bool
    read_only: bool
    transient: bool
    public_access: bool             # accessor and mutator alike
    has_default: bool               # a default setting is made (text or none)
    default: Optional[str]          # the text; None with has_default = explicit empty default
    owner: "Class" = field(repr=False)
    type_element: TypeElement = field(repr=False)
    opposite: Optional["Property"] = field(default=None, repr=False)
    key: Optional["Property"] = field(default=None, repr=False)

    @property
    def many(self) -> bool:
        return self.kind != "single"

    @property
    def value_flags(self) -> int:
        return KIND_FLAGS[self.kind]

    @property
    def is_reference(self) -> bool:
        return isinstance(self.type_element, Class)

    @property
    def is_enum(self) -> bool:
        return isinstance(self.type_element, Enum)

    @property
    def is_primitive(self) -> bool:
        return self.type_element is None


class Bounded:
    """Bounds of an argument or an operation result: 1..1 single, 0..unbounded many."""

    @property
    def lower(self) -> int:
        return 0 if self.many else 1

    @property
    def upper(self) -> int:
        return UNBOUNDED if self.many else 1


@dataclass(eq=False)
class Result(Bounded):
    type: str
    many: bool
    type_element: TypeElement = field(repr=False)


@dataclass(eq=False)
class Argument(Bounded):
    KIND = "argument"
    name: str
    qualified_name: str
    index: int                      # 0-based position in the operation
    slot: int
    uuid: uuidlib.UUID
    type: str
    many: bool
    input: bool                     # False for an output argument
    operation: "Operation" = field(repr=False)
    type_element: TypeElement = field(repr=False)

    @property
    def ordered(self) -> bool:
        """Many-valued arguments are ordered sequences."""
        return self.many


@dataclass(eq=False)
class Operation:
    KIND = "operation"
    name: str
    qualified_name: str
    slot: int
    uuid: uuidlib.UUID
    static: bool
    public: bool
    const: bool                     # the implementation does not change the element
    invoker: bool                   # a reflective invoker is generated
    result: Optional[Result]
    declared: bool = True           # the class's implementation declares it
    args: list[Argument] = field(default_factory=list)
    owner: "Class" = field(default=None, repr=False)
    fallback: Optional[str] = None  # creation by type: the class made for an unclaimed code
    doc: str = ""                   # the comment of its declaration in the native API


@dataclass(eq=False)
class Class:
    KIND = "class"
    name: str
    qualified_name: str
    uuid: uuidlib.UUID
    slot: int
    last_slot: int = 0
    super: Optional["Class"] = field(default=None, repr=False)
    depth: int = 0                  # 0 for a root class
    properties: list[Property] = field(default_factory=list)        # own, number order
    operations: list[Operation] = field(default_factory=list)       # own, slot order
    all_properties: list[Property] = field(default_factory=list, repr=False)   # inherited first
    all_operations: list[Operation] = field(default_factory=list, repr=False)  # inherited first
    subclasses: list["Class"] = field(default_factory=list, repr=False)        # direct, slot order

    @property
    def super_name(self) -> Optional[str]:
        return self.super.name if self.super else None

    @property
    def inherited_property_count(self) -> int:
        return len(self.all_properties) - len(self.properties)

    def ancestors(self) -> list["Class"]:
        """Superclasses, nearest first."""
        out, c = [], self.super
        while c is not None:
            out.append(c)
            c = c.super
        return out

    def find_property(self, name: str) -> Property:
        """An own or inherited property by name (StopIteration if none)."""
        return next(p for p in self.all_properties if p.name == name)

    def find_operation(self, name: str) -> Operation:
        """An own or inherited operation by name (StopIteration if none)."""
        return next(o for o in self.all_operations if o.name == name)


Element = Union[Package, Class, Property, Operation, Argument, PrimitiveType, Enum, Literal]


class Slot(NamedTuple):
    slot: int
    kind: str               # Element.KIND
    qualified_name: str
    uuid: Optional[uuidlib.UUID]


@dataclass(eq=False)
class Schema:
    qualified_name: str                 # "driving.roadnetwork"
    root_uuid: uuidlib.UUID
    packages: list[Package]             # root first, then each nesting level
    classes: list[Class]                # slot order
    primitive: PrimitiveType
    enums: list[Enum]                   # slot order
    elements: list[Element] = field(default_factory=list, repr=False)   # indexed by slot
    classes_by_name: dict[str, Class] = field(default_factory=dict, repr=False)
    enums_by_name: dict[str, Enum] = field(default_factory=dict, repr=False)

    @property
    def package(self) -> Package:
        """The package that owns the classes and enumerations."""
        return self.packages[-1]

    @property
    def slot_count(self) -> int:
        return len(self.elements)

    @property
    def properties(self) -> list[Property]:
        return [p for c in self.classes for p in c.properties]

    @property
    def operations(self) -> list[Operation]:
        return [o for c in self.classes for o in c.operations]

    @property
    def arguments(self) -> list[Argument]:
        return [a for o in self.operations for a in o.args]

    @property
    def literals(self) -> list[Literal]:
        return [lit for e in self.enums for lit in e.literals]

    def slots(self) -> Iterator[Slot]:
        for e in self.elements:
            yield Slot(e.slot, e.KIND, e.qualified_name, e.uuid)

    def type_element(self, type_name: str) -> TypeElement:
        return self.classes_by_name.get(type_name) or self.enums_by_name.get(type_name)

    def find_property(self, dotted: str) -> Property:
        """A property by "Class.Property" (own or inherited)."""
        cls, _, name = dotted.partition(".")
        return self.classes_by_name[cls].find_property(name)

    def find_operation(self, dotted: str) -> Operation:
        """An operation by "Class.operation" (own or inherited)."""
        cls, _, name = dotted.partition(".")
        return self.classes_by_name[cls].find_operation(name)


# --------------------------------------------------------------------------
# Reading and validating

_PACKAGE_KEYS = ({"qualifiedName", "rootUuid", "rootUriPath", "importedUriPath"}, set())
_CLASS_KEYS = ({"name", "super", "uuid", "properties", "operations"}, set())
_PROPERTY_KEYS = ({"name", "type", "kind", "containment", "ordered", "unique", "readOnly",
                   "transient", "publicAccess"}, {"default", "opposite", "key"})
_OPERATION_KEYS = ({"name", "static", "public", "const", "result", "args", "invoker"},
                   {"declared", "fallback", "doc"})
_RESULT_KEYS = ({"type", "many"}, set())
_ARGUMENT_KEYS = ({"name", "type", "many", "input"}, set())
_ENUM_KEYS = ({"name", "uuid", "literals"}, set())


def _fail(where: str, message: str) -> None:
    raise SchemaError(f"{where}: {message}")


def _check_keys(obj, keys, where: str) -> None:
    required, optional = keys
    if not isinstance(obj, dict):
        _fail(where, "expected an object")
    missing = required - obj.keys()
    if missing:
        _fail(where, f"missing {', '.join(sorted(missing))}")
    unknown = obj.keys() - required - optional
    if unknown:
        _fail(where, f"unknown {', '.join(sorted(unknown))}")


def _check_bools(obj, names, where: str) -> None:
    for n in names:
        if not isinstance(obj[n], bool):
            _fail(where, f"{n} must be true or false")


def _check_name(name, where: str) -> str:
    if not isinstance(name, str) or not _IDENT.match(name):
        _fail(where, f"invalid name {name!r}")
    return name


def _check_uuid(text, where: str) -> uuidlib.UUID:
    try:
        u = uuidlib.UUID(text)
    except (TypeError, ValueError, AttributeError):
        _fail(where, f"invalid UUID {text!r}")
    if str(u) != text:
        _fail(where, f"UUID {text!r} is not in canonical lower-case 8-4-4-4-12 form")
    return u


def _check_list(obj, name: str, where: str) -> list:
    if not isinstance(obj.get(name), list):
        _fail(where, f"{name} must be a list")
    return obj[name]


def _check_default(prop: dict, type_element, where: str) -> None:
    text = prop["default"]
    if text is None:
        return
    if not isinstance(text, str):
        _fail(where, "default must be a text or null")
    t = prop["type"]
    ok = True
    if isinstance(type_element, Enum):
        ok = any(lit.name == text for lit in type_element.literals)
    elif t == "Real":
        ok = bool(_REAL.match(text))
    elif t == "UInteger64":
        ok = bool(_UINT.match(text)) and int(text) < 2 ** 64
    elif t == "Boolean":
        ok = text in ("true", "false")
    if not ok:
        _fail(where, f"default {text!r} is not a value of {t}")


def _no_duplicates(names, where: str, what: str) -> None:
    seen = set()
    for n in names:
        if n in seen:
            _fail(where, f"duplicate {what} {n!r}")
        seen.add(n)


def _object_no_duplicate_keys(pairs):
    obj = {}
    for k, v in pairs:
        if k in obj:
            raise SchemaError(f"duplicate key {k!r} in an object")
        obj[k] = v
    return obj


def load(path) -> Schema:
    """Read, validate and derive the schema from a JSON file."""
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f, object_pairs_hook=_object_no_duplicate_keys)
    except json.JSONDecodeError as e:
        raise SchemaError(f"{path}: not valid JSON: {e}") from None
    except SchemaError as e:
        raise SchemaError(f"{path}: {e}") from None
    return parse(data)


def parse(data) -> Schema:
    """Validate and derive the schema from the decoded JSON document."""
    _check_keys(data, ({"package", "classes", "enums"}, set()), "schema")
    pkg = data["package"]
    _check_keys(pkg, _PACKAGE_KEYS, "package")
    qname = pkg["qualifiedName"]
    if not isinstance(qname, str) or not all(_IDENT.match(s) for s in qname.split(".")):
        _fail("package", f"invalid qualifiedName {qname!r}")
    root_uuid = _check_uuid(pkg["rootUuid"], "package.rootUuid")
    for k in ("rootUriPath", "importedUriPath"):
        if not isinstance(pkg[k], str) or not pkg[k].startswith("/"):
            _fail("package", f"{k} must be a path starting with '/'")

    def derived_uuid(qualified: str) -> uuidlib.UUID:
        return uuidlib.uuid3(root_uuid, qualified)

    # Enumerations first: enum defaults are checked against their literals.
    raw_enums = _check_list(data, "enums", "schema")
    enums: list[Enum] = []
    for i, re_ in enumerate(raw_enums):
        where = f"enums[{i}]"
        _check_keys(re_, _ENUM_KEYS, where)
        name = _check_name(re_["name"], where)
        where = f"enum {name}"
        e = Enum(name, f"{qname}.{name}", _check_uuid(re_["uuid"], where), 0, 0)
        lits = _check_list(re_, "literals", where)
        if not lits:
            _fail(where, "no literals")
        for lit in lits:
            if (not isinstance(lit, list) or len(lit) != 2 or type(lit[1]) is not int):
                _fail(where, f"literal {lit!r} must be [name, integer value]")
            _check_name(lit[0], where)
            # Values start at 1 (0 is no literal) and are passed as 32-bit integers.
            if not 1 <= lit[1] < 2 ** 31:
                _fail(where, f"literal {lit[0]} has value {lit[1]} outside 1..2^31-1")
        _no_duplicates((lit[0] for lit in lits), where, "literal name")
        _no_duplicates((lit[1] for lit in lits), where, "literal value")
        for lname, value in sorted(lits, key=lambda lit: lit[1]):
            lq = f"{e.qualified_name}.{lname}"
            e.literals.append(Literal(lname, lq, value, 0, derived_uuid(lq), e))
        enums.append(e)
    _no_duplicates((e.name for e in enums), "enums", "enumeration")

    raw_classes = _check_list(data, "classes", "schema")
    classes: list[Class] = []
    for i, rc in enumerate(raw_classes):
        _check_keys(rc, _CLASS_KEYS, f"classes[{i}]")
        name = _check_name(rc["name"], f"classes[{i}]")
        classes.append(Class(name, f"{qname}.{name}", _check_uuid(rc["uuid"], f"class {name}"), 0))
    _no_duplicates((c.name for c in classes), "classes", "class")
    classes_by_name = {c.name: c for c in classes}
    enums_by_name = {e.name: e for e in enums}
    for n in classes_by_name.keys() & enums_by_name.keys():
        _fail("schema", f"{n!r} names both a class and an enumeration")
    for n in classes_by_name.keys() | enums_by_name.keys():
        if n in PRIMITIVES:
            _fail("schema", f"{n!r} is the name of a primitive type")

    raw_by_name = {rc["name"]: rc for rc in raw_classes}
    for c in classes:
        sup = raw_by_name[c.name]["super"]
        if sup is not None:
            if sup not in classes_by_name:
                _fail(f"class {c.name}", f"unknown supertype {sup!r}")
            c.super = classes_by_name[sup]
    for c in classes:
        seen, s = {c.name}, c.super
        while s is not None:
            if s.name in seen:
                _fail(f"class {c.name}", "supertype chain is cyclic")
            seen.add(s.name)
            s = s.super
        c.depth = len(seen) - 1

    def resolve(type_name, where: str, allowed_primitives) -> TypeElement:
        if not isinstance(type_name, str):
            _fail(where, f"type must be a name, not {type_name!r}")
        if type_name in allowed_primitives:
            return None
        element = classes_by_name.get(type_name) or enums_by_name.get(type_name)
        if element is None:
            _fail(where, f"unknown type {type_name!r}")
        return element

    # Own properties and operations; numbers and slots follow once every class is known.
    raw_props: dict[Property, dict] = {}
    for c in classes:
        rc = raw_by_name[c.name]
        for j, rp in enumerate(_check_list(rc, "properties", f"class {c.name}")):
            where = f"class {c.name} properties[{j}]"
            _check_keys(rp, _PROPERTY_KEYS, where)
            pname = _check_name(rp["name"], where)
            where = f"property {c.name}.{pname}"
            _check_bools(rp, ("containment", "ordered", "unique", "readOnly", "transient",
                              "publicAccess"), where)
            if not isinstance(rp["kind"], str) or rp["kind"] not in KIND_FLAGS:
                _fail(where, f"unknown kind {rp['kind']!r}")
            te = resolve(rp["type"], where, PROPERTY_PRIMITIVES)
            pq = f"{c.qualified_name}.{pname}"
            p = Property(pname, pq, 0, 0, derived_uuid(pq), rp["type"], rp["kind"],
                         rp["containment"], rp["ordered"], rp["unique"], rp["readOnly"],
                         rp["transient"], rp["publicAccess"], "default" in rp,
                         rp.get("default"), c, te)
            c.properties.append(p)
            raw_props[p] = rp
        for j, ro in enumerate(_check_list(rc, "operations", f"class {c.name}")):
            where = f"class {c.name} operations[{j}]"
            _check_keys(ro, _OPERATION_KEYS, where)
            oname = _check_name(ro["name"], where)
            where = f"operation {c.name}.{oname}"
            _check_bools(ro, ("static", "public", "const", "invoker"), where)
            if "declared" in ro:
                _check_bools(ro, ("declared",), where)
            if "doc" in ro and not (isinstance(ro["doc"], str) and ro["doc"].strip()):
                _fail(where, "doc must be a non-empty string")
            result = None
            if ro["result"] is not None:
                _check_keys(ro["result"], _RESULT_KEYS, f"{where} result")
                _check_bools(ro["result"], ("many",), f"{where} result")
                result = Result(ro["result"]["type"], ro["result"]["many"],
                                resolve(ro["result"]["type"], f"{where} result",
                                        PROPERTY_PRIMITIVES))
            oq = f"{c.qualified_name}.{oname}"
            o = Operation(oname, oq, 0, derived_uuid(oq), ro["static"], ro["public"],
                          ro["const"], ro["invoker"], result, ro.get("declared", True),
                          owner=c, fallback=ro.get("fallback"), doc=ro.get("doc", ""))
            for k, ra in enumerate(_check_list(ro, "args", where)):
                awhere = f"{where} args[{k}]"
                _check_keys(ra, _ARGUMENT_KEYS, awhere)
                aname = _check_name(ra["name"], awhere)
                _check_bools(ra, ("many", "input"), awhere)
                aq = f"{oq}.{aname}"
                o.args.append(Argument(aname, aq, k, 0, derived_uuid(aq), ra["type"],
                                       ra["many"], ra["input"], o,
                                       resolve(ra["type"], awhere, PRIMITIVES)))
            _no_duplicates((a.name for a in o.args), where, "argument")
            if o.static and o.const:
                _fail(where, "a static operation cannot be const")
            # An invoker calls the element's implementation with input values only.
            if o.invoker and (o.static or any(not a.input for a in o.args)):
                _fail(where, "an invoker is only possible for a member operation "
                             "without output arguments")
            c.operations.append(o)

    # Supertypes before subtypes, so that numbers continue the supertype's.
    for c in sorted(classes, key=lambda c: c.depth):
        base = c.super
        c.all_properties = (base.all_properties if base else []) + c.properties
        c.all_operations = (base.all_operations if base else []) + c.operations
        for n, p in enumerate(c.all_properties, start=1):
            if p.owner is c:
                p.number = n
    for c in classes:
        _no_duplicates((p.name for p in c.all_properties), f"class {c.name}",
                       "property (own or inherited)")
        _no_duplicates((o.name for o in c.all_operations), f"class {c.name}",
                       "operation (own or inherited)")
        # Properties and operations share the qualified-name space of their UUIDs.
        clash = {p.name for p in c.properties} & {o.name for o in c.operations}
        if clash:
            _fail(f"class {c.name}", f"{sorted(clash)[0]!r} names both a property and an operation")

    for p, rp in raw_props.items():
        _check_property(p, rp, classes_by_name)
    _check_opposite_pairs(list(raw_props))

    # Slot numbering.
    classes.sort(key=lambda c: c.name)
    enums.sort(key=lambda e: e.name)
    for c in classes:
        c.subclasses = [d for d in classes if d.super is c]
    segments = qname.split(".")
    packages = [Package("", "", pkg["rootUriPath"], root_uuid, 0, [pkg["importedUriPath"]])]
    for i, seg in enumerate(segments):
        pq = ".".join(segments[: i + 1])
        packages.append(Package(seg, pq, f"{pkg['rootUriPath']}/{pq}", None, i + 1))
    elements: list[Element] = list(packages)

    def place(e) -> None:
        e.slot = len(elements)
        elements.append(e)

    for c in classes:
        place(c)
        for p in c.properties:
            place(p)
        for o in c.operations:
            place(o)
            for a in o.args:
                place(a)
        c.last_slot = len(elements) - 1
    primitive = PrimitiveType(SLOT_PRIMITIVE, 0)
    place(primitive)
    for e in enums:
        place(e)
        for lit in e.literals:
            place(lit)
        e.last_slot = len(elements) - 1

    uuids = [e.uuid for e in elements if e.uuid is not None]
    if len(set(uuids)) != len(uuids):
        dup = next(u for u in uuids if uuids.count(u) > 1)
        _fail("schema", f"UUID {dup} is used twice")

    schema = Schema(qname, root_uuid, packages, classes, primitive, enums, elements,
                    {c.name: c for c in classes}, {e.name: e for e in enums})
    factory_tables(schema)  # creation by type must be unambiguous
    return schema


def _check_property(p: Property, rp: dict, classes_by_name: dict[str, Class]) -> None:
    where = f"property {p.owner.name}.{p.name}"
    if p.kind == "keyed" and not (p.is_reference and p.containment):
        _fail(where, "a keyed property must be a containment of a class type")
    if p.containment and not p.is_reference:
        _fail(where, "only a reference to a class can be a containment")
    if p.ordered != (p.kind != "keyed"):
        _fail(where, "ordered must be set on single and many properties and on no keyed one")
    # Unique: every single-valued property, and the many-valued references that
    # are not containments; never a keyed map or a sequence of values.
    want_unique = p.kind == "single" or (p.kind == "many" and p.is_reference
                                         and not p.containment)
    if p.unique != want_unique:
        _fail(where, f"unique must be {'true' if want_unique else 'false'}")
    if p.transient and not (p.kind == "single" and p.read_only):
        _fail(where, "a transient property must be single-valued and read-only")
    wants_default = p.kind == "single" and not p.is_reference
    if p.has_default != wants_default:
        _fail(where, "a default setting (text or null) is required on exactly the "
                     "single-valued properties of primitive or enumeration type")
    if p.has_default:
        _check_default(rp, p.type_element, where)

    if "key" in rp:
        if p.kind != "keyed":
            _fail(where, "only a keyed property has a key")
        key = next((q for q in p.type_element.all_properties if q.name == rp["key"]), None)
        if key is None:
            _fail(where, f"key {rp['key']!r} is not a property of {p.type}")
        if key.kind != "single" or key.is_reference:
            _fail(where, f"key {rp['key']!r} must be a single-valued value property")
        p.key = key
    elif p.kind == "keyed":
        _fail(where, "a keyed property needs a key")

    if "opposite" in rp:
        text = rp["opposite"]
        cls_name, _, prop_name = text.partition(".") if isinstance(text, str) else ("", "", "")
        other_cls = classes_by_name.get(cls_name)
        other = next((q for q in other_cls.properties if q.name == prop_name), None) \
            if other_cls else None
        if other is None:
            _fail(where, f"unknown opposite {text!r}")
        if not p.is_reference or p.containment or other.containment or p.kind == "keyed":
            _fail(where, "opposites must be non-containment references")
        if other_cls is not p.type_element or other.type_element is not p.owner:
            _fail(where, f"opposite {text!r} does not type the other end's class")
        p.opposite = other


def _check_opposite_pairs(properties: list[Property]) -> None:
    for p in properties:
        if p.opposite is None:
            continue
        where = f"property {p.owner.name}.{p.name}"
        if p.opposite.opposite is not p:
            _fail(where, f"opposite {p.opposite.owner.name}.{p.opposite.name} does not name "
                         f"{p.owner.name}.{p.name} back")
        # One end is the single-valued reference that is set; the many-valued end
        # follows it and cannot be changed directly.
        ends = sorted((p, p.opposite), key=lambda q: q.kind)
        if [q.kind for q in ends] != ["many", "single"] or not ends[0].read_only:
            _fail(where, "an opposite pair must join a single-valued end and a read-only "
                         "many-valued end")


# --------------------------------------------------------------------------
# Creation by type

# The read-only property through which a class of a family names its own kind: the class
# claims the literal that the property defaults to.
KIND_PROPERTY = "Type"


@dataclass(eq=False)
class FactoryTable:
    """What a static operation with a "fallback" makes for each code of its enumeration
    argument: the one class of the result's family whose own kind property defaults to the
    code's literal, else the fallback class (also for 0 and for codes past the last literal)."""
    operation: Operation
    enum: Enum                      # the type of the code argument
    root: Class                     # the result class; every class made is of its family
    fallback: Class
    claims: dict[int, Class]        # literal value -> its class

    @property
    def size(self) -> int:
        """Rows from code 0 to the largest literal value."""
        return max(lit.value for lit in self.enum.literals) + 1

    def rows(self) -> list[Class]:
        """The class made for each code below size, in code order."""
        return [self.claims.get(code, self.fallback) for code in range(self.size)]


def _family(s: Schema, root: Class) -> list[Class]:
    return [c for c in s.classes if c is root or root in c.ancestors()]


def factory_tables(s: Schema) -> list[FactoryTable]:
    """The creation tables of the operations that name a fallback class, in slot order.
    Raises SchemaError when the operation cannot create by type (not static, no single class
    result, not exactly one single enumeration argument), the fallback is not of the result's
    family, or a literal is claimed twice or from outside the family."""
    tables = []
    for o in s.operations:
        if o.fallback is None:
            continue
        where = f"operation {o.owner.name}.{o.name}"
        if not isinstance(o.fallback, str):
            _fail(where, "fallback must be a class name")
        if not o.static or o.result is None or o.result.many \
                or not isinstance(o.result.type_element, Class):
            _fail(where, "only a static operation with one class result creates by type")
        codes = [a for a in o.args if isinstance(a.type_element, Enum) and not a.many]
        if len(codes) != 1 or not codes[0].input:
            _fail(where, "creation by type needs exactly one single enumeration input")
        root, enum = o.result.type_element, codes[0].type_element
        family = _family(s, root)
        fallback = s.classes_by_name.get(o.fallback)
        if fallback not in family:
            _fail(where, f"fallback {o.fallback!r} is not a class of {root.name}'s family")
        claims: dict[int, Class] = {}
        for c in s.classes:
            for p in c.properties:
                if p.name != KIND_PROPERTY or p.type_element is not enum or p.many \
                        or p.default is None:
                    continue
                literal = enum.find_literal(p.default)
                if c not in family:
                    _fail(where, f"{c.name} claims {enum.name}.{literal.name} but is not "
                                 f"of {root.name}'s family")
                if literal.value in claims:
                    _fail(where, f"{enum.name}.{literal.name} is claimed by both "
                                 f"{claims[literal.value].name} and {c.name}")
                claims[literal.value] = c
        tables.append(FactoryTable(o, enum, root, fallback, claims))
    return tables


# --------------------------------------------------------------------------

def _summary(s: Schema) -> str:
    return (f"{s.qualified_name}: {len(s.classes)} classes, {len(s.properties)} properties, "
            f"{len(s.operations)} operations, {len(s.arguments)} arguments, "
            f"{len(s.enums)} enumerations, {len(s.literals)} literals, {s.slot_count} slots")


def main(argv: list[str]) -> int:
    args = [a for a in argv[1:] if a != "--slots"]
    if len(args) != 1:
        print("usage: schema.py SCHEMA.json [--slots]", file=sys.stderr)
        return 2
    try:
        s = load(args[0])
    except (SchemaError, OSError) as e:
        print(f"schema.py: {e}", file=sys.stderr)
        return 1
    print(_summary(s))
    if "--slots" in argv:
        for slot in s.slots():
            print(f"{slot.slot:4} {slot.kind:9} {slot.qualified_name or '(root)'} "
                  f"{slot.uuid or '-'}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
