"""Query terms of the model classes.

Every class X gets, on its handle, one static term per property that has a term (its own and
its ancestors'), named after the property with a lower-case first character, and the term set
`X::Constrainables` that a query holds: one member term per own property with a term, over
the parent's term set (the framework's `ModelElement::Constrainables` for a root class).

Which properties have a term: every single-valued attribute (a value term of the property's
C++ type) and every reference to a model class, of any multiplicity (a relation term of the
referenced class's handle); sequences of primitive values have none. Members of a term set
come in this order: value terms, then relation terms of single-valued references, then those
of many-valued ones, each group in property order.
"""

from __future__ import annotations

import schema as sch

TERMS_HEADER = "roadnetwork/model/detail/terms.hpp"
TERM_SETS_HEADER = "roadnetwork/model/constrainables.hpp"
QUERY = "tq::kelv::query"
META = "tq::kelv::meta"

# Members that every handle has besides its terms; a term of one of these names would hide it.
HANDLE_MEMBERS = {"impl", "addRef", "removeRef", "metaClass", "create", "Uuid", "Impl",
                  "Constrainables", "Builder", "BuilderWrapper"}


def term_kind(p: sch.Property) -> str:
    """"value", "relation", or "" for a property without a term."""
    if p.is_reference:
        return "relation"
    return "" if p.many else "value"


def term_name(p: sch.Property) -> str:
    """The metamodel name with its first character in lower case, nothing else changed."""
    return p.name[0].lower() + p.name[1:]


def term_type(p: sch.Property) -> str:
    """The value type of a value term, or the handle class of a relation term."""
    from gen_model import value_type
    return p.type if p.is_reference else value_type(p.type)


def own_terms(c: sch.Class) -> list[sch.Property]:
    """The class's own properties with a term, in member order."""
    values = [p for p in c.properties if term_kind(p) == "value"]
    singles = [p for p in c.properties if term_kind(p) == "relation" and not p.many]
    manys = [p for p in c.properties if term_kind(p) == "relation" and p.many]
    return values + singles + manys


def static_terms(c: sch.Class) -> list[sch.Property]:
    """The properties of the handle's static terms: the ancestors' term-set members first,
    from the root class down, then the class's own."""
    chain = list(reversed(c.ancestors())) + [c]
    return [p for k in chain for p in own_terms(k)]


def check_names(c: sch.Class) -> None:
    """Refuses a term name that would hide a member of the handle or that two properties
    share (names differing only in the first character's case)."""
    static_ops = {o.name for k in [c] + c.ancestors() for o in k.operations if o.static}
    seen: set[str] = set()
    for p in static_terms(c):
        name = term_name(p)
        if name in HANDLE_MEMBERS or name in static_ops:
            raise SystemExit(f"terms: the term {c.name}::{name}() would hide a member "
                             "of the handle")
        if name in seen:
            raise SystemExit(f"terms: two properties of {c.name} give the term {name}()")
        seen.add(name)


def static_type(c: sch.Class, p: sch.Property) -> str:
    kind = "StaticValueTerm" if term_kind(p) == "value" else "StaticRelationTerm"
    return f"detail::{kind}<{c.name}, {term_type(p)}>"


def member_type(p: sch.Property) -> str:
    kind = "MemberValueTerm" if term_kind(p) == "value" else "MemberRelationTerm"
    return f"detail::{kind}<{term_type(p)}>"


def base_term_set(c: sch.Class) -> str:
    return f"{c.super.name}::Constrainables" if c.super else \
        "tq::kelv::ModelElement::Constrainables"


# --------------------------------------------------------------------------
# Generated code

def handles_includes(s: sch.Schema) -> list[str]:
    return [TERMS_HEADER]


def header_includes(s: sch.Schema, c: sch.Class) -> list[str]:
    return [TERM_SETS_HEADER]


def handle_public(s: sch.Schema, c: sch.Class) -> list[str]:
    check_names(c)
    out = ["  // The terms of this class inside one query.", "  class Constrainables;"]
    terms = static_terms(c)
    if terms:
        out.append("  // Query terms: one shared term per property, built at the first call.")
    for p in terms:
        inherited = f"  // {p.owner.name}.{p.name}" if p.owner is not c else ""
        out.append(f"  static {static_type(c, p)} const& {term_name(p)}();{inherited}")
    return out


