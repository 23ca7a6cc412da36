#!/usr/bin/env python3
"""Checks what the metamodel generator derives for the registrations against the package's
reference tables, typed in by hand apart from the schema: the 48 operations with an invoker in
the order of the weave, each with its invoker kind, result and parameters (as the
implementation's types, references dropped), the five without, the 40 invoker classes, and the
44 types in the order of their registration.

Run: python3 tests/meta/test_gen_registrations.py [SCHEMA.json] [unittest options]
"""

import re
import sys
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import gen_meta  # noqa: E402
import schema as schema_tool  # noqa: E402

SCHEMA_PATH = REPO / "schema" / "roadnetwork.json"

S, U, D = "std::u16string", "unsigned long", "double"
VS, VU, VD = f"std::vector<{S}>", f"std::vector<{U}>", f"std::vector<{D}>"
I, C = "Invoker", "ConstInvoker"

# (class, operation, invoker, result, parameters), in the order of the weave.
INVOKERS = [
    ("BackingStoreManager", "attachAndSyncWithDataStore", I, "void", [S]),
    ("BackingStoreManager", "attachAndSyncWithModelAndDatasource", I, "void", [S]),
    ("BackingStoreManager", "resetDataSource", I, "void", []),
    ("BackingStoreManager", "destroyAllContents", I, "void", []),
    ("BackingStoreManager", "findRoadIDsByNodeLocation", I, VU, [D, D, D, D]),
    ("BackingStoreManager", "findRoadsByNodeLocation", I, "std::vector<Road>", [D, D, D, D]),
    ("BackingStoreManager", "findNodesByLocation", I, "std::vector<Node>", [D, D, D, D]),
    ("BackingStoreManager", "findObjectsByLocation", I, "std::vector<Object>", [D, D, D, D]),
    ("BackingStoreManager", "findNodeByIDs", I, "std::vector<Node>", [VU]),
    ("BackingStoreManager", "findRoadByIDs", I, "std::vector<Road>", [VU]),
    ("BackingStoreManager", "findRoadByDSIDs", I, "std::vector<Road>", [VU]),
    ("BackingStoreManager", "findRoadSegmentByIDs", I, "std::vector<RoadSegment>", [VU]),
    ("BackingStoreManager", "findObjectByIDs", I, "std::vector<Object>", [VU]),
    ("GeoReference", "setOrigin", I, "void", [D, D, D]),
    ("LaneBase", "setLeftMarkingID", I, "void", [U]),
    ("LaneBase", "setRightMarkingID", I, "void", [U]),
    ("LaneKnown", "setColor", I, "void", [VD]),
    ("MapMatching", "findRoadsByNodeProximityInM", I, "void", [VD, VD, D, D]),
    ("MapMatching", "findRoadsByNodeProximityInDeg", I, "void", [VD, VD, D, D]),
    ("MapMatching", "approxGreatCircleDistance", I, VD, [D, D, VD, VD, D, D]),
    ("MapMatching", "approxNorm", C, D, [D, D]),
    ("MarkingLinear", "setPosition", I, "void", [VD, VD, VD]),
    ("MarkingLinear", "setColor", I, "void", [VD]),
    ("Node", "setPosition", I, "void", [VD]),
    ("Node", "hasPosition", C, "bool", []),
    ("Node", "getPosition", C, VD, []),
    ("Node", "addRoadSegment", I, "void", ["RoadSegment"]),
    ("Object", "setPosition", I, "void", [D, D, D]),
    ("Object", "setColor", I, "void", [VD]),
    ("Road", "addRoadSegment", I, "void", ["RoadSegment"]),
    ("Road", "createAllRoadSegmentNodes", I, "void", [VU]),
    ("Road", "createAllRoadSegments", I, "void", [VU, VU, VU]),
    ("Road", "addRoadSegmentNode", I, "void", ["RoadSegmentNode"]),
    ("Road", "getRoadSegmentNodeByID", C, "RoadSegmentNode", [U]),
    ("Road", "setGeometry", I, "void", [VD, VD]),
    ("RoadNetwork", "addRoad", I, "void", ["Road"]),
    ("RoadNetwork", "addNode", I, "void", ["Node"]),
    ("RoadNetwork", "addObject", I, "void", ["Object"]),
    ("RoadNetwork", "predecessors", C, VU, [U]),
    ("RoadNetwork", "successors", C, VU, [U]),
    ("RoadNetwork", "createAllNodes", I, "void", [VU, VS, VD]),
    ("RoadNetwork", "createAllRoads", I, "void", [VU, VS, VD, VD, VU, VU]),
    ("RoadSegment", "setGeometry", I, "void", [VD, VD, VD, VD, VD]),
    ("RoadSegment", "getLaneMarkingByID", C, "MarkingBase", [U]),
    ("RoadSegmentNode", "setForwardIndexes", I, "void", [VU]),
    ("RoadSegmentNode", "setBackwardIndexes", I, "void", [VU]),
    ("RoadSegmentNode", "getForwardIndexes", C, VU, [U]),
    ("RoadSegmentNode", "getBackwardIndexes", C, VU, [U]),
]

