#!/usr/bin/env python3
"""Checks what tools/model_gen/hooks.py derives for the twelve network classes against the
package's reference tables of the association hooks, typed in by hand apart from the schema.

Run: python3 tests/meta/test_gen_hooks.py [SCHEMA.json] [unittest options]
"""

import sys
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import schema as schema_tool  # noqa: E402
import gen_model  # noqa: E402
from model_gen import hooks  # noqa: E402

SCHEMA_PATH = REPO / "schema" / "roadnetwork.json"

# Own properties by kind, with numbers: A reference with opposite (and the opposite), B plain
# reference, C single containment, D many-valued reference with opposite, E many-valued
# containment, F collection-valued attribute.
KINDS = {
    "RoadNetwork": {"B": [("BackStore", 6), ("MapMatch", 7)], "C": [("GeoReference", 1)],
                    "E": [("Roads", 3), ("Nodes", 4), ("Objects", 5)]},
    "Road": {"A": [("StartNode", 8, "Node.OutgoingRoads"), ("EndNode", 9, "Node.IncomingRoads")],
             "E": [("RoadSegments", 10), ("RoadSegmentNodes", 11)],
             "F": [("CentersX", 6), ("CentersY", 7)]},
    "Node": {"D": [("OutgoingRoads", 6, "Road.StartNode"), ("IncomingRoads", 7, "Road.EndNode")],
             "E": [("RoadSegments", 8)]},
    "RoadSegment": {"A": [("StartNode", 7, "RoadSegmentNode.OutgoingRoadSegments"),
                          ("EndNode", 8, "RoadSegmentNode.IncomingRoadSegments")],
                    "E": [("Lanes", 9), ("LaneMarkings", 10)],
                    "F": [("CentersX", 2), ("CentersY", 3), ("CentersZ", 4),
                          ("BankingAngles", 5), ("Headings", 6)]},
    "RoadSegmentNode": {"D": [("OutgoingRoadSegments", 2, "RoadSegment.StartNode"),
                              ("IncomingRoadSegments", 3, "RoadSegment.EndNode")],
                        "F": [("ForwardIndexes", 4), ("BackwardIndexes", 5)]},
    "MapMatching": {"E": [("CandidateCenters", 14)],
                    "F": [("FoundRoadIDs", 8), ("FoundDistances", 9), ("GpsCorrectedLatitude", 10),
                          ("GpsCorrectedLongitude", 11), ("RoadSegmentCentersX", 12),
                          ("RoadSegmentCentersY", 13)]},
    "Center": {"F": [("Latitude", 1), ("Longitude", 2)]},
    "Object": {"F": [("Color", 7)]},
    "BackingStoreManager": {}, "GeoReference": {}, "LaneBase": {}, "MarkingBase": {},
}

# Per class, the properties each hook handles:
# (inverseAdd/inverseRemove, inverseContainsProxyTo, convertReferencesToProxies,
#  disassociateIncoming, basicDisassociateAll, doDestroy, invalidate or None when inherited).
HOOKS = {
    "RoadNetwork": ("GeoReference Roads Nodes Objects BackStore MapMatch", "BackStore MapMatch",
                    "BackStore MapMatch", "BackStore MapMatch",
                    "GeoReference BackStore MapMatch Roads Nodes Objects",
                    "GeoReference Roads Nodes Objects", "Roads Nodes Objects"),
    "Road": ("StartNode EndNode RoadSegments RoadSegmentNodes", "StartNode EndNode",
             "StartNode EndNode", "StartNode EndNode",
             "StartNode EndNode RoadSegments RoadSegmentNodes", "RoadSegments RoadSegmentNodes",
             "CentersX CentersY RoadSegments RoadSegmentNodes"),
    "Node": ("OutgoingRoads IncomingRoads RoadSegments", "OutgoingRoads IncomingRoads",
             "OutgoingRoads IncomingRoads", "OutgoingRoads IncomingRoads",
             "OutgoingRoads IncomingRoads RoadSegments", "RoadSegments",
             "OutgoingRoads IncomingRoads RoadSegments"),
    "RoadSegment": ("StartNode EndNode Lanes LaneMarkings", "StartNode EndNode",
                    "StartNode EndNode", "StartNode EndNode",
                    "StartNode EndNode Lanes LaneMarkings", "Lanes LaneMarkings",
                    "CentersX CentersY CentersZ BankingAngles Headings Lanes LaneMarkings"),
    "RoadSegmentNode": ("OutgoingRoadSegments IncomingRoadSegments",) * 5
                       + ("", "OutgoingRoadSegments IncomingRoadSegments ForwardIndexes "
                              "BackwardIndexes"),
    "MapMatching": ("CandidateCenters", "", "", "", "CandidateCenters", "CandidateCenters",
                    "FoundRoadIDs FoundDistances GpsCorrectedLatitude GpsCorrectedLongitude "
                    "RoadSegmentCentersX RoadSegmentCentersY CandidateCenters"),
    "Center": ("", "", "", "", "", "", "Latitude Longitude"),
    "Object": ("", "", "", "", "", "", "Color"),
    "BackingStoreManager": ("", "", "", "", "", "", None),
    "GeoReference": ("", "", "", "", "", "", None),
    "LaneBase": ("", "", "", "", "", "", None),
    "MarkingBase": ("", "", "", "", "", "", None),
}