def source(s: sch.Schema, c: sch.Class) -> list[str]:
    from gen_model import meta_field
    n = c.name
    out = []
    for p in static_terms(c):
        t = static_type(c, p)
        out += [f"{t} const& {n}::{term_name(p)}() {{",
                f"  return detail::staticTerm<{t}, &MetaPackageZorvani::{meta_field(p)}>();",
                "}", ""]
    pair = f"std::pair<{QUERY}::AbstractQuery&, {QUERY}::SearchClassMatchMode const>"
    out += [f"{n}::Constrainables::Constrainables({pair} const& made)",
            f"    : Constrainables(made.first, {n}::metaClass(), made.second) {{}}", "",
            f"{n}::Constrainables::Constrainables({QUERY}::AbstractQuery& query, "
            f"{META}::Class const& searchClass, {QUERY}::SearchClassMatchMode mode)"]
    inits = [f"{base_term_set(c)}(query, searchClass, mode)"]
    inits += [f"{term_name(p)}({QUERY}::InstanceAttachment(*this), "
              f"detail::meta().{meta_field(p)})" for p in own_terms(c)]
    out += ["    : " + ",\n      ".join(inits) + " {}", ""]
    return out


def gen_term_sets(s: sch.Schema) -> str:
    out = ["// Generated by tools/gen_model.py from schema/roadnetwork.json. Do not edit.",
           "// The term sets of the model classes: the terms of one class inside one query.",
           "#pragma once", "",
           "#include <roadnetwork/model/detail/terms.hpp>",
           "#include <roadnetwork/model/handles.hpp>",
           "#include <utility>", "",
           "namespace driving::roadnetwork {", ""]
    pair = f"std::pair<{QUERY}::AbstractQuery&, {QUERY}::SearchClassMatchMode const>"
    for c in sorted(s.classes, key=lambda c: (c.depth, c.slot)):
        out += [f"// The terms of {c.name} inside one query, which seeks the class given; one",
                "// member per own property with a term, the inherited ones in the base.",
                f"class {c.name}::Constrainables : public {base_term_set(c)} {{",
                " public:",
                "  // Seeks this class, with the pair's query and match mode.",
                f"  explicit Constrainables({pair} const& made);",
                f"  Constrainables({QUERY}::AbstractQuery& query, {META}::Class const& "
                f"searchClass, {QUERY}::SearchClassMatchMode mode);"]
        members = own_terms(c)
        if members:
            out.append("")
        out += [f"  {member_type(p)} {term_name(p)};" for p in members]
        out += ["};", ""]
    out += ["}  // namespace driving::roadnetwork", ""]
    return "\n".join(out)


def outputs(s: sch.Schema) -> dict:
    return {f"include/{TERM_SETS_HEADER}": gen_term_sets(s)}


def expected(s: sch.Schema) -> list[str]:
    """Per static term: class, name, property slot and the term; per property without a term,
    a check that the class has no static term of its name; per class without members of its
    own, a check that its term set adds nothing to its base."""
    out = ["", "// Query terms.",
           "struct TermRow {",
           "  char const* className;",
           "  char const* name;",
           "  unsigned slot;  // of the property, in the declaring class",
           "  tq::kelv::meta::Property const& (*property)();",
           "  void const* (*object)();",
           "};", "",
           "inline std::vector<TermRow> const& termRows() {",
           "  static std::vector<TermRow> const rows = {"]
    for c in s.classes:
        for p in static_terms(c):
            term = f"{c.name}::{term_name(p)}()"
            out.append(f'      {{"{c.name}", "{term_name(p)}", {p.slot}, '
                       f"[]() -> tq::kelv::meta::Property const& {{ "
                       f"return {term}.getProperty(); }}, "
                       f"[]() -> void const* {{ return &{term}; }}}},")
    out += ["  };", "  return rows;", "}", ""]
    missing: dict[str, list[str]] = {}
    for c in s.classes:
        names = {term_name(p) for p in static_terms(c)}
        for p in c.all_properties:
            if not term_kind(p) and term_name(p) not in names:
                missing.setdefault(term_name(p), []).append(c.name)
    for name in sorted(missing):
        out.append(f"template <class X>\nconstexpr bool hasTerm_{name} = "
                   f"requires {{ X::{name}(); }};")
        out += [f"static_assert(!hasTerm_{name}<{c}>);" for c in missing[name]]
    for c in s.classes:
        if not own_terms(c):
            out.append(f"static_assert(sizeof({c.name}::Constrainables) == "
                       f"sizeof({base_term_set(c)}));")
    return out