WITHOUT_INVOKER = {("LaneFactory", "createLane"), ("MarkingFactory", "createMarking"),
                   ("RoadNetwork", "computePredecessorSuccessor"),
                   ("RoadNetwork", "findIntersectionNode"), ("RoadNetwork", "getDigraph")}

CLASSES = ["BackingStoreManager", "Center", "GeoReference", "LaneBase", "LaneBicycle",
           "LaneBorder", "LaneDriving", "LaneExpress", "LaneFactory", "LaneHOV", "LaneKnown",
           "LaneParking", "LaneRestricted", "LaneShoulder", "LaneUnknown", "LaneUnsupported",
           "MapMatching", "MarkingAggregatable", "MarkingAggregated", "MarkingBase",
           "MarkingDashed", "MarkingDashedSolid", "MarkingDoubleDashed", "MarkingDoubleSolid",
           "MarkingFactory", "MarkingLinear", "MarkingSolid", "MarkingSolidDashed",
           "MarkingUnknown", "MarkingUnmarked", "MarkingUnsupported", "MarkingWithDashes", "Node",
           "Object", "Road", "RoadNetwork", "RoadSegment", "RoadSegmentNode"]
ENUMS = ["AxesOrientationType", "DirectionOfTravel", "LaneType", "MarkingType", "ObjectType",
         "TaperType"]


def decayed(cpp: str) -> str:
    """A parameter as the tables write it: without const reference."""
    return re.sub(r" const&$", "", cpp)


class Registrations(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = schema_tool.load(SCHEMA_PATH)
        cls.ops = [o for c in cls.s.classes for o in c.operations]

    def test_the_invokers_in_weave_order_with_their_signatures(self):
        derived = [(o.owner.name, o.name, "ConstInvoker" if o.const else "Invoker",
                    gen_meta.result_cpp(o), [decayed(gen_meta.param_cpp(a)) for a in o.args])
                   for o in self.ops if o.invoker]
        self.assertEqual(derived, INVOKERS)

    def test_five_operations_have_none(self):
        self.assertEqual({(o.owner.name, o.name) for o in self.ops if not o.invoker},
                         WITHOUT_INVOKER)

    def test_forty_invoker_classes_serve_the_forty_eight(self):
        kinds = {gen_meta.invoker_type(o) for o in self.ops if o.invoker}
        self.assertEqual(len(kinds), 40)

    def test_only_classes_with_written_operations_get_invokers(self):
        written = {"LaneBase"}
        emitted = [o.name for o in self.ops if gen_meta.gets_invoker(o, written)]
        self.assertEqual(emitted, ["setLeftMarkingID", "setRightMarkingID"])
        stems = {gen_meta.snake(n) for n in ("LaneHOV", "RoadSegmentNode", "BackingStoreManager")}
        self.assertEqual(stems, {"lane_hov", "road_segment_node", "backing_store_manager"})

    def test_types_in_registration_order(self):
        self.assertEqual([c.name for c in self.s.classes], CLASSES)
        self.assertEqual([e.name for e in self.s.enums], ENUMS)

    def test_each_enumeration_gets_its_three_serializers_in_order(self):
        lines = gen_meta.registration_serializers(self.s.enums[2])
        self.assertEqual([re.search(r", \"(\w*)\"\);$", l).group(1) for l in lines],
                         ["", "ID", "PublicID"])
        self.assertEqual([re.search(r"meta::(\w+)<", l.split("make_unique<")[1]).group(1)
                          for l in lines],
                         ["EnumPropertySerializerAsName", "EnumPropertySerializerAsValue",
                          "EnumPropertySerializerAsPublicId"])

    def test_each_enumeration_info_names_its_slot_and_short_name(self):
        text = gen_meta.gen_enumerations(self.s)
        infos = re.findall(r"EnumInfo<driving::roadnetwork::(\w+)> \{\n"
                           r".*qualifiedName = u\"([\w.]+)\";\n"
                           r".*shortName = \"(\w+)\";\n"
                           r".*slot = (\d+);", text)
        self.assertEqual(infos, [
            ("AxesOrientationType", "driving.roadnetwork.AxesOrientationType",
             "AxesOrientationType", "309"),
            ("DirectionOfTravel", "driving.roadnetwork.DirectionOfTravel", "DirectionOfTravel",
             "312"),
            ("LaneType", "driving.roadnetwork.LaneType", "LaneType", "318"),
            ("MarkingType", "driving.roadnetwork.MarkingType", "MarkingType", "330"),
            ("ObjectType", "driving.roadnetwork.ObjectType", "ObjectType", "341"),
            ("TaperType", "driving.roadnetwork.TaperType", "TaperType", "352")])
        listed = re.search(r"using Enumerations = ::roadnetwork::runtime::EnumList<(.*)>;", text)
        self.assertEqual(re.findall(r"roadnetwork::(\w+)", listed.group(1)),
                         [name for name, *_ in infos])


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1].endswith(".json"):
        SCHEMA_PATH = Path(sys.argv.pop(1))
    unittest.main()
