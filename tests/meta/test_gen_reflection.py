#!/usr/bin/env python3
"""Checks what tools/model_gen/reflection.py derives for the twelve network classes against
the package's reference table of property reflection, typed in by hand apart from the schema.

Run: python3 tests/meta/test_gen_reflection.py [SCHEMA.json] [unittest options]
"""

import sys
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import schema as schema_tool  # noqa: E402
import gen_model  # noqa: E402
from model_gen import reflection  # noqa: E402

SCHEMA_PATH = REPO / "schema" / "roadnetwork.json"

# Per class: scalars (has: always), collections (has: exists and not empty), single references
# (has: valid handle), the setters that setPropertyValue calls, the read-only scalars, each
# "Name number".
TABLE = {
    "BackingStoreManager": ("DatabaseName 1", "", "", "setDatabaseName", ""),
    "Center": ("", "Latitude 1, Longitude 2", "", "", ""),
    "GeoReference": ("LatitudeOrigin 1, LongitudeOrigin 2, HeightOrigin 3", "", "", "",
                     "LatitudeOrigin, LongitudeOrigin, HeightOrigin"),
    "LaneBase": ("ID 1, LeftMarkingID 2, RightMarkingID 3", "", "", "setID",
                 "LeftMarkingID, RightMarkingID"),
    "MapMatching": ("DoTrimming 1, DoBridging 2, TrimThreshold 3, OutputGPSCandidates 4, "
                    "OutputCorrectedGPSPoints 5, OutputRoadCenters 6, OutputDistances 7",
                    "FoundRoadIDs 8, FoundDistances 9, GpsCorrectedLatitude 10, "
                    "GpsCorrectedLongitude 11, RoadSegmentCentersX 12, RoadSegmentCentersY 13, "
                    "CandidateCenters 14", "",
                    "setDoTrimming, setDoBridging, setTrimThreshold, setOutputGPSCandidates, "
                    "setOutputCorrectedGPSPoints, setOutputRoadCenters, setOutputDistances", ""),
    "MarkingBase": ("ID 1", "", "", "setID", ""),
    "Node": ("ID 1, Name 2, PositionX 3, PositionY 4, PositionZ 5, hasPositionIndicator 9",
             "OutgoingRoads 6, IncomingRoads 7, RoadSegments 8", "",
             "setID, setName, setHasPositionIndicator", "PositionX, PositionY, PositionZ"),
    "Object": ("ID 1, Name 2, Type 3, PositionX 4, PositionY 5, PositionZ 6, Length 8, Width 9, "
               "Height 10, Roll 11, Pitch 12, Yaw 13", "Color 7", "",
               "setID, setName, setType, setLength, setWidth, setHeight, setRoll, setPitch, "
               "setYaw", "PositionX, PositionY, PositionZ"),
    "Road": ("ID 1, DSID 2, Name 3, Weight 4, Direction 5",
             "CentersX 6, CentersY 7, RoadSegments 10, RoadSegmentNodes 11",
             "StartNode 8, EndNode 9",
             "setID, setDSID, setName, setWeight, setDirection, setStartNode, setEndNode", ""),
    "RoadNetwork": ("AxesOrientation 2", "Roads 3, Nodes 4, Objects 5",
                    "GeoReference 1, BackStore 6, MapMatch 7",
                    "setAxesOrientation, setGeoReference, setBackStore, setMapMatch", ""),
    "RoadSegment": ("ID 1", "CentersX 2, CentersY 3, CentersZ 4, BankingAngles 5, Headings 6, "
                    "Lanes 9, LaneMarkings 10", "StartNode 7, EndNode 8",
                    "setID, setStartNode, setEndNode", ""),
    "RoadSegmentNode": ("ID 1, TaperShape 6, TaperLength 7",
                        "ForwardIndexes 4, BackwardIndexes 5, OutgoingRoadSegments 2, "
                        "IncomingRoadSegments 3", "", "setID, setTaperShape, setTaperLength", ""),
}

