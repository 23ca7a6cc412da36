#!/usr/bin/env python3
"""Checks what tools/model_gen/host.py derives for the host class wrappers against the
package's reference host tables, typed in by hand apart from the schema: properties in the
host's order with their type specs and access, createInto methods, operations with their specs,
the methods by name, the operations left out, and the order of the package's registrations; and
what the generator writes from them.

Run: python3 tests/meta/test_gen_host.py [SCHEMA.json] [unittest options]
"""

import copy
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import schema as schema_tool  # noqa: E402
from model_gen import host  # noqa: E402

SCHEMA_PATH = REPO / "schema" / "roadnetwork.json"

RN = "driving.roadnetwork."
D, U, L, S = "double scalar", "uint64 scalar", "logical scalar", "VobjFactoryString scalar"
DV, UV, SV = "double vector", "uint64 vector", "VobjFactoryString vector"
PSET, SET = "tq.kelv.PrimitiveSet", "tq.kelv.Set"
RW, RO = True, False

# class: ([(property, spec, settable)], [(createInto child property, child class)],
#         [(operation, output spec, [input specs after the object])], [by name])
REFERENCE = {
    "RoadNetwork": (
        [("GeoReference", RN + "GeoReference", RW), ("AxesOrientation", RN + "AxesOrientationType", RW),
         ("BackStore", RN + "BackingStoreManager", RW), ("MapMatch", RN + "MapMatching", RW),
         ("Roads", SET, RO), ("Nodes", SET, RO), ("Objects", SET, RO)],
        [("GeoReference", "GeoReference")],
        [("addRoad", "void", [RN + "Road"]), ("addNode", "void", [RN + "Node"]),
         ("addObject", "void", [RN + "Object"]), ("predecessors", UV, [U]),
         ("successors", UV, [U]), ("createAllNodes", "void", [UV, SV, DV]),
         ("createAllRoads", "void", [UV, SV, DV, DV, UV, UV])],
        ["getDigraph"]),
    "GeoReference": (
        [("LatitudeOrigin", D, RO), ("LongitudeOrigin", D, RO), ("HeightOrigin", D, RO)],
        [], [("setOrigin", "void", [D, D, D])], []),
    "Center": ([("Latitude", PSET, RO), ("Longitude", PSET, RO)], [], [], []),
    "Node": (
        [("ID", U, RW), ("Name", S, RW), ("PositionX", D, RO), ("PositionY", D, RO),
         ("PositionZ", D, RO), ("OutgoingRoads", SET, RO), ("IncomingRoads", SET, RO),
         ("RoadSegments", SET, RO)],
        [],
        [("setPosition", "void", [DV]), ("hasPosition", L, []), ("getPosition", DV, []),
         ("addRoadSegment", "void", [RN + "RoadSegment"])],
        []),
    "Road": (
        [("ID", U, RW), ("DSID", U, RW), ("Name", S, RW), ("Weight", D, RW),
         ("Direction", RN + "DirectionOfTravel", RW), ("StartNode", RN + "Node", RW),
         ("EndNode", RN + "Node", RW), ("CentersX", PSET, RO), ("CentersY", PSET, RO),
         ("RoadSegments", SET, RO), ("RoadSegmentNodes", SET, RO)],
        [("RoadSegments", "RoadSegment")],
        [("addRoadSegment", "void", [RN + "RoadSegment"]),
         ("createAllRoadSegmentNodes", "void", [UV]),
         ("createAllRoadSegments", "void", [UV, UV, UV]), ("setGeometry", "void", [DV, DV])],
        []),
    "Object": (
        [("ID", U, RW), ("Name", S, RW), ("Type", RN + "ObjectType", RW), ("PositionX", D, RO),
         ("PositionY", D, RO), ("PositionZ", D, RO), ("Length", D, RW), ("Width", D, RW),
         ("Height", D, RW), ("Roll", D, RW), ("Pitch", D, RW), ("Yaw", D, RW),
         ("Color", PSET, RO)],
        [], [("setPosition", "void", [D, D, D]), ("setColor", "void", [DV])], []),
    "RoadSegmentNode": (
        [("ID", U, RW), ("TaperShape", RN + "TaperType", RW), ("TaperLength", D, RW),
         ("OutgoingRoadSegments", SET, RO), ("IncomingRoadSegments", SET, RO),
         ("ForwardIndexes", PSET, RO), ("BackwardIndexes", PSET, RO)],
        [],
        [("setForwardIndexes", "void", [UV]), ("setBackwardIndexes", "void", [UV]),
         ("getForwardIndexes", UV, [U]), ("getBackwardIndexes", UV, [U])],
        []),
    "MapMatching": (
        [("DoTrimming", L, RW), ("DoBridging", L, RW), ("TrimThreshold", U, RW),
         ("OutputGPSCandidates", L, RW), ("OutputCorrectedGPSPoints", L, RW),
         ("OutputRoadCenters", L, RW), ("OutputDistances", L, RW), ("FoundRoadIDs", PSET, RO),
         ("FoundDistances", PSET, RO), ("GpsCorrectedLatitude", PSET, RO),
         ("GpsCorrectedLongitude", PSET, RO), ("RoadSegmentCentersX", PSET, RO),
         ("RoadSegmentCentersY", PSET, RO), ("CandidateCenters", SET, RO)],
        [("CandidateCenters", "Center")],
        [("findRoadsByNodeProximityInM", "void", [DV, DV, D, D]),
         ("findRoadsByNodeProximityInDeg", "void", [DV, DV, D, D]),
         ("approxGreatCircleDistance", DV, [D, D, DV, DV, D, D]), ("approxNorm", D, [D, D])],
        []),
    "RoadSegment": (
        [("ID", U, RW), ("StartNode", RN + "RoadSegmentNode", RW),
         ("EndNode", RN + "RoadSegmentNode", RW), ("CentersX", PSET, RO), ("CentersY", PSET, RO),
         ("CentersZ", PSET, RO), ("BankingAngles", PSET, RO), ("Headings", PSET, RO),
         ("Lanes", SET, RO), ("LaneMarkings", SET, RO)],
        [("Lanes", "LaneBase"), ("LaneMarkings", "MarkingBase")],
        [("setGeometry", "void", [DV] * 5), ("getLaneMarkingByID", RN + "MarkingBase", [U])],
        []),
    "BackingStoreManager": (
        [("DatabaseName", S, RW)], [],
        [("attachAndSyncWithDataStore", "void", [S]),
         ("attachAndSyncWithModelAndDatasource", "void", [S]),
         ("resetDataSource", "void", []), ("destroyAllContents", "void", []),
         ("findRoadIDsByNodeLocation", UV, [D] * 4), ("findRoadsByNodeLocation", RN + "Road", [D] * 4),
         ("findNodesByLocation", RN + "Node", [D] * 4),
         ("findObjectsByLocation", RN + "Object", [D] * 4),
         ("findNodeByIDs", RN + "Node", [UV]), ("findRoadByIDs", RN + "Road", [UV]),
         ("findRoadByDSIDs", RN + "Road", [UV]), ("findRoadSegmentByIDs", RN + "RoadSegment", [UV]),
         ("findObjectByIDs", RN + "Object", [UV])],
        []),
}

