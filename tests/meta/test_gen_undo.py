#!/usr/bin/env python3
"""Checks what tools/model_gen/undo.py derives for the twelve network classes against the
package's reference table of undo snapshots, typed in by hand apart from the schema: the
highest property number N and the own snapshot slots in slot order, with their kinds.

Run: python3 tests/meta/test_gen_undo.py [SCHEMA.json] [unittest options]
"""

import sys
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import schema as schema_tool  # noqa: E402
import gen_model  # noqa: E402,F401  (the module imports its helpers from it)
from model_gen import undo  # noqa: E402

SCHEMA_PATH = REPO / "schema" / "roadnetwork.json"

B, I, R, E, S = "boolean", "identifier", "real", "enumeration", "string"
P, REF, SEQ, MAP = "primitive sequence", "single reference", "element sequence", "keyed map"

# Class: (N, [(slot, kind), ...] in slot order).
SNAPSHOTS = {
    "BackingStoreManager": (1, [("DatabaseName", S)]),
    "Center": (2, [("Latitude", P), ("Longitude", P)]),
    "GeoReference": (3, [("LatitudeOrigin", R), ("LongitudeOrigin", R), ("HeightOrigin", R)]),
    "LaneBase": (3, [("ID", I), ("LeftMarkingID", I), ("RightMarkingID", I)]),
    "MapMatching": (14, [("DoTrimming", B), ("DoBridging", B), ("TrimThreshold", I),
                         ("OutputGPSCandidates", B), ("OutputCorrectedGPSPoints", B),
                         ("OutputRoadCenters", B), ("OutputDistances", B), ("FoundRoadIDs", P),
                         ("FoundDistances", P), ("GpsCorrectedLatitude", P),
                         ("GpsCorrectedLongitude", P), ("RoadSegmentCentersX", P),
                         ("RoadSegmentCentersY", P), ("CandidateCenters", SEQ)]),
    "MarkingBase": (1, [("ID", I)]),
    "Node": (9, [("ID", I), ("Name", S), ("PositionX", R), ("PositionY", R), ("PositionZ", R),
                 ("hasPositionIndicator", B), ("OutgoingRoads", SEQ), ("IncomingRoads", SEQ),
                 ("RoadSegments", SEQ)]),
    "Object": (13, [("ID", I), ("Name", S), ("Type", E), ("PositionX", R), ("PositionY", R),
                    ("PositionZ", R), ("Color", P), ("Length", R), ("Width", R), ("Height", R),
                    ("Roll", R), ("Pitch", R), ("Yaw", R)]),
    "Road": (11, [("ID", I), ("DSID", I), ("Name", S), ("Weight", R), ("Direction", E),
                  ("CentersX", P), ("CentersY", P), ("StartNode", REF), ("EndNode", REF),
                  ("RoadSegments", SEQ), ("RoadSegmentNodes", SEQ)]),
    "RoadNetwork": (7, [("AxesOrientation", E), ("GeoReference", REF), ("BackStore", REF),
                        ("MapMatch", REF), ("Roads", MAP), ("Nodes", MAP), ("Objects", MAP)]),
    "RoadSegment": (10, [("ID", I), ("CentersX", P), ("CentersY", P), ("CentersZ", P),
                         ("BankingAngles", P), ("Headings", P), ("StartNode", REF),
                         ("EndNode", REF), ("Lanes", SEQ), ("LaneMarkings", SEQ)]),
    "RoadSegmentNode": (7, [("ID", I), ("ForwardIndexes", P), ("BackwardIndexes", P),
                            ("TaperShape", E), ("TaperLength", R),
                            ("OutgoingRoadSegments", SEQ), ("IncomingRoadSegments", SEQ)]),
}

# The element sequences of references with an opposite end: unique, with that opposite.
UNIQUE_WITH_OPPOSITE = {
    ("Node", "OutgoingRoads"): "Road.StartNode",
    ("Node", "IncomingRoads"): "Road.EndNode",
    ("RoadSegmentNode", "OutgoingRoadSegments"): "RoadSegment.StartNode",
    ("RoadSegmentNode", "IncomingRoadSegments"): "RoadSegment.EndNode",
}


def load(path):
    return schema_tool.load(path)


class UndoTables(unittest.TestCase):
    schema = None

    def cls(self, name):
        return next(c for c in self.schema.classes if c.name == name)

    def test_network_classes(self):
        for name, (n, slots) in SNAPSHOTS.items():
            with self.subTest(name):
                c = self.cls(name)
                self.assertIsNone(c.super)
                self.assertEqual(undo.property_count(c), n)
                self.assertEqual([(p.name, undo.slot_kind(p)) for p in undo.slots(c)], slots)

    def test_sequences_of_two_way_references(self):
        for name, (_, slots) in SNAPSHOTS.items():
            c = self.cls(name)
            for p in undo.slots(c):
                if undo.slot_kind(p) != SEQ:
                    continue
                with self.subTest(f"{name}.{p.name}"):
                    opposite = UNIQUE_WITH_OPPOSITE.get((name, p.name))
                    if opposite is None:
                        self.assertTrue(p.containment)
                        self.assertIsNone(p.opposite)
                    else:
                        self.assertEqual(f"{p.opposite.owner.name}.{p.opposite.name}", opposite)

    def test_family_levels(self):
        known = self.cls("LaneKnown")
        self.assertEqual([(p.name, undo.slot_kind(p)) for p in undo.slots(known)],
                         [("Direction", E), ("Width", R), ("Strength", R), ("Color", P)])
        self.assertEqual(undo.property_count(known), 7)
        self.assertEqual(undo.property_count(self.cls("LaneBicycle")), 8)
        aggregated = self.cls("MarkingAggregated")
        self.assertEqual([(p.name, undo.slot_kind(p)) for p in undo.slots(aggregated)],
                         [("Type", E), ("Markings", SEQ)])
        for empty in ("LaneFactory", "MarkingFactory"):
            self.assertEqual(undo.property_count(self.cls(empty)), 0)
            self.assertEqual(undo.slots(self.cls(empty)), [])

    def test_every_class_has_its_own_snapshot_on_its_parents(self):
        for c in self.schema.classes:
            with self.subTest(c.name):
                header = "\n".join(undo.impl_public(self.schema, c))
                base = (f"{c.super.name}::Impl::Storage" if c.super
                        else "tq::kelv::ModelElement::Impl::Storage")
                self.assertIn(f"class Storage : public {base} {{", header)
                body = "\n".join(undo.source(self.schema, c))
                n = undo.property_count(c)
                self.assertIn(f"detail::createChanges(*this, {n});", body)
                self.assertIn(f"detail::createStorage<Storage>(*this, {n + 1});", body)
                # Every own number is captured by this level; the rest goes to the parent.
                for p in c.properties:
                    self.assertIn(f"    case {p.number}:", body)
                self.assertIn("Base::copyValue(storage, index);", body)
                self.assertTrue(body.index("StorageBase::revertUnchanged(element);") >
                                body.index("void " + c.name + "::Impl::Storage::revertUnchanged"))


if __name__ == "__main__":
    UndoTables.schema = load(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("-")
                             else SCHEMA_PATH)
    argv = [sys.argv[0]] + [a for a in sys.argv[1:] if a.startswith("-")]
    unittest.main(argv=argv)