# notifyModifying numbers of inverseAdd, of inverseRemove, and of doDestroy.
ANNOUNCED = {
    "RoadNetwork": ([1, 3, 4, 5, 6, 7], [1, 6, 7], [1]),
    "Road": ([8, 9, 10, 11], [8, 9], []),
    "Node": ([6, 7, 8], [], []),
    "RoadSegment": ([7, 8, 9, 10], [7, 8], []),
    "RoadSegmentNode": ([2, 3], [], []),
    "MapMatching": ([14], [], []),
}

# Of the lane and marking classes: own properties of kind E and F.
FAMILY = {"MarkingAggregated": {"E": [("Markings", 3)]},
          "LaneKnown": {"F": [("Color", 7)]},
          "MarkingLinear": {"F": [("Color", 5), ("PositionX", 6), ("PositionY", 7),
                                  ("PositionZ", 8)]}}


def names(props):
    return " ".join(p.name for p in props)


class HookTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = schema_tool.load(str(SCHEMA_PATH))

    def cls(self, name):
        return self.s.classes_by_name[name]

    def kinds_of(self, c):
        out = {}
        for p in c.properties:
            k = gen_model.hook_kind(p)
            if not k:
                continue
            row = (p.name, p.number)
            if k in "AD":
                row += (f"{p.opposite.owner.name}.{p.opposite.name}",)
            out.setdefault(k, []).append(row)
        return out

    def test_kinds_of_the_network_classes(self):
        for name, kinds in KINDS.items():
            with self.subTest(cls=name):
                self.assertEqual(self.kinds_of(self.cls(name)), kinds)

    def test_kinds_of_the_lane_and_marking_classes(self):
        for c in self.s.classes:
            if c.name in KINDS:
                continue
            with self.subTest(cls=c.name):
                self.assertEqual(self.kinds_of(c), FAMILY.get(c.name, {}))

    def test_what_each_hook_handles(self):
        derive = (hooks.inverse_add, hooks.contains_proxy_to, hooks.convert_references,
                  hooks.disassociate_incoming, hooks.disassociate_all, hooks.destroyed,
                  hooks.invalidated)
        for name, row in HOOKS.items():
            c = self.cls(name)
            for hook, expected in zip(derive, row):
                with self.subTest(cls=name, hook=hook.__name__):
                    self.assertEqual(names(hook(c)), expected or "")

    def test_announced_numbers(self):
        for name in KINDS:
            c = self.cls(name)
            expected = ANNOUNCED.get(name, ([], [], []))
            with self.subTest(cls=name):
                self.assertEqual((hooks.announced_by_add(c), hooks.announced_by_remove(c),
                                  hooks.announced_by_destroy(c)), expected)

    def test_every_class_overrides_the_hooks(self):
        for c in self.s.classes:
            decls = "\n".join(hooks.impl_public(self.s, c))
            body = "\n".join(hooks.source(self.s, c))
            with self.subTest(cls=c.name):
                for hook in ("doDestroy", "inverseAdd", "inverseRemove", "inverseContainsProxyTo",
                             "disassociateIncoming", "convertReferencesToProxies",
                             "basicDisassociateAll"):
                    self.assertIn(f" {hook}(", decls)
                    self.assertIn(f"{c.name}::Impl::{hook}(", body)
                    self.assertIn(f"Base::{hook}(", body)
                self.assertEqual(" invalidate()" in decls, bool(hooks.invalidated(c)))


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        SCHEMA_PATH = Path(sys.argv.pop(1))
    unittest.main()