# Own operations that the host is not told of, and why.
LEFT_OUT = [("RoadNetwork", "findIntersectionNode", "an output argument"),
            ("RoadNetwork", "computePredecessorSuccessor", "not public"),
            ("Road", "addRoadSegmentNode", "not public"),
            ("Road", "getRoadSegmentNodeByID", "not public")]

# The package's registrations in the reference order: the classes, then the enumerations.
REGISTRATIONS = [RN + n for n in (
    "BackingStoreManager Center GeoReference LaneBase LaneBicycle LaneBorder LaneDriving "
    "LaneExpress LaneFactory LaneHOV LaneKnown LaneParking LaneRestricted LaneShoulder "
    "LaneUnknown LaneUnsupported MapMatching MarkingAggregatable MarkingAggregated MarkingBase "
    "MarkingDashed MarkingDashedSolid MarkingDoubleDashed MarkingDoubleSolid MarkingFactory "
    "MarkingLinear MarkingSolid MarkingSolidDashed MarkingUnknown MarkingUnmarked "
    "MarkingUnsupported MarkingWithDashes Node Object Road RoadNetwork RoadSegment "
    "RoadSegmentNode AxesOrientationType DirectionOfTravel LaneType MarkingType ObjectType "
    "TaperType").split()]


def raw():
    return json.loads(SCHEMA_PATH.read_text(encoding="utf-8"))


