#!/usr/bin/env python3
"""Checks the creation-by-type tables that tools/schema.py derives and that
tools/model_gen/factories.py emits, against the package's reference tables of the two
factories, typed in by hand apart from the schema; and that the loader refuses a schema whose
creation by type is ambiguous.

Run: python3 tests/meta/test_gen_factories.py [SCHEMA.json] [unittest options]
"""

import copy
import json
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import schema as schema_tool  # noqa: E402
from model_gen import factories  # noqa: E402

SCHEMA_PATH = REPO / "schema" / "roadnetwork.json"

# (operation, enumeration, result class, fallback, {code: class made}); every code not listed
# below the table's end, and every code past it, makes the fallback.
REFERENCE = [
    ("LaneFactory.createLane", "LaneType", "LaneBase", "LaneUnsupported", {
        1: "LaneUnknown", 2: "LaneUnsupported", 3: "LaneDriving", 4: "LaneShoulder",
        5: "LaneBicycle", 6: "LaneParking", 7: "LaneHOV", 8: "LaneUnsupported",
        9: "LaneExpress", 10: "LaneBorder", 11: "LaneRestricted"}),
    ("MarkingFactory.createMarking", "MarkingType", "MarkingBase", "MarkingUnsupported", {
        1: "MarkingUnknown", 2: "MarkingUnsupported", 3: "MarkingUnmarked", 4: "MarkingSolid",
        5: "MarkingDashed", 6: "MarkingDoubleSolid", 7: "MarkingDoubleDashed",
        8: "MarkingSolidDashed", 9: "MarkingDashedSolid", 10: "MarkingAggregated"}),
]


def raw():
    return json.loads(SCHEMA_PATH.read_text(encoding="utf-8"))


def _class(data, name):
    return next(c for c in data["classes"] if c["name"] == name)


def _type(data, name):
    return next(p for p in _class(data, name)["properties"] if p["name"] == "Type")


def _op(data, dotted):
    cls, _, name = dotted.partition(".")
    return next(o for o in _class(data, cls)["operations"] if o["name"] == name)


class Tables(unittest.TestCase):
    def setUp(self):
        self.schema = schema_tool.load(SCHEMA_PATH)
        self.tables = schema_tool.factory_tables(self.schema)

    def test_the_two_factories_in_slot_order(self):
        self.assertEqual([t.operation.qualified_name for t in self.tables],
                         ["driving.roadnetwork." + row[0] for row in REFERENCE])

    def test_each_code_makes_the_reference_class(self):
        for (op, enum, root, fallback, made), table in zip(REFERENCE, self.tables):
            with self.subTest(op):
                self.assertEqual(table.enum.name, enum)
                self.assertEqual(table.root.name, root)
                self.assertEqual(table.fallback.name, fallback)
                self.assertEqual(table.size, max(made) + 1)
                expected = [made.get(code, fallback) for code in range(max(made) + 1)]
                self.assertEqual([c.name for c in table.rows()], expected)

    def test_a_claim_is_the_class_whose_own_type_defaults_to_the_literal(self):
        # The codes without a class of their own (LaneType Bus) are no claim.
        lane = self.tables[0]
        self.assertNotIn(8, lane.claims)
        self.assertNotIn(0, lane.claims)
        for code, c in lane.claims.items():
            own = next(p for p in c.properties if p.name == "Type")
            self.assertEqual(lane.enum.find_literal(own.default).value, code)

    def test_emitted_table_lists_one_create_per_code_then_the_fallback(self):
        for (op, enum, root, fallback, made), table in zip(REFERENCE, self.tables):
            with self.subTest(op):
                owner = self.schema.classes_by_name[op.split(".")[0]]
                text = "\n".join(factories.header_tail(self.schema, owner))
                name = op.split(".")[1] + "Table"
                self.assertIn(f"inline constexpr FactoryTable<{root}, {max(made) + 1}> {name}",
                              text)
                creates = re.findall(r"&createAs<(\w+), (\w+)>", text)
                self.assertTrue(all(r == root for _, r in creates))
                self.assertEqual([c for c, _ in creates],
                                 [made.get(code, fallback) for code in range(max(made) + 1)]
                                 + [fallback])
                self.assertEqual(factories.header_includes(self.schema, owner),
                                 ["roadnetwork/model/detail/factories.hpp"])

    def test_other_classes_get_no_table(self):
        for name in ("LaneDriving", "MarkingAggregated", "RoadNetwork", "LaneBase"):
            c = self.schema.classes_by_name[name]
            self.assertEqual(factories.header_tail(self.schema, c), [])
            self.assertEqual(factories.header_includes(self.schema, c), [])

    def test_generator_writes_the_tables_into_the_factory_headers(self):
        with tempfile.TemporaryDirectory() as tmp:
            done = subprocess.run([sys.executable, str(REPO / "tools" / "gen_model.py"),
                                   "--schema", str(SCHEMA_PATH), "--out", tmp],
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            headers = Path(tmp) / "include" / "roadnetwork" / "model"
            lane = (headers / "lane_factory.hpp").read_text()
            self.assertIn("#include <roadnetwork/model/detail/factories.hpp>", lane)
            self.assertIn("createLaneTable", lane)
            self.assertIn("createMarkingTable", (headers / "marking_factory.hpp").read_text())
            self.assertNotIn("FactoryTable", (headers / "lane_driving.hpp").read_text())


# (what is wrong, change to the decoded schema, part of the message)
BROKEN = [
    ("literal claimed twice",
     lambda d: _type(d, "MarkingSolid").update(default="Dashed"),
     "MarkingType.Dashed is claimed by both MarkingDashed and MarkingSolid"),
    ("fallback names no class",
     lambda d: _op(d, "LaneFactory.createLane").update(fallback="LaneNowhere"),
     "fallback 'LaneNowhere' is not a class of LaneBase's family"),
    ("fallback outside the family",
     lambda d: _op(d, "MarkingFactory.createMarking").update(fallback="LaneUnsupported"),
     "fallback 'LaneUnsupported' is not a class of MarkingBase's family"),
    ("fallback is no name",
     lambda d: _op(d, "LaneFactory.createLane").update(fallback=3),
     "fallback must be a class name"),
    ("claim outside the family",
     lambda d: _class(d, "Node")["properties"].append(dict(
         _type(d, "LaneHOV"), default="Bus")),
     "Node claims LaneType.Bus but is not of LaneBase's family"),
    ("fallback on a member operation",
     lambda d: _op(d, "LaneKnown.setColor").update(fallback="LaneUnsupported"),
     "only a static operation with one class result creates by type"),
    ("no enumeration argument",
     lambda d: _op(d, "LaneFactory.createLane")["args"].pop(),
     "exactly one single enumeration input"),
]


class LoaderRejects(unittest.TestCase):
    def test_broken_creation_by_type(self):
        for fault, change, message in BROKEN:
            with self.subTest(fault):
                data = raw()
                change(data)
                with self.assertRaises(schema_tool.SchemaError) as caught:
                    schema_tool.parse(data)
                self.assertIn(message, str(caught.exception))

    def test_without_fallback_an_operation_is_no_factory(self):
        data = raw()
        del _op(data, "LaneFactory.createLane")["fallback"]
        tables = schema_tool.factory_tables(schema_tool.parse(data))
        self.assertEqual([t.operation.name for t in tables], ["createMarking"])

    def test_untouched_copy_loads(self):
        schema_tool.parse(copy.deepcopy(raw()))


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        SCHEMA_PATH = Path(sys.argv.pop(1)).resolve()
    unittest.main()
