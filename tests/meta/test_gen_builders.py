#!/usr/bin/env python3
"""Checks what the builder generator derives for the twelve network classes against the
package's reference builder and creation tables, typed in by hand apart from the schema: the
builder's fields in their order with how each property is given, the mask size, what the
element made from a builder links after its construction, the order of cascaded creation and
the createInto operations.

Run: python3 tests/meta/test_gen_builders.py [SCHEMA.json] [unittest options]
"""

import sys
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import schema as schema_tool  # noqa: E402
from model_gen import builders  # noqa: E402

SCHEMA_PATH = REPO / "schema" / "roadnetwork.json"

V, A, C = "value", "value, appended", "child builder"

# class: (mask bits, [(field, number, given as)] in field order)
BUILDERS = {
    "BackingStoreManager": (2, [("DatabaseName", 1, V)]),
    "Center": (3, [("Latitude", 1, A), ("Longitude", 2, A)]),
    "GeoReference": (4, [("LatitudeOrigin", 1, V), ("LongitudeOrigin", 2, V),
                         ("HeightOrigin", 3, V)]),
    "LaneBase": (4, [("ID", 1, V), ("LeftMarkingID", 2, V), ("RightMarkingID", 3, V)]),
    "MarkingBase": (2, [("ID", 1, V)]),
    "MapMatching": (15, [("DoTrimming", 1, V), ("DoBridging", 2, V), ("TrimThreshold", 3, V),
                         ("OutputGPSCandidates", 4, V), ("OutputCorrectedGPSPoints", 5, V),
                         ("OutputRoadCenters", 6, V), ("OutputDistances", 7, V),
                         ("FoundRoadIDs", 8, A), ("FoundDistances", 9, A),
                         ("GpsCorrectedLatitude", 10, A), ("GpsCorrectedLongitude", 11, A),
                         ("RoadSegmentCentersX", 12, A), ("RoadSegmentCentersY", 13, A),
                         ("CandidateCenters", 14, C)]),
    "Node": (10, [("ID", 1, V), ("Name", 2, V), ("PositionX", 3, V), ("PositionY", 4, V),
                  ("PositionZ", 5, V), ("hasPositionIndicator", 9, V), ("OutgoingRoads", 6, A),
                  ("IncomingRoads", 7, A), ("RoadSegments", 8, C)]),
    "Object": (14, [("ID", 1, V), ("Name", 2, V), ("Type", 3, V), ("PositionX", 4, V),
                    ("PositionY", 5, V), ("PositionZ", 6, V), ("Length", 8, V),
                    ("Width", 9, V), ("Height", 10, V), ("Roll", 11, V), ("Pitch", 12, V),
                    ("Yaw", 13, V), ("Color", 7, A)]),
    "Road": (12, [("ID", 1, V), ("DSID", 2, V), ("Name", 3, V), ("Weight", 4, V),
                  ("Direction", 5, V), ("CentersX", 6, A), ("CentersY", 7, A),
                  ("StartNode", 8, V), ("EndNode", 9, V), ("RoadSegments", 10, C),
                  ("RoadSegmentNodes", 11, C)]),
    "RoadNetwork": (8, [("AxesOrientation", 2, V), ("GeoReference", 1, C), ("BackStore", 6, V),
                        ("MapMatch", 7, V), ("Roads", 3, C), ("Nodes", 4, C),
                        ("Objects", 5, C)]),
    "RoadSegment": (11, [("ID", 1, V), ("CentersX", 2, A), ("CentersY", 3, A),
                         ("CentersZ", 4, A), ("BankingAngles", 5, A), ("Headings", 6, A),
                         ("StartNode", 7, V), ("EndNode", 8, V), ("Lanes", 9, C),
                         ("LaneMarkings", 10, C)]),
    "RoadSegmentNode": (8, [("ID", 1, V), ("TaperShape", 6, V), ("TaperLength", 7, V),
                            ("ForwardIndexes", 4, A), ("BackwardIndexes", 5, A),
                            ("OutgoingRoadSegments", 2, A), ("IncomingRoadSegments", 3, A)]),
}

# class: children created, in order
CREATION = {
    "RoadNetwork": ["GeoReference", "Roads", "Nodes", "Objects"],
    "Road": ["RoadSegments", "RoadSegmentNodes"],
    "Node": ["RoadSegments"],
    "RoadSegment": ["Lanes", "LaneMarkings"],
    "MapMatching": ["CandidateCenters"],
}

# class: what the element made from a builder takes after its construction, in order
LINKS = {
    "RoadNetwork": ["BackStore", "MapMatch"],
    "Road": ["CentersX", "CentersY", "StartNode", "EndNode"],
    "RoadSegment": ["CentersX", "CentersY", "CentersZ", "BankingAngles", "Headings",
                    "StartNode", "EndNode"],
    "Node": ["OutgoingRoads", "IncomingRoads"],
    "RoadSegmentNode": ["ForwardIndexes", "BackwardIndexes", "OutgoingRoadSegments",
                        "IncomingRoadSegments"],
    "Center": ["Latitude", "Longitude"],
    "MapMatching": ["FoundRoadIDs", "FoundDistances", "GpsCorrectedLatitude",
                    "GpsCorrectedLongitude", "RoadSegmentCentersX", "RoadSegmentCentersY"],
    "Object": ["Color"],
}

# createInto operations, the class of the child, over the whole package
CREATE_INTO = {
    ("RoadNetwork", "GeoReference"): "GeoReference",
    ("Road", "RoadSegments"): "RoadSegment",
    ("RoadSegment", "Lanes"): "LaneBase",
    ("RoadSegment", "LaneMarkings"): "MarkingBase",
    ("MapMatching", "CandidateCenters"): "Center",
    ("MarkingAggregated", "Markings"): "MarkingBase",
}


class BuilderTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = schema_tool.load(SCHEMA_PATH)
        cls.by_name = {c.name: c for c in cls.s.classes}

    def test_builder_fields_numbers_and_how_they_are_given(self):
        for name, (bits, fields) in BUILDERS.items():
            with self.subTest(cls=name):
                c = self.by_name[name]
                self.assertEqual(len(c.all_properties) + 1, bits)
                derived = [(p.name, p.number, builders.given_as(p))
                           for p in builders.builder_fields(c)]
                self.assertEqual(derived, fields)

    def test_creation_order(self):
        for name in BUILDERS:
            with self.subTest(cls=name):
                derived = [p.name for p in builders.creation_order(self.by_name[name])]
                self.assertEqual(derived, CREATION.get(name, []))

    def test_constructor_links(self):
        for name in BUILDERS:
            with self.subTest(cls=name):
                derived = [p.name for p in builders.constructor_links(self.by_name[name])]
                self.assertEqual(derived, LINKS.get(name, []))

    def test_create_into_exists_for_the_settable_containments_only(self):
        derived = {(c.name, p.name): p.type for c in self.s.classes
                   for p in builders.create_into(c)}
        self.assertEqual(derived, CREATE_INTO)
        self.assertEqual(builders.wrapped_classes(self.s),
                         ["Center", "GeoReference", "LaneBase", "MarkingBase", "RoadSegment"])


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        SCHEMA_PATH = Path(sys.argv.pop(1))
    unittest.main()