class Declarations(unittest.TestCase):
    def setUp(self):
        self.schema = schema_tool.load(SCHEMA_PATH)

    def cls(self, name):
        return self.schema.classes_by_name[name]

    def test_properties_in_the_hosts_order_with_spec_and_access(self):
        for name, (properties, _, _, _) in REFERENCE.items():
            with self.subTest(name):
                got = [(hp.prop.name, hp.spec.host, hp.settable)
                       for hp in host.host_properties(self.schema, self.cls(name))]
                self.assertEqual(got, properties)

    def test_create_into_for_each_settable_containment(self):
        for name, (_, into, _, _) in REFERENCE.items():
            with self.subTest(name):
                self.assertEqual([(p.name, p.type) for p in host.create_into(self.cls(name))],
                                 into)

    def test_operations_with_their_specs_in_model_order(self):
        for name, (_, _, operations, named) in REFERENCE.items():
            with self.subTest(name):
                got = [(ho.operation.name, ho.result.host, [i.host for i in ho.inputs])
                       for ho in host.host_operations(self.schema, self.cls(name))]
                self.assertEqual(got, operations)
                self.assertEqual([o.name for o in host.by_name(self.cls(name))], named)

    def test_left_out_operations_and_properties(self):
        for cls, op, why in LEFT_OUT:
            with self.subTest(op):
                c = self.cls(cls)
                self.assertEqual(host.operation_kind(c.find_operation(op)), "", why)
        node = [hp.prop.name for hp in host.host_properties(self.schema, self.cls("Node"))]
        self.assertNotIn("hasPositionIndicator", node)

    def test_static_operations_take_the_model_and_the_marshaled_enumeration(self):
        for cls, op, result, enum in (("LaneFactory", "createLane", "LaneBase", "LaneType"),
                                      ("MarkingFactory", "createMarking", "MarkingBase",
                                       "MarkingType")):
            with self.subTest(op):
                c = self.cls(cls)
                self.assertEqual(host.operation_kind(c.find_operation(op)), "static")
                got = [(ho.operation.name, ho.result, ho.inputs)
                       for ho in host.host_operations(self.schema, c)]
                self.assertEqual(got, [(op, host.Spec(f"Element<{result}>", RN + result),
                                        [host.Spec("ModelInput", "tq.kelv.Model"),
                                         host.Spec(f"MarshaledEnumeration<{enum}>", RN + enum)])])
                self.assertEqual(host.method_classes(self.schema, c), [op[0].upper() + op[1:]])

    def test_a_model_input_is_for_static_operations_only(self):
        data = raw()
        road = next(c for c in data["classes"] if c["name"] == "Road")
        op = next(o for o in road["operations"] if o["name"] == "setGeometry")
        op["args"][0]["type"] = "Model"
        op["args"][0]["many"] = False
        s = schema_tool.parse(copy.deepcopy(data))
        with self.assertRaises(schema_tool.SchemaError):
            host.host_operations(s, s.classes_by_name["Road"])

    def test_registrations_in_the_packages_order(self):
        self.assertEqual(host.registrations(self.schema), REGISTRATIONS)

    def test_an_argument_without_a_host_spec_is_refused(self):
        data = raw()
        road = next(c for c in data["classes"] if c["name"] == "Road")
        op = next(o for o in road["operations"] if o["name"] == "setGeometry")
        op["args"][0]["type"] = "DirectionOfTravel"
        s = schema_tool.parse(copy.deepcopy(data))
        with self.assertRaises(schema_tool.SchemaError) as caught:
            host.host_operations(s, s.classes_by_name["Road"])
        self.assertIn("Road.setGeometry.rcx", str(caught.exception))