# The read-only scalars' names in the error, under the declaring class.
READ_ONLY_NAMES = [
    "driving.roadnetwork.GeoReference.LatitudeOrigin",
    "driving.roadnetwork.GeoReference.LongitudeOrigin",
    "driving.roadnetwork.GeoReference.HeightOrigin",
    "driving.roadnetwork.LaneBase.LeftMarkingID",
    "driving.roadnetwork.LaneBase.RightMarkingID",
    "driving.roadnetwork.Node.PositionX", "driving.roadnetwork.Node.PositionY",
    "driving.roadnetwork.Node.PositionZ", "driving.roadnetwork.Object.PositionX",
    "driving.roadnetwork.Object.PositionY", "driving.roadnetwork.Object.PositionZ",
]

# Property number -> slot, spot checks of getPropertyByIndex.
INDEXES = {"Road": {9: 216, 1: 208, 11: 218}, "Node": {9: 180}, "RoadNetwork": {1: 235}}


def pairs(text):
    """"A 1, B 2" -> sorted [("A", 1), ("B", 2)]."""
    out = []
    for item in filter(None, (t.strip() for t in text.split(","))):
        name, number = item.split()
        out.append((name, int(number)))
    return sorted(out, key=lambda p: p[1])


def names(text):
    return sorted(filter(None, (t.strip() for t in text.split(","))))


class ReflectionTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = schema_tool.load(SCHEMA_PATH)

    def numbered(self, c, kind):
        by_name = {p.name: p.number for p in c.properties}
        return sorted(((n, by_name[n]) for n in reflection.table(c)[kind]), key=lambda p: p[1])

    def test_the_twelve_classes_match_the_table(self):
        for name, (scalars, collections, references, setters, read_only) in TABLE.items():
            c = self.s.classes_by_name[name]
            t = reflection.table(c)
            with self.subTest(cls=name):
                self.assertEqual(self.numbered(c, "scalars"), pairs(scalars))
                self.assertEqual(self.numbered(c, "collections"), pairs(collections))
                self.assertEqual(self.numbered(c, "references"), pairs(references))
                self.assertEqual(sorted(t["setters"]), names(setters))
                self.assertEqual(sorted(q.rsplit(".", 1)[1] for q in t["read_only"]),
                                 names(read_only))
                self.assertEqual(t["hidden"], ["hasPositionIndicator"] if name == "Node" else [])

    def test_read_only_scalars_are_named_by_their_declaring_class(self):
        network = [q for name in TABLE for q in reflection.table(self.s.classes_by_name[name])
                   ["read_only"]]
        self.assertEqual(sorted(network), sorted(READ_ONLY_NAMES))
        every = [q for c in self.s.classes for q in reflection.table(c)["read_only"]]
        self.assertEqual(len(every), 31)
        self.assertIn("driving.roadnetwork.LaneBicycle.Type", every)

    def test_numbers_lead_to_slots(self):
        for name, expected in INDEXES.items():
            indexes = dict(reflection.table(self.s.classes_by_name[name])["indexes"])
            for number, slot in expected.items():
                self.assertEqual(indexes[number], slot, f"{name} {number}")
        road = dict(reflection.table(self.s.classes_by_name["Road"])["indexes"])
        self.assertNotIn(0, road)
        self.assertNotIn(12, road)

    def test_every_class_overrides_the_four_and_hands_the_rest_on(self):
        for c in self.s.classes:
            decls = "\n".join(reflection.impl_public(self.s, c))
            body = "\n".join(reflection.source(self.s, c))
            with self.subTest(cls=c.name):
                for op in ("hasPropertyValue", "getPropertyValue", "setPropertyValue",
                           "getPropertyByIndex"):
                    self.assertIn(f" {op}(", decls)
                    self.assertIn(f"{c.name}::Impl::{op}(", body)
                    self.assertIn(f"Base::{op}(", body)
                # Collections are never set reflectively; the base refuses them.
                setter = body.split("::setPropertyValue(")[1].split("\n}\n")[0]
                for p in c.properties:
                    if p.many:
                        self.assertNotIn(gen_model.meta_field(p) + ")", setter)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        SCHEMA_PATH = Path(sys.argv.pop(1))
    unittest.main()
