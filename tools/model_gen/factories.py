"""Creation by type: the tables of the factory classes.

For every operation that names a fallback class in the schema (LaneFactory.createLane,
MarkingFactory.createMarking), tools/schema.py derives which class each code of its
enumeration makes; this module emits that table into the factory class's header as a constant
array of create functions indexed by code, with the fallback for the codes past its end. The
look-up is in src/model/include/roadnetwork/model/detail/factories.hpp; the operation's written
body (src/operations) only calls it.

tests/meta/test_gen_factories.py checks the tables and their emission.
"""

from __future__ import annotations

import schema as sch

TEMPLATE = "roadnetwork/model/detail/factories.hpp"


def tables_of(s: sch.Schema, c: sch.Class) -> list[sch.FactoryTable]:
    """The creation tables of the class's own operations."""
    return [t for t in sch.factory_tables(s) if t.operation.owner is c]


def table_name(t: sch.FactoryTable) -> str:
    """The constant that holds an operation's table: createLane -> createLaneTable."""
    return f"{t.operation.name}Table"


def _create(t: sch.FactoryTable, c: sch.Class) -> str:
    return f"&createAs<{c.name}, {t.root.name}>"


def table_lines(t: sch.FactoryTable) -> list[str]:
    by_value = {lit.value: lit.name for lit in t.enum.literals}
    rows = t.rows()
    out = [f"// The class that {t.operation.owner.name}::{t.operation.name} makes for each "
           f"{t.enum.name} code, by code;",
           f"// a code past the end makes a {t.fallback.name}.",
           f"inline constexpr FactoryTable<{t.root.name}, {len(rows)}> {table_name(t)} = {{{{{{"]
    for code, c in enumerate(rows):
        comma = "," if code + 1 < len(rows) else ""
        literal = by_value.get(code, "no literal")
        out.append(f"    {_create(t, c)}{comma}  // {code}: {literal}")
    out.append(f"}}}}, {_create(t, t.fallback)}}};")
    return out


def header_includes(s: sch.Schema, c: sch.Class) -> list[str]:
    return [TEMPLATE] if tables_of(s, c) else []


def header_tail(s: sch.Schema, c: sch.Class) -> list[str]:
    tables = tables_of(s, c)
    if not tables:
        return []
    out = ["namespace detail {", ""]
    for t in tables:
        out += table_lines(t) + [""]
    out += ["}  // namespace detail", ""]
    return out
