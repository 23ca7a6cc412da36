#!/usr/bin/env python3
"""Checks the query terms that tools/model_gen/terms.py derives from the schema against the
package's reference tables of terms, typed in by hand apart from the schema.

Run: python3 tests/meta/test_gen_terms.py [SCHEMA.json] [unittest options]
"""

import sys
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import schema as schema_tool  # noqa: E402
from model_gen import terms  # noqa: E402

SCHEMA_PATH = REPO / "schema" / "roadnetwork.json"

# The network classes, in member order: (term, property, value type or class, slot); the value
# terms first, then the relation terms; and the properties without a term.
NETWORK_TERMS = {
    "BackingStoreManager": (
        [("databaseName", "DatabaseName", "std::u16string", 4)],
        [],
        []),
    "Center": ([], [], ["Latitude", "Longitude"]),
    "GeoReference": (
        [("latitudeOrigin", "LatitudeOrigin", "double", 45),
         ("longitudeOrigin", "LongitudeOrigin", "double", 46),
         ("heightOrigin", "HeightOrigin", "double", 47)],
        [],
        []),
    "LaneBase": (
        [("iD", "ID", "unsigned long", 53),
         ("leftMarkingID", "LeftMarkingID", "unsigned long", 54),
         ("rightMarkingID", "RightMarkingID", "unsigned long", 55)],
        [],
        []),
    "MapMatching": (
        [("doTrimming", "DoTrimming", "bool", 92),
         ("doBridging", "DoBridging", "bool", 93),
         ("trimThreshold", "TrimThreshold", "unsigned long", 94),
         ("outputGPSCandidates", "OutputGPSCandidates", "bool", 95),
         ("outputCorrectedGPSPoints", "OutputCorrectedGPSPoints", "bool", 96),
         ("outputRoadCenters", "OutputRoadCenters", "bool", 97),
         ("outputDistances", "OutputDistances", "bool", 98)],
        [("candidateCenters", "CandidateCenters", "Center", 105)],
        ["FoundRoadIDs", "FoundDistances", "GpsCorrectedLatitude", "GpsCorrectedLongitude",
         "RoadSegmentCentersX", "RoadSegmentCentersY"]),
    "MarkingBase": ([("iD", "ID", "unsigned long", 132)], [], []),
    "Node": (
        [("iD", "ID", "unsigned long", 172),
         ("name", "Name", "std::u16string", 173),
         ("positionX", "PositionX", "double", 174),
         ("positionY", "PositionY", "double", 175),
         ("positionZ", "PositionZ", "double", 176),
         ("hasPositionIndicator", "hasPositionIndicator", "bool", 180)],
        [("outgoingRoads", "OutgoingRoads", "Road", 177),
         ("incomingRoads", "IncomingRoads", "Road", 178),
         ("roadSegments", "RoadSegments", "RoadSegment", 179)],
        []),
    "Object": (
        [("iD", "ID", "unsigned long", 188),
         ("name", "Name", "std::u16string", 189),
         ("type", "Type", "ObjectType", 190),
         ("positionX", "PositionX", "double", 191),
         ("positionY", "PositionY", "double", 192),
         ("positionZ", "PositionZ", "double", 193),
         ("length", "Length", "double", 195),
         ("width", "Width", "double", 196),
         ("height", "Height", "double", 197),
         ("roll", "Roll", "double", 198),
         ("pitch", "Pitch", "double", 199),
         ("yaw", "Yaw", "double", 200)],
        [],
        ["Color"]),
    "Road": (
        [("iD", "ID", "unsigned long", 208),
         ("dSID", "DSID", "unsigned long", 209),
         ("name", "Name", "std::u16string", 210),
         ("weight", "Weight", "double", 211),
         ("direction", "Direction", "DirectionOfTravel", 212)],
        [("startNode", "StartNode", "Node", 215),
         ("endNode", "EndNode", "Node", 216),
         ("roadSegments", "RoadSegments", "RoadSegment", 217),
         ("roadSegmentNodes", "RoadSegmentNodes", "RoadSegmentNode", 218)],
        ["CentersX", "CentersY"]),
    "RoadNetwork": (
        [("axesOrientation", "AxesOrientation", "AxesOrientationType", 236)],
        [("geoReference", "GeoReference", "GeoReference", 235),
         ("backStore", "BackStore", "BackingStoreManager", 240),
         ("mapMatch", "MapMatch", "MapMatching", 241),
         ("roads", "Roads", "Road", 237),
         ("nodes", "Nodes", "Node", 238),
         ("objects", "Objects", "Object", 239)],
        []),
    "RoadSegment": (
        [("iD", "ID", "unsigned long", 274)],
        [("startNode", "StartNode", "RoadSegmentNode", 280),
         ("endNode", "EndNode", "RoadSegmentNode", 281),
         ("lanes", "Lanes", "LaneBase", 282),
         ("laneMarkings", "LaneMarkings", "MarkingBase", 283)],
        ["CentersX", "CentersY", "CentersZ", "BankingAngles", "Headings"]),
    "RoadSegmentNode": (
        [("iD", "ID", "unsigned long", 293),
         ("taperShape", "TaperShape", "TaperType", 298),
         ("taperLength", "TaperLength", "double", 299)],
        [("outgoingRoadSegments", "OutgoingRoadSegments", "RoadSegment", 294),
         ("incomingRoadSegments", "IncomingRoadSegments", "RoadSegment", 295)],
        ["ForwardIndexes", "BackwardIndexes"]),
}