class Emission(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        done = subprocess.run([sys.executable, str(REPO / "tools" / "gen_model.py"),
                               "--schema", str(SCHEMA_PATH), "--out", cls.tmp.name],
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        cls.out = Path(cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def read(self, path):
        return (self.out / path).read_text()

    def test_one_wrapper_per_class_with_its_method_classes(self):
        schema = schema_tool.load(SCHEMA_PATH)
        for c in schema.classes:
            with self.subTest(c.name):
                header = self.read(f"include/roadnetwork/host/wrappers/"
                                   f"{host._g().snake(c.name)}_wrapper.hpp")
                self.assertIn(f"class {c.name}Wrapper : public tq::kelv::vi::TQKWrapperInfo"
                              f"<{c.name}>", header)
                self.assertTrue((self.out / host.wrapper_source(c)).exists())
        road = self.read("include/roadnetwork/host/wrappers/road_wrapper.hpp")
        for m in ("CreateIntoRoadSegments", "AddRoadSegment", "CreateAllRoadSegmentNodes",
                  "CreateAllRoadSegments", "SetGeometry"):
            self.assertIn(f"  class {m};", road)

    def test_a_method_class_instantiates_the_call_template_with_the_member(self):
        road = self.read("src/host/road_wrapper.cpp")
        self.assertIn("class RoadWrapper::SetGeometry : public tq::kelv::vi::Operation<Road, "
                      "&Road::Impl::setGeometry, spec::Void, spec::DoubleVector, "
                      "spec::DoubleVector>", road)
        self.assertIn("tq::kelv::vi::CreateInto<Road, RoadSegment, "
                      "&Road::Impl::createIntoRoadSegments>", road)
        # An operation that shares its name with an accessor names its member by its type.
        node = self.read("src/host/road_segment_node_wrapper.cpp")
        self.assertIn("static_cast<std::vector<unsigned long> (RoadSegmentNode::Impl::*)"
                      "(unsigned long) const>(&RoadSegmentNode::Impl::getForwardIndexes)", node)

    def test_a_static_method_class_calls_the_handles_function(self):
        text = self.read("src/host/lane_factory_wrapper.cpp")
        self.assertIn("class LaneFactoryWrapper::CreateLane : public tq::kelv::vi::StaticOperation"
                      "<&LaneFactory::createLane, spec::Element<LaneBase>, spec::ModelInput, "
                      "spec::MarshaledEnumeration<LaneType>>", text)
        self.assertIn('tq::kelv::vi::method<LaneFactoryWrapper::CreateLane>("createLane")', text)
        self.assertIn("  class CreateMarking;",
                      self.read("include/roadnetwork/host/wrappers/marking_factory_wrapper.hpp"))

    def test_superclass_and_by_name_in_the_description(self):
        self.assertIn("&driving::roadnetwork::LaneKnown::metaClass",
                      self.read("src/host/lane_bicycle_wrapper.cpp"))
        network = self.read("src/host/road_network_wrapper.cpp")
        self.assertIn('constexpr char const* const byName[] = {\n    "getDigraph",', network)
        self.assertNotIn("findIntersectionNode", network)

    def test_registrations_list_the_classes_then_the_enumerations(self):
        text = self.read("src/host/registrations.cpp")
        rows = [line.strip().rstrip(",") for line in text.splitlines()
                if line.strip().startswith("&")]
        self.assertEqual(len(rows), len(REGISTRATIONS))
        self.assertEqual(rows[0], "&driving::roadnetwork::vi::BackingStoreManagerWrapper::registerClass")
        self.assertEqual(rows[37], "&driving::roadnetwork::vi::RoadSegmentNodeWrapper::registerClass")
        self.assertEqual(rows[38],
                         "&EnumWrapper<driving::roadnetwork::AxesOrientationType>::registerClass")

    def test_the_list_names_every_output(self):
        done = subprocess.run([sys.executable, str(REPO / "tools" / "gen_model.py"),
                               "--schema", str(SCHEMA_PATH), "--out", str(self.out), "--list"],
                              capture_output=True, text=True, timeout=120)
        listed = set(done.stdout.strip().split(";"))
        self.assertIn("src/host/registrations.cpp", listed)
        self.assertIn("src/host/road_wrapper.cpp", listed)
        self.assertIn("include/roadnetwork/host/wrappers/road_wrapper.hpp", listed)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        SCHEMA_PATH = Path(sys.argv.pop(1)).resolve()
    unittest.main()