# The own members of the lane and marking classes' term sets, in member order.
FAMILY_TERMS = {
    "LaneKnown": [("direction", "DirectionOfTravel"), ("width", "double"),
                  ("strength", "double")],
    "MarkingAggregatable": [("segmentRange", "double")],
    "MarkingAggregated": [("type", "MarkingType"), ("markings", "MarkingBase")],
    "MarkingLinear": [("width", "double"), ("strength", "double")],
    "MarkingWithDashes": [("length", "double"), ("space", "double")],
    "LaneFactory": [],
    "MarkingFactory": [],
}
for lane in ("LaneBicycle", "LaneBorder", "LaneDriving", "LaneExpress", "LaneHOV", "LaneParking",
             "LaneRestricted", "LaneShoulder", "LaneUnknown", "LaneUnsupported"):
    FAMILY_TERMS[lane] = [("type", "LaneType")]
for marking in ("MarkingDashed", "MarkingDashedSolid", "MarkingDoubleDashed",
                "MarkingSolidDashed", "MarkingDoubleSolid", "MarkingSolid", "MarkingUnknown",
                "MarkingUnmarked", "MarkingUnsupported"):
    FAMILY_TERMS[marking] = [("type", "MarkingType")]


class Terms(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = schema_tool.load(SCHEMA_PATH)

    def derived(self, c):
        return [(terms.term_name(p), p.name, terms.term_type(p), p.slot)
                for p in terms.own_terms(c)]

    def test_network_classes_have_the_reference_terms_in_member_order(self):
        for name, (values, relations, without) in NETWORK_TERMS.items():
            c = self.s.classes_by_name[name]
            with self.subTest(name):
                self.assertEqual(self.derived(c), values + relations)
                self.assertEqual([terms.term_kind(p) for p in terms.own_terms(c)],
                                 ["value"] * len(values) + ["relation"] * len(relations))
                self.assertEqual([p.name for p in c.properties if not terms.term_kind(p)],
                                 without)
                # Root classes: the static terms are the term set's members.
                self.assertEqual(terms.static_terms(c), terms.own_terms(c))

    def test_there_are_63_static_terms_on_the_network_classes(self):
        self.assertEqual(sum(len(terms.static_terms(self.s.classes_by_name[n]))
                             for n in NETWORK_TERMS), 63)

    def test_the_lane_and_marking_classes_have_the_reference_own_terms(self):
        for name, expected in FAMILY_TERMS.items():
            c = self.s.classes_by_name[name]
            with self.subTest(name):
                self.assertEqual([(terms.term_name(p), terms.term_type(p))
                                  for p in terms.own_terms(c)], expected)

    def test_every_class_is_covered(self):
        self.assertEqual(set(NETWORK_TERMS) | set(FAMILY_TERMS), set(self.s.classes_by_name))

    def test_a_subclass_repeats_its_ancestors_terms_first(self):
        bicycle = self.s.classes_by_name["LaneBicycle"]
        self.assertEqual([terms.term_name(p) for p in terms.static_terms(bicycle)],
                         ["iD", "leftMarkingID", "rightMarkingID", "direction", "width",
                          "strength", "type"])
        self.assertEqual([terms.term_name(p) for p in
                          terms.static_terms(self.s.classes_by_name["LaneKnown"])],
                         ["iD", "leftMarkingID", "rightMarkingID", "direction", "width",
                          "strength"])
        # The inherited term holds the declaring class's property.
        self.assertEqual(terms.static_terms(bicycle)[0].slot, 53)
        self.assertEqual(terms.static_terms(bicycle)[0].owner.name, "LaneBase")

    def test_names_lower_only_the_first_character(self):
        for dotted, name in [("Road.DSID", "dSID"), ("Node.ID", "iD"),
                             ("MapMatching.OutputGPSCandidates", "outputGPSCandidates"),
                             ("Node.Name", "name"),
                             ("Node.hasPositionIndicator", "hasPositionIndicator")]:
            self.assertEqual(terms.term_name(self.s.find_property(dotted)), name)

    def test_term_sets_derive_from_the_parent_class_s(self):
        for name, base in [("Road", "tq::kelv::ModelElement::Constrainables"),
                           ("Center", "tq::kelv::ModelElement::Constrainables"),
                           ("LaneKnown", "LaneBase::Constrainables"),
                           ("LaneBicycle", "LaneKnown::Constrainables"),
                           ("MarkingAggregated", "MarkingBase::Constrainables")]:
            self.assertEqual(terms.base_term_set(self.s.classes_by_name[name]), base)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        SCHEMA_PATH = Path(sys.argv.pop(1)).resolve()
    unittest.main()
