#!/usr/bin/env python3
"""Checks the package schema against the package's reference figures.

The tables below are the package's reference tables, typed in by hand apart
from the schema; the tests compare them with what tools/schema.py derives from the
JSON file, so a slip in either the data or the numbering rule shows up here.
The last groups check that the loader rejects broken schemas.

Run: python3 tests/meta/test_schema.py [SCHEMA.json] [unittest options]
"""

import collections
import copy
import json
import subprocess
import sys
import tempfile
import unittest
import uuid
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools"))
import schema as schema_tool  # noqa: E402

SCHEMA_PATH = REPO / "schema" / "roadnetwork.json"

ROOT_UUID = "54d6a5c8-f0fd-38bc-8c51-a5cc7a02e12d"

# ---------------------------------------------------------------------------
# Reference tables

CLASS_TABLE = [  # (class, slot, supertype, UUID)
    ("BackingStoreManager", 3, "tq::kelv::ModelElement", "153f0ebc-9acc-3d17-8ea8-ed9825289279"),
    ("Center", 41, "tq::kelv::ModelElement", "d429ae7f-808e-3ec9-a5f0-1e06c76d823b"),
    ("GeoReference", 44, "tq::kelv::ModelElement", "25fdcaa3-7201-364d-bde6-9fa6b9fcbee9"),
    ("LaneBase", 52, "tq::kelv::ModelElement", "f8537f97-3cc5-3701-b00d-a02c4e8e665a"),
    ("LaneBicycle", 60, "LaneKnown", "ba871098-dd6a-37a9-aa1e-f165c6a147d1"),
    ("LaneBorder", 62, "LaneKnown", "b9343d1e-0299-3962-a5c9-afb282f1a035"),
    ("LaneDriving", 64, "LaneKnown", "8039a69a-9893-30a6-a229-6515130be408"),
    ("LaneExpress", 66, "LaneKnown", "dbaaa0a2-d5a4-3587-bcb1-67c58b60976d"),
    ("LaneFactory", 68, "tq::kelv::ModelElement", "af57a005-682c-35ac-8967-1ff43257f4e8"),
    ("LaneHOV", 72, "LaneKnown", "9b436f32-ca5b-33ca-bf13-70cc6d8d5a9c"),
    ("LaneKnown", 74, "LaneBase", "a02909ef-b37d-3478-87da-77150c1a7ccd"),
    ("LaneParking", 81, "LaneKnown", "04470715-c3cb-3090-a9c0-3b672da35136"),
    ("LaneRestricted", 83, "LaneKnown", "aa1e4a34-d3eb-35ac-879f-a79815a63e2a"),
    ("LaneShoulder", 85, "LaneKnown", "f607b539-3639-3d22-b650-9e900fdd003d"),
    ("LaneUnknown", 87, "LaneBase", "b0573cb4-6969-3b34-9de1-7ba44c02143a"),
    ("LaneUnsupported", 89, "LaneBase", "256fd9b4-69ca-392d-82c5-7ae6334e12fb"),
    ("MapMatching", 91, "tq::kelv::ModelElement", "6371288d-d1bb-38d2-96a1-04515b0d2e42"),
    ("MarkingAggregatable", 126, "MarkingBase", "5ba8be81-c1b9-3333-9897-992b84941ced"),
    ("MarkingAggregated", 128, "MarkingBase", "b5cdef1b-2d7c-3001-9550-0f9b167109b5"),
    ("MarkingBase", 131, "tq::kelv::ModelElement", "f8ebed9b-f269-306a-8868-cc7a1bdeaf29"),
    ("MarkingDashed", 133, "MarkingWithDashes", "d42684f0-ae5e-37df-be67-a587e97d40e6"),
    ("MarkingDashedSolid", 135, "MarkingWithDashes", "ebfe820a-5fe0-3f3e-a4b3-ab4a1b411eaf"),
    ("MarkingDoubleDashed", 137, "MarkingWithDashes", "1b2a6e6b-7243-3323-8d61-ba5591e331ac"),
    ("MarkingDoubleSolid", 139, "MarkingLinear", "8c9c9103-2414-37a6-90e1-d6df8bc08809"),
    ("MarkingFactory", 141, "tq::kelv::ModelElement", "a18d3c43-58ff-31b0-9c9b-dd313c7ad352"),
    ("MarkingLinear", 145, "MarkingAggregatable", "1b1fba41-d4e8-3b59-8592-2247dc994348"),
    ("MarkingSolid", 158, "MarkingLinear", "64226a50-e36e-3162-ada6-46ba10275800"),
    ("MarkingSolidDashed", 160, "MarkingWithDashes", "d97b2c17-d261-3402-a34d-f024b87acebb"),
    ("MarkingUnknown", 162, "MarkingAggregatable", "759e0601-1388-3f6e-88d7-d592b51f5a7c"),
    ("MarkingUnmarked", 164, "MarkingAggregatable", "ae08a639-f185-31a5-80cf-a83880cae659"),
    ("MarkingUnsupported", 166, "MarkingAggregatable", "0458b7eb-ecca-3d37-b010-9632ddc8891b"),
    ("MarkingWithDashes", 168, "MarkingLinear", "59e85334-0099-36fc-8362-a21e48c30a2d"),
    ("Node", 171, "tq::kelv::ModelElement", "526125e3-0a7e-329f-b554-72b05781437a"),
    ("Object", 187, "tq::kelv::ModelElement", "c7c2db70-2858-39ca-ac5f-105c833ed402"),
    ("Road", 207, "tq::kelv::ModelElement", "b956f36c-2db2-3732-a335-40bda7171569"),
    ("RoadNetwork", 234, "tq::kelv::ModelElement", "f87b636a-7f8e-3eb9-bacb-c6cde8f6e6e0"),
    ("RoadSegment", 273, "tq::kelv::ModelElement", "9cdc3087-a9ad-39d9-8d52-5955b1ca429f"),
    ("RoadSegmentNode", 292, "tq::kelv::ModelElement", "e2c2dcf5-4a06-3eac-94ca-ee34ec4b55a5"),
]
CLASS_SLOT_TABLE = [  # (class, slot, own properties, operations, arguments, last slot)
    ("BackingStoreManager", 3, 1, 13, 23, 40),
    ("Center", 41, 2, 0, 0, 43),
    ("GeoReference", 44, 3, 1, 3, 51),
    ("LaneBase", 52, 3, 2, 2, 59),
    ("LaneBicycle", 60, 1, 0, 0, 61),
    ("LaneBorder", 62, 1, 0, 0, 63),
    ("LaneDriving", 64, 1, 0, 0, 65),
    ("LaneExpress", 66, 1, 0, 0, 67),
    ("LaneFactory", 68, 0, 1, 2, 71),
    ("LaneHOV", 72, 1, 0, 0, 73),
    ("LaneKnown", 74, 4, 1, 1, 80),
    ("LaneParking", 81, 1, 0, 0, 82),
    ("LaneRestricted", 83, 1, 0, 0, 84),
    ("LaneShoulder", 85, 1, 0, 0, 86),
    ("LaneUnknown", 87, 1, 0, 0, 88),
    ("LaneUnsupported", 89, 1, 0, 0, 90),
    ("MapMatching", 91, 14, 4, 16, 125),
    ("MarkingAggregatable", 126, 1, 0, 0, 127),
    ("MarkingAggregated", 128, 2, 0, 0, 130),
    ("MarkingBase", 131, 1, 0, 0, 132),
    ("MarkingDashed", 133, 1, 0, 0, 134),
    ("MarkingDashedSolid", 135, 1, 0, 0, 136),
    ("MarkingDoubleDashed", 137, 1, 0, 0, 138),
    ("MarkingDoubleSolid", 139, 1, 0, 0, 140),
    ("MarkingFactory", 141, 0, 1, 2, 144),
    ("MarkingLinear", 145, 6, 2, 4, 157),
    ("MarkingSolid", 158, 1, 0, 0, 159),
    ("MarkingSolidDashed", 160, 1, 0, 0, 161),
    ("MarkingUnknown", 162, 1, 0, 0, 163),
    ("MarkingUnmarked", 164, 1, 0, 0, 165),
    ("MarkingUnsupported", 166, 1, 0, 0, 167),
    ("MarkingWithDashes", 168, 2, 0, 0, 170),
    ("Node", 171, 9, 4, 2, 186),
    ("Object", 187, 13, 2, 4, 206),
    ("Road", 207, 11, 6, 9, 233),
    ("RoadNetwork", 234, 7, 10, 21, 272),
    ("RoadSegment", 273, 10, 2, 6, 291),
    ("RoadSegmentNode", 292, 7, 4, 4, 307),
]
ENUM_SLOT_TABLE = [  # (enumeration, slot, literals, last slot)
    ("AxesOrientationType", 309, 2, 311),
    ("DirectionOfTravel", 312, 5, 317),
    ("LaneType", 318, 11, 329),
    ("MarkingType", 330, 10, 340),
    ("ObjectType", 341, 10, 351),
    ("TaperType", 352, 2, 354),
]
ENUM_TABLE = [  # (enumeration, slot, UUID, literals)
    ("AxesOrientationType", 309, "75fe9bf9-4da5-36df-9757-22e489bdc283",
     "ISO8855 1, SAEJ670E 2"),
    ("DirectionOfTravel", 312, "5e8f3199-127f-3955-9382-7303cd0dc0ef",
     "Forward 1, Backward 2, Both 3, None 4, Unknown 5"),
    ("LaneType", 318, "1a9a8f89-9f32-30f0-86ac-c98170ea7072",
     "Unknown 1, Unsupported 2, Driving 3, Shoulder 4, Bicycle 5, Parking 6, HOV 7, Bus 8, Express 9, Border 10, Restricted 11"),
    ("MarkingType", 330, "514b030d-7b3e-3406-9f23-f3280702d579",
     "Unknown 1, Unsupported 2, Unmarked 3, Solid 4, Dashed 5, DoubleSolid 6, DoubleDashed 7, SolidDashed 8, DashedSolid 9, Aggregated 10"),
    ("ObjectType", 341, "ed0fedd9-fb39-3681-b2b4-1931b312836e",
     "Unknown 1, Car 2, Truck 3, Bicycle 4, Pedestrian 5, Motorcycle 6, Barrier 7, Pole 8, Tree 9, Building 10"),
    ("TaperType", 352, "230a094a-1d86-3b8b-a975-000c7f5c63e0",
     "NONE 1, LINEAR 2"),
]
PROPERTY_TABLE = [  # (class, number, property, type, kind, attributes, default, relation, slot)
    ("BackingStoreManager", 1, "DatabaseName", "String", "single", "ordered, unique", "none", "", 4),
    ("Center", 1, "Latitude", "Real", "many", "ordered", "-", "", 42),
    ("Center", 2, "Longitude", "Real", "many", "ordered", "-", "", 43),
    ("GeoReference", 1, "LatitudeOrigin", "Real", "single", "ordered, unique, read-only, transient", '"0"', "", 45),
    ("GeoReference", 2, "LongitudeOrigin", "Real", "single", "ordered, unique, read-only, transient", '"0"', "", 46),
    ("GeoReference", 3, "HeightOrigin", "Real", "single", "ordered, unique, read-only, transient", '"0"', "", 47),
    ("LaneBase", 1, "ID", "UInteger64", "single", "ordered, unique", "none", "", 53),
    ("LaneBase", 2, "LeftMarkingID", "UInteger64", "single", "ordered, unique, read-only, transient", "none", "", 54),
    ("LaneBase", 3, "RightMarkingID", "UInteger64", "single", "ordered, unique, read-only, transient", "none", "", 55),
    ("LaneBicycle", 8, "Type", "LaneType", "single", "ordered, unique, read-only, transient", '"Bicycle"', "", 61),
    ("LaneBorder", 8, "Type", "LaneType", "single", "ordered, unique, read-only, transient", '"Border"', "", 63),
    ("LaneDriving", 8, "Type", "LaneType", "single", "ordered, unique, read-only, transient", '"Driving"', "", 65),
    ("LaneExpress", 8, "Type", "LaneType", "single", "ordered, unique, read-only, transient", '"Express"', "", 67),
    ("LaneHOV", 8, "Type", "LaneType", "single", "ordered, unique, read-only, transient", '"HOV"', "", 73),
    ("LaneKnown", 4, "Direction", "DirectionOfTravel", "single", "ordered, unique", '"Forward"', "", 75),
    ("LaneKnown", 5, "Width", "Real", "single", "ordered, unique", '"3.6"', "", 76),
    ("LaneKnown", 6, "Strength", "Real", "single", "ordered, unique", '"1"', "", 77),
    ("LaneKnown", 7, "Color", "Real", "many", "ordered, read-only", "-", "", 78),
    ("LaneParking", 8, "Type", "LaneType", "single", "ordered, unique, read-only, transient", '"Parking"', "", 82),
    ("LaneRestricted", 8, "Type", "LaneType", "single", "ordered, unique, read-only, transient", '"Restricted"', "", 84),
    ("LaneShoulder", 8, "Type", "LaneType", "single", "ordered, unique, read-only, transient", '"Shoulder"', "", 86),
    ("LaneUnknown", 4, "Type", "LaneType", "single", "ordered, unique, read-only, transient", '"Unknown"', "", 88),
    ("LaneUnsupported", 4, "Type", "LaneType", "single", "ordered, unique, read-only, transient", '"Unsupported"', "", 90),
    ("MapMatching", 1, "DoTrimming", "Boolean", "single", "ordered, unique", '"true"', "", 92),
    ("MapMatching", 2, "DoBridging", "Boolean", "single", "ordered, unique", '"true"', "", 93),
    ("MapMatching", 3, "TrimThreshold", "UInteger64", "single", "ordered, unique", '"1"', "", 94),
    ("MapMatching", 4, "OutputGPSCandidates", "Boolean", "single", "ordered, unique", '"false"', "", 95),
    ("MapMatching", 5, "OutputCorrectedGPSPoints", "Boolean", "single", "ordered, unique", '"false"', "", 96),
    ("MapMatching", 6, "OutputRoadCenters", "Boolean", "single", "ordered, unique", '"false"', "", 97),
    ("MapMatching", 7, "OutputDistances", "Boolean", "single", "ordered, unique", '"false"', "", 98),
    ("MapMatching", 8, "FoundRoadIDs", "UInteger64", "many", "ordered", "-", "", 99),
    ("MapMatching", 9, "FoundDistances", "Real", "many", "ordered", "-", "", 100),
    ("MapMatching", 10, "GpsCorrectedLatitude", "Real", "many", "ordered", "-", "", 101),
    ("MapMatching", 11, "GpsCorrectedLongitude", "Real", "many", "ordered", "-", "", 102),
    ("MapMatching", 12, "RoadSegmentCentersX", "Real", "many", "ordered", "-", "", 103),
    ("MapMatching", 13, "RoadSegmentCentersY", "Real", "many", "ordered", "-", "", 104),
    ("MapMatching", 14, "CandidateCenters", "Center", "many", "containment, ordered", "-", "", 105),
    ("MarkingAggregatable", 2, "SegmentRange", "Real", "single", "ordered, unique", '"1"', "", 127),
    ("MarkingAggregated", 2, "Type", "MarkingType", "single", "ordered, unique, read-only, transient", '"Aggregated"', "", 129),
    ("MarkingAggregated", 3, "Markings", "MarkingBase", "many", "containment, ordered", "-", "", 130),
    ("MarkingBase", 1, "ID", "UInteger64", "single", "ordered, unique", "none", "", 132),
    ("MarkingDashed", 11, "Type", "MarkingType", "single", "ordered, unique, read-only, transient", '"Dashed"', "", 134),
    ("MarkingDashedSolid", 11, "Type", "MarkingType", "single", "ordered, unique, read-only, transient", '"DashedSolid"', "", 136),
    ("MarkingDoubleDashed", 11, "Type", "MarkingType", "single", "ordered, unique, read-only, transient", '"DoubleDashed"', "", 138),
    ("MarkingDoubleSolid", 9, "Type", "MarkingType", "single", "ordered, unique, read-only, transient", '"DoubleSolid"', "", 140),
    ("MarkingLinear", 3, "Width", "Real", "single", "ordered, unique", '"0.15"', "", 146),
    ("MarkingLinear", 4, "Strength", "Real", "single", "ordered, unique", '"1"', "", 147),
    ("MarkingLinear", 5, "Color", "Real", "many", "ordered, read-only", "-", "", 148),
    ("MarkingLinear", 6, "PositionX", "Real", "many", "ordered, read-only", "-", "", 149),
    ("MarkingLinear", 7, "PositionY", "Real", "many", "ordered, read-only", "-", "", 150),
    ("MarkingLinear", 8, "PositionZ", "Real", "many", "ordered, read-only", "-", "", 151),
    ("MarkingSolid", 9, "Type", "MarkingType", "single", "ordered, unique, read-only, transient", '"Solid"', "", 159),
    ("MarkingSolidDashed", 11, "Type", "MarkingType", "single", "ordered, unique, read-only, transient", '"SolidDashed"', "", 161),
    ("MarkingUnknown", 3, "Type", "MarkingType", "single", "ordered, unique, read-only, transient", '"Unknown"', "", 163),
    ("MarkingUnmarked", 3, "Type", "MarkingType", "single", "ordered, unique, read-only, transient", '"Unmarked"', "", 165),
    ("MarkingUnsupported", 3, "Type", "MarkingType", "single", "ordered, unique, read-only, transient", '"Unsupported"', "", 167),
    ("MarkingWithDashes", 9, "Length", "Real", "single", "ordered, unique", '"3"', "", 169),
    ("MarkingWithDashes", 10, "Space", "Real", "single", "ordered, unique", '"9"', "", 170),
    ("Node", 1, "ID", "UInteger64", "single", "ordered, unique", "none", "", 172),
    ("Node", 2, "Name", "String", "single", "ordered, unique", "none", "", 173),
    ("Node", 3, "PositionX", "Real", "single", "ordered, unique, read-only, transient", "none", "", 174),
    ("Node", 4, "PositionY", "Real", "single", "ordered, unique, read-only, transient", "none", "", 175),
    ("Node", 5, "PositionZ", "Real", "single", "ordered, unique, read-only, transient", "none", "", 176),
    ("Node", 6, "OutgoingRoads", "Road", "many", "ordered, unique, read-only", "-", "opposite StartNode", 177),
    ("Node", 7, "IncomingRoads", "Road", "many", "ordered, unique, read-only", "-", "opposite EndNode", 178),
    ("Node", 8, "RoadSegments", "RoadSegment", "many", "containment, ordered, read-only", "-", "", 179),
    ("Node", 9, "hasPositionIndicator", "Boolean", "single", "ordered, unique, accessor and mutator not public", '"false"', "", 180),
    ("Object", 1, "ID", "UInteger64", "single", "ordered, unique", "none", "", 188),
    ("Object", 2, "Name", "String", "single", "ordered, unique", "none", "", 189),
    ("Object", 3, "Type", "ObjectType", "single", "ordered, unique", '"Unknown"', "", 190),
    ("Object", 4, "PositionX", "Real", "single", "ordered, unique, read-only, transient", "none", "", 191),
    ("Object", 5, "PositionY", "Real", "single", "ordered, unique, read-only, transient", "none", "", 192),
    ("Object", 6, "PositionZ", "Real", "single", "ordered, unique, read-only, transient", "none", "", 193),
    ("Object", 7, "Color", "Real", "many", "ordered, read-only", "-", "", 194),
    ("Object", 8, "Length", "Real", "single", "ordered, unique", '"4.7"', "", 195),
    ("Object", 9, "Width", "Real", "single", "ordered, unique", '"1.8"', "", 196),
    ("Object", 10, "Height", "Real", "single", "ordered, unique", '"1.4"', "", 197),
    ("Object", 11, "Roll", "Real", "single", "ordered, unique", '"0"', "", 198),
    ("Object", 12, "Pitch", "Real", "single", "ordered, unique", '"0"', "", 199),
    ("Object", 13, "Yaw", "Real", "single", "ordered, unique", '"0"', "", 200),
    ("Road", 1, "ID", "UInteger64", "single", "ordered, unique", "none", "", 208),
    ("Road", 2, "DSID", "UInteger64", "single", "ordered, unique", "none", "", 209),
    ("Road", 3, "Name", "String", "single", "ordered, unique", "none", "", 210),
    ("Road", 4, "Weight", "Real", "single", "ordered, unique", '"1"', "", 211),
    ("Road", 5, "Direction", "DirectionOfTravel", "single", "ordered, unique", '"Both"', "", 212),
    ("Road", 6, "CentersX", "Real", "many", "ordered, read-only", "-", "", 213),
    ("Road", 7, "CentersY", "Real", "many", "ordered, read-only", "-", "", 214),
    ("Road", 8, "StartNode", "Node", "single", "ordered, unique", "-", "opposite OutgoingRoads", 215),
    ("Road", 9, "EndNode", "Node", "single", "ordered, unique", "-", "opposite IncomingRoads", 216),
    ("Road", 10, "RoadSegments", "RoadSegment", "many", "containment, ordered", "-", "", 217),
    ("Road", 11, "RoadSegmentNodes", "RoadSegmentNode", "many", "containment, ordered, read-only", "-", "", 218),
    ("RoadNetwork", 1, "GeoReference", "GeoReference", "single", "containment, ordered, unique", "-", "", 235),
    ("RoadNetwork", 2, "AxesOrientation", "AxesOrientationType", "single", "ordered, unique", '"ISO8855"', "", 236),
    ("RoadNetwork", 3, "Roads", "Road", "keyed", "containment, read-only", "-", "keyed by ID", 237),
    ("RoadNetwork", 4, "Nodes", "Node", "keyed", "containment, read-only", "-", "keyed by ID", 238),
    ("RoadNetwork", 5, "Objects", "Object", "keyed", "containment, read-only", "-", "keyed by ID", 239),
    ("RoadNetwork", 6, "BackStore", "BackingStoreManager", "single", "ordered, unique", "-", "", 240),
    ("RoadNetwork", 7, "MapMatch", "MapMatching", "single", "ordered, unique", "-", "", 241),
    ("RoadSegment", 1, "ID", "UInteger64", "single", "ordered, unique", "none", "", 274),
    ("RoadSegment", 2, "CentersX", "Real", "many", "ordered, read-only", "-", "", 275),
    ("RoadSegment", 3, "CentersY", "Real", "many", "ordered, read-only", "-", "", 276),
    ("RoadSegment", 4, "CentersZ", "Real", "many", "ordered, read-only", "-", "", 277),
    ("RoadSegment", 5, "BankingAngles", "Real", "many", "ordered, read-only", "-", "", 278),
    ("RoadSegment", 6, "Headings", "Real", "many", "ordered, read-only", "-", "", 279),
    ("RoadSegment", 7, "StartNode", "RoadSegmentNode", "single", "ordered, unique", "-", "opposite OutgoingRoadSegments", 280),
    ("RoadSegment", 8, "EndNode", "RoadSegmentNode", "single", "ordered, unique", "-", "opposite IncomingRoadSegments", 281),
    ("RoadSegment", 9, "Lanes", "LaneBase", "many", "containment, ordered", "-", "", 282),
    ("RoadSegment", 10, "LaneMarkings", "MarkingBase", "many", "containment, ordered", "-", "", 283),
    ("RoadSegmentNode", 1, "ID", "UInteger64", "single", "ordered, unique", "none", "", 293),
    ("RoadSegmentNode", 2, "OutgoingRoadSegments", "RoadSegment", "many", "ordered, unique, read-only", "-", "opposite StartNode", 294),
    ("RoadSegmentNode", 3, "IncomingRoadSegments", "RoadSegment", "many", "ordered, unique, read-only", "-", "opposite EndNode", 295),
    ("RoadSegmentNode", 4, "ForwardIndexes", "UInteger64", "many", "ordered", "-", "", 296),
    ("RoadSegmentNode", 5, "BackwardIndexes", "UInteger64", "many", "ordered", "-", "", 297),
    ("RoadSegmentNode", 6, "TaperShape", "TaperType", "single", "ordered, unique", '"NONE"', "", 298),
    ("RoadSegmentNode", 7, "TaperLength", "Real", "single", "ordered, unique", "none", "", 299),
]
OPERATION_TABLE = [  # (class, operation, slot, flags, result, arguments, const)
    ("BackingStoreManager", "attachAndSyncWithDataStore", 5, "-", "-",
     "databaseName: String [1..1]", "-"),
    ("BackingStoreManager", "attachAndSyncWithModelAndDatasource", 7, "-", "-",
     "databaseName: String [1..1]", "-"),
    ("BackingStoreManager", "resetDataSource", 9, "-", "-",
     "-", "-"),
    ("BackingStoreManager", "destroyAllContents", 10, "-", "-",
     "-", "-"),
    ("BackingStoreManager", "findRoadIDsByNodeLocation", 11, "-", "UInteger64 [0..*]",
     "xMin: Real [1..1]; xMax: Real [1..1]; yMin: Real [1..1]; yMax: Real [1..1]", "-"),
    ("BackingStoreManager", "findRoadsByNodeLocation", 16, "-", "Road [0..*]",
     "xMin: Real [1..1]; xMax: Real [1..1]; yMin: Real [1..1]; yMax: Real [1..1]", "-"),
    ("BackingStoreManager", "findNodesByLocation", 21, "-", "Node [0..*]",
     "xMin: Real [1..1]; xMax: Real [1..1]; yMin: Real [1..1]; yMax: Real [1..1]", "-"),
    ("BackingStoreManager", "findObjectsByLocation", 26, "-", "Object [0..*]",
     "xMin: Real [1..1]; xMax: Real [1..1]; yMin: Real [1..1]; yMax: Real [1..1]", "-"),
    ("BackingStoreManager", "findNodeByIDs", 31, "-", "Node [0..*]",
     "value: UInteger64 [0..*]", "-"),
    ("BackingStoreManager", "findRoadByIDs", 33, "-", "Road [0..*]",
     "value: UInteger64 [0..*]", "-"),
    ("BackingStoreManager", "findRoadByDSIDs", 35, "-", "Road [0..*]",
     "value: UInteger64 [0..*]", "-"),
    ("BackingStoreManager", "findRoadSegmentByIDs", 37, "-", "RoadSegment [0..*]",
     "value: UInteger64 [0..*]", "-"),
    ("BackingStoreManager", "findObjectByIDs", 39, "-", "Object [0..*]",
     "value: UInteger64 [0..*]", "-"),
    ("GeoReference", "setOrigin", 48, "-", "-",
     "lat: Real [1..1]; lon: Real [1..1]; height: Real [1..1]", "-"),
    ("LaneBase", "setLeftMarkingID", 56, "-", "-",
     "value: UInteger64 [1..1]", "-"),
    ("LaneBase", "setRightMarkingID", 58, "-", "-",
     "value: UInteger64 [1..1]", "-"),
    ("LaneFactory", "createLane", 69, "static", "LaneBase [1..1]",
     "mdl: Model [1..1]; laneType: LaneType [1..1]", "-"),
    ("LaneKnown", "setColor", 79, "-", "-",
     "colorValues: Real [0..*]", "-"),
    ("MapMatching", "findRoadsByNodeProximityInM", 106, "-", "-",
     "Latitude: Real [0..*]; Longitude: Real [0..*]; Radius: Real [1..1]; buffer: Real [1..1]", "-"),
    ("MapMatching", "findRoadsByNodeProximityInDeg", 111, "-", "-",
     "Latitude: Real [0..*]; Longitude: Real [0..*]; Radius: Real [1..1]; buffer: Real [1..1]", "-"),
    ("MapMatching", "approxGreatCircleDistance", 116, "-", "Real [0..*]",
     "x: Real [1..1]; y: Real [1..1]; longitude: Real [0..*]; latititue: Real [0..*]; longOffset: Real [1..1]; latOffest: Real [1..1]", "-"),
    ("MapMatching", "approxNorm", 123, "-", "Real [1..1]",
     "x: Real [1..1]; y: Real [1..1]", "const"),
    ("MarkingFactory", "createMarking", 142, "static", "MarkingBase [1..1]",
     "mdl: Model [1..1]; markingType: MarkingType [1..1]", "-"),
    ("MarkingLinear", "setPosition", 152, "-", "-",
     "x: Real [0..*]; y: Real [0..*]; z: Real [0..*]", "-"),
    ("MarkingLinear", "setColor", 156, "-", "-",
     "colorValues: Real [0..*]", "-"),
    ("Node", "setPosition", 181, "-", "-",
     "aPosition: Real [0..*]", "-"),
    ("Node", "hasPosition", 183, "-", "Boolean [1..1]",
     "-", "const"),
    ("Node", "getPosition", 184, "-", "Real [0..*]",
     "-", "const"),
    ("Node", "addRoadSegment", 185, "-", "-",
     "aRoadSegment: RoadSegment [1..1]", "-"),
    ("Object", "setPosition", 201, "-", "-",
     "x: Real [1..1]; y: Real [1..1]; z: Real [1..1]", "-"),
    ("Object", "setColor", 205, "-", "-",
     "colorValue: Real [0..*]", "-"),
    ("Road", "addRoadSegment", 219, "-", "-",
     "aRoadSegment: RoadSegment [1..1]", "-"),
    ("Road", "createAllRoadSegmentNodes", 221, "-", "-",
     "ids: UInteger64 [0..*]", "-"),
    ("Road", "createAllRoadSegments", 223, "-", "-",
     "ids: UInteger64 [0..*]; startNodes: UInteger64 [0..*]; endNodes: UInteger64 [0..*]", "-"),
    ("Road", "addRoadSegmentNode", 227, "not public", "-",
     "aRSNode: RoadSegmentNode [1..1]", "-"),
    ("Road", "getRoadSegmentNodeByID", 229, "not public", "RoadSegmentNode [1..1]",
     "id: UInteger64 [1..1]", "const"),
    ("Road", "setGeometry", 231, "-", "-",
     "rcx: Real [0..*]; rcy: Real [0..*]", "-"),
    ("RoadNetwork", "addRoad", 242, "-", "-",
     "aRoad: Road [1..1]", "-"),
    ("RoadNetwork", "addNode", 244, "-", "-",
     "aNode: Node [1..1]", "-"),
    ("RoadNetwork", "addObject", 246, "-", "-",
     "anObject: Object [1..1]", "-"),
    ("RoadNetwork", "predecessors", 248, "-", "UInteger64 [0..*]",
     "nodeID: UInteger64 [1..1]", "const"),
    ("RoadNetwork", "successors", 250, "-", "UInteger64 [0..*]",
     "nodeID: UInteger64 [1..1]", "const"),
    ("RoadNetwork", "computePredecessorSuccessor", 252, "not public", "-",
     "result: UInteger64 [0..*], out; incomingDirection: DirectionOfTravel [1..1]; outgoingDirection: DirectionOfTravel [1..1]; nodeID: UInteger64 [1..1]", "const"),
    ("RoadNetwork", "findIntersectionNode", 257, "-", "Boolean [1..1]",
     "road1ID: UInteger64 [1..1]; road2ID: UInteger64 [1..1]; nodeID: UInteger64 [1..1], out", "const"),
    ("RoadNetwork", "getDigraph", 261, "-", "-",
     "-", "-"),
    ("RoadNetwork", "createAllNodes", 262, "-", "-",
     "ids: UInteger64 [0..*]; names: String [0..*]; positions: Real [0..*]", "-"),
    ("RoadNetwork", "createAllRoads", 266, "-", "-",
     "ids: UInteger64 [0..*]; names: String [0..*]; weights: Real [0..*]; dot: Real [0..*]; startNodes: UInteger64 [0..*]; endNodes: UInteger64 [0..*]", "-"),
    ("RoadSegment", "setGeometry", 284, "-", "-",
     "rcx: Real [0..*]; rcy: Real [0..*]; rcz: Real [0..*]; bankingAngle: Real [0..*]; heading: Real [0..*]", "-"),
    ("RoadSegment", "getLaneMarkingByID", 290, "-", "MarkingBase [1..1]",
     "id: UInteger64 [1..1]", "const"),
    ("RoadSegmentNode", "setForwardIndexes", 300, "-", "-",
     "values: UInteger64 [0..*]", "-"),
    ("RoadSegmentNode", "setBackwardIndexes", 302, "-", "-",
     "values: UInteger64 [0..*]", "-"),
    ("RoadSegmentNode", "getForwardIndexes", 304, "-", "UInteger64 [0..*]",
     "value: UInteger64 [1..1]", "const"),
    ("RoadSegmentNode", "getBackwardIndexes", 306, "-", "UInteger64 [0..*]",
     "value: UInteger64 [1..1]", "const"),
]
READ_ONLY_SINGLE_TABLE = [  # (qualified name, slot)
    ("driving.roadnetwork.GeoReference.LatitudeOrigin", 45),
    ("driving.roadnetwork.GeoReference.LongitudeOrigin", 46),
    ("driving.roadnetwork.GeoReference.HeightOrigin", 47),
    ("driving.roadnetwork.LaneBase.LeftMarkingID", 54),
    ("driving.roadnetwork.LaneBase.RightMarkingID", 55),
    ("driving.roadnetwork.LaneBicycle.Type", 61),
    ("driving.roadnetwork.LaneBorder.Type", 63),
    ("driving.roadnetwork.LaneDriving.Type", 65),
    ("driving.roadnetwork.LaneExpress.Type", 67),
    ("driving.roadnetwork.LaneHOV.Type", 73),
    ("driving.roadnetwork.LaneParking.Type", 82),
    ("driving.roadnetwork.LaneRestricted.Type", 84),
    ("driving.roadnetwork.LaneShoulder.Type", 86),
    ("driving.roadnetwork.LaneUnknown.Type", 88),
    ("driving.roadnetwork.LaneUnsupported.Type", 90),
    ("driving.roadnetwork.MarkingAggregated.Type", 129),
    ("driving.roadnetwork.MarkingDashed.Type", 134),
    ("driving.roadnetwork.MarkingDashedSolid.Type", 136),
    ("driving.roadnetwork.MarkingDoubleDashed.Type", 138),
    ("driving.roadnetwork.MarkingDoubleSolid.Type", 140),
    ("driving.roadnetwork.MarkingSolid.Type", 159),
    ("driving.roadnetwork.MarkingSolidDashed.Type", 161),
    ("driving.roadnetwork.MarkingUnknown.Type", 163),
    ("driving.roadnetwork.MarkingUnmarked.Type", 165),
    ("driving.roadnetwork.MarkingUnsupported.Type", 167),
    ("driving.roadnetwork.Node.PositionX", 174),
    ("driving.roadnetwork.Node.PositionY", 175),
    ("driving.roadnetwork.Node.PositionZ", 176),
    ("driving.roadnetwork.Object.PositionX", 191),
    ("driving.roadnetwork.Object.PositionY", 192),
    ("driving.roadnetwork.Object.PositionZ", 193),
]

CONTAINMENTS = {  # property -> kind
    "RoadNetwork.GeoReference": "single",
    "RoadNetwork.Roads": "keyed",
    "RoadNetwork.Nodes": "keyed",
    "RoadNetwork.Objects": "keyed",
    "MapMatching.CandidateCenters": "many",
    "MarkingAggregated.Markings": "many",
    "Node.RoadSegments": "many",
    "Road.RoadSegments": "many",
    "Road.RoadSegmentNodes": "many",
    "RoadSegment.Lanes": "many",
    "RoadSegment.LaneMarkings": "many",
}

OPPOSITE_PAIRS = [  # (single-valued end, slot, many-valued end, slot)
    ("Road.StartNode", 215, "Node.OutgoingRoads", 177),
    ("Road.EndNode", 216, "Node.IncomingRoads", 178),
    ("RoadSegment.StartNode", 280, "RoadSegmentNode.OutgoingRoadSegments", 294),
    ("RoadSegment.EndNode", 281, "RoadSegmentNode.IncomingRoadSegments", 295),
]

KEYED = [  # (keyed containment, slot, key, key slot)
    ("RoadNetwork.Roads", 237, "Road.ID", 208),
    ("RoadNetwork.Nodes", 238, "Node.ID", 172),
    ("RoadNetwork.Objects", 239, "Object.ID", 188),
]

TYPE_COUNTS = {
    "properties": {"package": 46, "Real": 44, "UInteger64": 14, "Boolean": 7, "String": 4},
    "arguments": {"package": 10, "Real": 55, "UInteger64": 28, "String": 4, "Model": 2},
    "results": {"package": 12, "UInteger64": 5, "Real": 3, "Boolean": 2},
}

NO_INVOKER = {"LaneFactory.createLane", "MarkingFactory.createMarking",
              "RoadNetwork.computePredecessorSuccessor", "RoadNetwork.findIntersectionNode",
              "RoadNetwork.getDigraph"}
STATIC = {"LaneFactory.createLane", "MarkingFactory.createMarking"}
NOT_PUBLIC = {"Road.addRoadSegmentNode", "Road.getRoadSegmentNodeByID",
              "RoadNetwork.computePredecessorSuccessor"}
OUTPUT_ARGUMENTS = [  # (operation, argument index, name, slot)
    ("RoadNetwork.computePredecessorSuccessor", 0, "result", 253),
    ("RoadNetwork.findIntersectionNode", 2, "nodeID", 260),
]

DEFAULTS = [  # (property, default text or None for an explicit empty default)
    ("MapMatching.TrimThreshold", "1"),
    ("Object.Type", "Unknown"),
    ("RoadSegmentNode.TaperShape", "NONE"),
    ("RoadNetwork.AxesOrientation", "ISO8855"),
    ("Road.Direction", "Both"),
    ("LaneKnown.Direction", "Forward"),
    ("RoadSegmentNode.TaperLength", None),
    ("Road.ID", None),
    ("Node.Name", None),
]

PACKAGES = [  # (slot, name, URI path, UUID)
    (0, "", "/tqk/zorvani/K7731q", ROOT_UUID),
    (1, "driving", "/tqk/zorvani/K7731q/driving", None),
    (2, "roadnetwork", "/tqk/zorvani/K7731q/driving.roadnetwork", None),
]

# uuid3(root package UUID, "driving.roadnetwork.Road.ID"), computed once.
ROAD_ID_UUID = "725a6ce3-c7aa-3303-a161-faaebeaa783a"

SCHEMA = None   # the loaded schema, shared by all tests
RAW = None      # the decoded JSON document, copied by the tests that break it


def setUpModule():
    global SCHEMA, RAW
    SCHEMA = schema_tool.load(SCHEMA_PATH)
    with open(SCHEMA_PATH, encoding="utf-8") as f:
        RAW = json.load(f)


def dotted(element):
    """ "Class.member" of a property or operation."""
    return f"{element.owner.name}.{element.name}"


# ---------------------------------------------------------------------------
# The reference tables' notation, rendered from the derived model

def render_property(p):
    attributes = [name for flag, name in (
        (p.containment, "containment"), (p.ordered, "ordered"), (p.unique, "unique"),
        (p.read_only, "read-only"), (p.transient, "transient"),
        (not p.public_access, "accessor and mutator not public")) if flag]
    if not p.has_default:
        default = "-"
    elif p.default is None:
        default = "none"
    else:
        default = f'"{p.default}"'
    relation = ""
    if p.opposite is not None:
        relation = f"opposite {p.opposite.name}"
    elif p.key is not None:
        relation = f"keyed by {p.key.name}"
    return (p.owner.name, p.number, p.name, p.type, p.kind, ", ".join(attributes), default,
            relation, p.slot)


def render_typed(type_name, many):
    return f"{type_name} [{'0..*' if many else '1..1'}]"


def render_operation(o):
    flags = ", ".join(name for flag, name in ((o.static, "static"), (not o.public, "not public"))
                      if flag) or "-"
    result = render_typed(o.result.type, o.result.many) if o.result else "-"
    args = "; ".join(f"{a.name}: {render_typed(a.type, a.many)}" + ("" if a.input else ", out")
                     for a in o.args) or "-"
    return (o.owner.name, o.name, o.slot, flags, result, args, "const" if o.const else "-")


# ---------------------------------------------------------------------------

class CountsAndSlots(unittest.TestCase):
    def test_element_counts(self):
        s = SCHEMA
        for what, actual, expected in [
                ("classes", len(s.classes), 38),
                ("properties", len(s.properties), 115),
                ("operations", len(s.operations), 53),
                ("arguments", len(s.arguments), 99),
                ("enumerations", len(s.enums), 6),
                ("literals", len(s.literals), 40),
                ("slots", s.slot_count, 355)]:
            with self.subTest(what):
                self.assertEqual(actual, expected)

    def test_slots_are_consecutive_and_of_the_right_kind(self):
        slots = list(SCHEMA.slots())
        self.assertEqual([s.slot for s in slots], list(range(355)))
        for s in slots:
            self.assertIs(SCHEMA.elements[s.slot].slot, s.slot)
        kinds = collections.Counter(s.kind for s in slots)
        self.assertEqual(kinds, {"package": 3, "class": 38, "property": 115, "operation": 53,
                                 "argument": 99, "primitive": 1, "enum": 6, "literal": 40})
        for s in slots:
            with self.subTest(slot=s.slot):
                if s.slot <= 2:
                    self.assertEqual(s.kind, "package")
                elif s.slot <= 307:
                    self.assertIn(s.kind, ("class", "property", "operation", "argument"))
                elif s.slot == 308:
                    self.assertEqual(s.kind, "primitive")
                else:
                    self.assertIn(s.kind, ("enum", "literal"))

    def test_primitive_slot(self):
        self.assertEqual(SCHEMA.primitive.slot, 308)
        self.assertEqual(SCHEMA.primitive.name, "UInteger64")
        self.assertIsNone(SCHEMA.primitive.uuid)

    def test_class_slot_table(self):
        self.assertEqual([c.name for c in SCHEMA.classes], [r[0] for r in CLASS_SLOT_TABLE])
        for name, slot, props, ops, args, last in CLASS_SLOT_TABLE:
            c = SCHEMA.classes_by_name[name]
            with self.subTest(name):
                self.assertEqual((c.slot, len(c.properties), len(c.operations),
                                  sum(len(o.args) for o in c.operations), c.last_slot),
                                 (slot, props, ops, args, last))

    def test_class_table(self):
        for name, slot, supertype, class_uuid in CLASS_TABLE:
            c = SCHEMA.classes_by_name[name]
            with self.subTest(name):
                self.assertEqual(c.slot, slot)
                self.assertEqual(c.super_name or "tq::kelv::ModelElement", supertype)
                self.assertEqual(str(c.uuid), class_uuid)
                self.assertEqual(c.qualified_name, "driving.roadnetwork." + name)

    def test_enum_slot_table(self):
        self.assertEqual([e.name for e in SCHEMA.enums], [r[0] for r in ENUM_SLOT_TABLE])
        for name, slot, count, last in ENUM_SLOT_TABLE:
            e = SCHEMA.enums_by_name[name]
            with self.subTest(name):
                self.assertEqual((e.slot, len(e.literals), e.last_slot), (slot, count, last))

    def test_enum_table(self):
        for name, slot, enum_uuid, literals in ENUM_TABLE:
            e = SCHEMA.enums_by_name[name]
            with self.subTest(name):
                self.assertEqual(e.slot, slot)
                self.assertEqual(str(e.uuid), enum_uuid)
                self.assertEqual(", ".join(f"{lit.name} {lit.value}" for lit in e.literals),
                                 literals)
                self.assertEqual([lit.slot for lit in e.literals],
                                 list(range(slot + 1, slot + 1 + len(e.literals))))
                self.assertEqual({lit.enum for lit in e.literals}, {e})

    def test_property_table(self):
        rendered = [render_property(p) for p in SCHEMA.properties]
        self.assertEqual(len(rendered), len(PROPERTY_TABLE))
        for row, expected in zip(rendered, PROPERTY_TABLE):
            with self.subTest(f"{expected[0]}.{expected[2]}"):
                self.assertEqual(row, expected)

    def test_operation_table(self):
        rendered = [render_operation(o) for o in SCHEMA.operations]
        self.assertEqual(len(rendered), len(OPERATION_TABLE))
        for row, expected in zip(rendered, OPERATION_TABLE):
            with self.subTest(f"{expected[0]}.{expected[1]}"):
                self.assertEqual(row, expected)

    def test_arguments_follow_their_operation(self):
        for o in SCHEMA.operations:
            with self.subTest(dotted(o)):
                self.assertEqual([a.slot for a in o.args],
                                 list(range(o.slot + 1, o.slot + 1 + len(o.args))))
                self.assertTrue(all(a.operation is o for a in o.args))

    def test_property_slot_rule(self):
        # An own property numbered n of a class whose supertypes declare m
        # properties sits at class slot + n - m.
        width = SCHEMA.find_property("LaneKnown.Width")
        self.assertEqual((width.number, width.owner.inherited_property_count, width.slot),
                         (5, 3, 74 + 5 - 3))
        for p in SCHEMA.properties:
            with self.subTest(dotted(p)):
                self.assertEqual(p.slot,
                                 p.owner.slot + p.number - p.owner.inherited_property_count)

    def test_numbers_continue_the_supertype(self):
        for prop, number in [("MarkingDoubleSolid.Type", 9), ("MarkingDashed.Type", 11),
                             ("LaneUnknown.Type", 4), ("LaneBicycle.Type", 8),
                             ("MarkingAggregatable.SegmentRange", 2)]:
            with self.subTest(prop):
                self.assertEqual(SCHEMA.find_property(prop).number, number)
        for c in SCHEMA.classes:
            with self.subTest(c.name):
                self.assertEqual([p.number for p in c.all_properties],
                                 list(range(1, len(c.all_properties) + 1)))


class TypesAndBounds(unittest.TestCase):
    @staticmethod
    def category(type_element, type_name):
        return "package" if type_element is not None else type_name

    def test_type_counts(self):
        actual = {
            "properties": collections.Counter(
                self.category(p.type_element, p.type) for p in SCHEMA.properties),
            "arguments": collections.Counter(
                self.category(a.type_element, a.type) for a in SCHEMA.arguments),
            "results": collections.Counter(
                self.category(o.result.type_element, o.result.type)
                for o in SCHEMA.operations if o.result),
        }
        for what, expected in TYPE_COUNTS.items():
            with self.subTest(what):
                self.assertEqual(dict(actual[what]), expected)

    def test_multiplicities(self):
        args = collections.Counter(a.many for a in SCHEMA.arguments)
        results = collections.Counter(o.result.many for o in SCHEMA.operations if o.result)
        self.assertEqual((args[False], args[True]), (58, 41))
        self.assertEqual((results[False], results[True]), (7, 15))
        self.assertEqual(sum(1 for o in SCHEMA.operations if o.result is None), 31)

    def test_bounds(self):
        for element, many, lower, upper in [
                (SCHEMA.find_operation("RoadNetwork.createAllRoads").args[0], True, 0, 0xFFFFFFFF),
                (SCHEMA.find_operation("RoadNetwork.predecessors").result, True, 0, 0xFFFFFFFF),
                (SCHEMA.find_operation("MapMatching.approxNorm").result, False, 1, 1),
                (SCHEMA.find_operation("Road.getRoadSegmentNodeByID").args[0], False, 1, 1)]:
            with self.subTest(element=element.type):
                self.assertEqual((element.many, element.lower, element.upper),
                                 (many, lower, upper))
        for a in SCHEMA.arguments:
            self.assertEqual(a.ordered, a.many)

    def test_model_type_only_on_factory_arguments(self):
        self.assertEqual(sorted(a.qualified_name for a in SCHEMA.arguments if a.type == "Model"),
                         ["driving.roadnetwork.LaneFactory.createLane.mdl",
                          "driving.roadnetwork.MarkingFactory.createMarking.mdl"])

    def test_value_flags(self):
        for prop, flags in [("Road.ID", 1), ("Road.CentersX", 2), ("RoadNetwork.Roads", 6)]:
            with self.subTest(prop):
                self.assertEqual(SCHEMA.find_property(prop).value_flags, flags)


class Invariants(unittest.TestCase):
    def test_containments(self):
        self.assertEqual({dotted(p): p.kind for p in SCHEMA.properties if p.containment},
                         CONTAINMENTS)

    def test_opposite_pairs(self):
        expected = {}
        for single, single_slot, many, many_slot in OPPOSITE_PAIRS:
            expected[single], expected[many] = many, single
            s, m = SCHEMA.find_property(single), SCHEMA.find_property(many)
            with self.subTest(single):
                self.assertEqual((s.slot, m.slot), (single_slot, many_slot))
                self.assertIs(s.opposite, m)
                self.assertIs(m.opposite, s)
                self.assertEqual((s.kind, m.kind), ("single", "many"))
                self.assertTrue(m.read_only)
        self.assertEqual({dotted(p): dotted(p.opposite) for p in SCHEMA.properties
                          if p.opposite is not None}, expected)

    def test_keyed_containments(self):
        for prop, slot, key, key_slot in KEYED:
            p = SCHEMA.find_property(prop)
            with self.subTest(prop):
                self.assertEqual((p.slot, p.kind, p.containment), (slot, "keyed", True))
                self.assertIs(p.key, SCHEMA.find_property(key))
                self.assertEqual(p.key.slot, key_slot)
        self.assertEqual({dotted(p) for p in SCHEMA.properties if p.key is not None},
                         {row[0] for row in KEYED})
        self.assertEqual({dotted(p) for p in SCHEMA.properties if p.kind == "keyed"},
                         {row[0] for row in KEYED})

    def test_ordered_and_unique(self):
        unique_sequences = {"Node.OutgoingRoads", "Node.IncomingRoads",
                            "RoadSegmentNode.OutgoingRoadSegments",
                            "RoadSegmentNode.IncomingRoadSegments"}
        for p in SCHEMA.properties:
            with self.subTest(dotted(p)):
                self.assertEqual(p.ordered, p.kind != "keyed")
                self.assertEqual(p.unique, p.kind == "single" or dotted(p) in unique_sequences)

    def test_read_only_single_valued_properties(self):
        actual = [(p.qualified_name, p.slot) for p in SCHEMA.properties
                  if p.kind == "single" and p.read_only]
        self.assertEqual(actual, READ_ONLY_SINGLE_TABLE)

    def test_transient_properties_are_the_read_only_single_valued_ones(self):
        transient = [(p.qualified_name, p.slot) for p in SCHEMA.properties if p.transient]
        self.assertEqual(len(transient), 31)
        self.assertEqual(transient, READ_ONLY_SINGLE_TABLE)

    def test_default_settings(self):
        with_default = [p for p in SCHEMA.properties if p.has_default]
        self.assertEqual(len(with_default), 71)
        for p in SCHEMA.properties:
            with self.subTest(dotted(p)):
                self.assertEqual(p.has_default, p.kind == "single" and not p.is_reference)
                if not p.has_default:
                    self.assertIsNone(p.default)

    def test_specific_defaults(self):
        for prop, default in DEFAULTS:
            p = SCHEMA.find_property(prop)
            with self.subTest(prop):
                self.assertTrue(p.has_default)
                self.assertEqual(p.default, default)
        self.assertFalse(SCHEMA.find_property("Road.StartNode").has_default)

    def test_enum_defaults_name_literals(self):
        for p in SCHEMA.properties:
            if p.is_enum:
                with self.subTest(dotted(p)):
                    self.assertIn(p.default, [lit.name for lit in p.type_element.literals])

    def test_only_has_position_indicator_is_not_public(self):
        self.assertEqual([dotted(p) for p in SCHEMA.properties if not p.public_access],
                         ["Node.hasPositionIndicator"])
        self.assertEqual([dotted(p) for p in SCHEMA.properties if p.name[0].islower()],
                         ["Node.hasPositionIndicator"])

    def test_operation_flags(self):
        ops = SCHEMA.operations
        self.assertEqual(sum(o.invoker for o in ops), 48)
        self.assertEqual({dotted(o) for o in ops if not o.invoker}, NO_INVOKER)
        self.assertEqual({dotted(o) for o in ops if o.static}, STATIC)
        self.assertEqual({dotted(o) for o in ops if not o.public}, NOT_PUBLIC)
        # The one operation that the element implementation does not declare.
        self.assertEqual({dotted(o) for o in ops if not o.declared}, {"RoadNetwork.getDigraph"})

    def test_output_arguments(self):
        actual = [(dotted(a.operation), a.index, a.name, a.slot)
                  for a in SCHEMA.arguments if not a.input]
        self.assertEqual(actual, OUTPUT_ARGUMENTS)
        result = SCHEMA.find_operation("RoadNetwork.computePredecessorSuccessor").args[0]
        self.assertEqual((result.type, result.many), ("UInteger64", True))


class Identity(unittest.TestCase):
    def test_packages(self):
        self.assertEqual(SCHEMA.qualified_name, "driving.roadnetwork")
        actual = [(p.slot, p.name, p.uri_path, str(p.uuid) if p.uuid else None)
                  for p in SCHEMA.packages]
        self.assertEqual(actual, PACKAGES)
        self.assertEqual(SCHEMA.packages[0].imported_uri_paths, ["/tqk/meta/19700101"])
        self.assertIs(SCHEMA.package, SCHEMA.packages[2])

    def test_uuids_are_distinct_where_given(self):
        slots = list(SCHEMA.slots())
        self.assertEqual([s.slot for s in slots if s.uuid is None], [1, 2, 308])
        uuids = [s.uuid for s in slots if s.uuid is not None]
        self.assertEqual(len(uuids), 352)
        self.assertEqual(len(set(uuids)), 352)
        self.assertEqual(str(SCHEMA.elements[0].uuid), ROOT_UUID)

    def test_all_uuids_are_version_3(self):
        for s in SCHEMA.slots():
            if s.uuid is not None:
                with self.subTest(s.qualified_name):
                    self.assertEqual(s.uuid.version, 3)

    def test_derived_uuids(self):
        self.assertEqual(str(SCHEMA.find_property("Road.ID").uuid), ROAD_ID_UUID)
        root = uuid.UUID(ROOT_UUID)
        for element, name in [
                (SCHEMA.find_property("Road.ID"), "driving.roadnetwork.Road.ID"),
                (SCHEMA.find_operation("Road.setGeometry"),
                 "driving.roadnetwork.Road.setGeometry"),
                (SCHEMA.find_operation("Road.setGeometry").args[0],
                 "driving.roadnetwork.Road.setGeometry.rcx"),
                (SCHEMA.enums_by_name["LaneType"].find_literal("Bus"),
                 "driving.roadnetwork.LaneType.Bus")]:
            with self.subTest(name):
                self.assertEqual(element.qualified_name, name)
                self.assertEqual(element.uuid, uuid.uuid3(root, name))

    def test_same_named_arguments_differ(self):
        # "value" and "ids" recur across operations; their qualified names keep them apart.
        a = SCHEMA.find_operation("BackingStoreManager.findNodeByIDs").args[0]
        b = SCHEMA.find_operation("BackingStoreManager.findRoadByIDs").args[0]
        self.assertEqual(a.name, b.name)
        self.assertNotEqual(a.uuid, b.uuid)


class ObjectModel(unittest.TestCase):
    def test_inherited_properties_come_first(self):
        bicycle = SCHEMA.classes_by_name["LaneBicycle"]
        self.assertEqual([(p.owner.name, p.name, p.number) for p in bicycle.all_properties], [
            ("LaneBase", "ID", 1), ("LaneBase", "LeftMarkingID", 2),
            ("LaneBase", "RightMarkingID", 3), ("LaneKnown", "Direction", 4),
            ("LaneKnown", "Width", 5), ("LaneKnown", "Strength", 6),
            ("LaneKnown", "Color", 7), ("LaneBicycle", "Type", 8)])

    def test_inherited_operations_come_first(self):
        known = SCHEMA.classes_by_name["LaneKnown"]
        self.assertEqual([o.name for o in known.all_operations],
                         ["setLeftMarkingID", "setRightMarkingID", "setColor"])
        self.assertEqual([o.name for o in SCHEMA.classes_by_name["LaneHOV"].all_operations],
                         ["setLeftMarkingID", "setRightMarkingID", "setColor"])

    def test_hierarchy(self):
        by_name = SCHEMA.classes_by_name
        roots = [c.name for c in SCHEMA.classes if c.super is None]
        self.assertEqual(roots, ["BackingStoreManager", "Center", "GeoReference", "LaneBase",
                                 "LaneFactory", "MapMatching", "MarkingBase", "MarkingFactory",
                                 "Node", "Object", "Road", "RoadNetwork", "RoadSegment",
                                 "RoadSegmentNode"])
        self.assertEqual([c.name for c in by_name["MarkingDashed"].ancestors()],
                         ["MarkingWithDashes", "MarkingLinear", "MarkingAggregatable",
                          "MarkingBase"])
        # Woven in slot order, these classes meet their supertype before it is woven.
        self.assertEqual([c.name for c in SCHEMA.classes if c.super and c.super.slot > c.slot],
                         ["LaneBicycle", "LaneBorder", "LaneDriving", "LaneExpress", "LaneHOV",
                          "MarkingAggregatable", "MarkingAggregated", "MarkingDashed",
                          "MarkingDashedSolid", "MarkingDoubleDashed", "MarkingDoubleSolid",
                          "MarkingSolidDashed"])
        self.assertEqual(by_name["MarkingDashed"].depth, 4)
        self.assertEqual(by_name["LaneBase"].depth, 0)
        self.assertEqual([c.name for c in by_name["LaneBase"].subclasses],
                         ["LaneKnown", "LaneUnknown", "LaneUnsupported"])
        self.assertEqual(len(by_name["LaneKnown"].subclasses), 8)
        self.assertEqual([c.name for c in by_name["MarkingWithDashes"].subclasses],
                         ["MarkingDashed", "MarkingDashedSolid", "MarkingDoubleDashed",
                          "MarkingSolidDashed"])

    def test_type_elements_resolve(self):
        self.assertIs(SCHEMA.find_property("Road.StartNode").type_element,
                      SCHEMA.classes_by_name["Node"])
        self.assertIs(SCHEMA.find_property("Road.Direction").type_element,
                      SCHEMA.enums_by_name["DirectionOfTravel"])
        self.assertIsNone(SCHEMA.find_property("Road.Weight").type_element)
        for name, primitive in [("Real", True), ("Model", True), ("UInteger64", True),
                                ("Road", False), ("LaneType", False)]:
            with self.subTest(name):
                self.assertEqual(schema_tool.is_primitive(name), primitive)

    def test_slot_order_ignores_file_order(self):
        # Slots follow the names, so the order of classes, enumerations and
        # literals in the file must not matter.
        data = copy.deepcopy(RAW)
        data["classes"].reverse()
        data["enums"].reverse()
        for e in data["enums"]:
            e["literals"].reverse()
        shuffled = schema_tool.parse(data)
        self.assertEqual(list(shuffled.slots()), list(SCHEMA.slots()))
        self.assertEqual([p.number for p in shuffled.properties],
                         [p.number for p in SCHEMA.properties])


# ---------------------------------------------------------------------------
# The loader rejects broken schemas

def _class(d, name):
    return next(c for c in d["classes"] if c["name"] == name)


def _prop(d, name):
    cls, prop = name.split(".")
    return next(p for p in _class(d, cls)["properties"] if p["name"] == prop)


def _op(d, name):
    cls, op = name.split(".")
    return next(o for o in _class(d, cls)["operations"] if o["name"] == op)


def _enum(d, name):
    return next(e for e in d["enums"] if e["name"] == name)


def _copy_of(element, **changes):
    out = copy.deepcopy(element)
    out.update(changes)
    return out


BROKEN = [  # (fault, change to a copy of the document, part of the message)
    ("unknown property type", lambda d: _prop(d, "Road.Weight").update(type="Float"),
     "unknown type 'Float'"),
    ("Model as a property type", lambda d: _prop(d, "Road.Weight").update(type="Model"),
     "unknown type 'Model'"),
    ("unknown argument type",
     lambda d: _op(d, "Road.setGeometry")["args"][0].update(type="Vector"),
     "unknown type 'Vector'"),
    ("unknown result type", lambda d: _op(d, "Node.hasPosition")["result"].update(type="Bool"),
     "unknown type 'Bool'"),
    ("dangling supertype", lambda d: _class(d, "LaneHOV").update(super="LaneKnow"),
     "unknown supertype 'LaneKnow'"),
    ("cyclic supertypes", lambda d: _class(d, "LaneBase").update(super="LaneHOV"), "cyclic"),
    ("duplicate class",
     lambda d: d["classes"].append(_copy_of(_class(d, "Center"))), "duplicate class 'Center'"),
    ("duplicate enumeration",
     lambda d: d["enums"].append(_copy_of(_enum(d, "TaperType"))),
     "duplicate enumeration 'TaperType'"),
    ("class named like an enumeration", lambda d: _class(d, "Center").update(name="LaneType"),
     "both a class and an enumeration"),
    ("class named like a primitive", lambda d: _class(d, "Center").update(name="Real"),
     "name of a primitive type"),
    ("duplicate property",
     lambda d: _class(d, "Center")["properties"].append(_copy_of(_prop(d, "Center.Latitude"))),
     "duplicate property (own or inherited) 'Latitude'"),
    ("inherited property declared again",
     lambda d: _class(d, "LaneKnown")["properties"].append(_copy_of(_prop(d, "LaneBase.ID"))),
     "duplicate property (own or inherited) 'ID'"),
    ("inherited operation declared again",
     lambda d: _class(d, "LaneKnown")["operations"].append(
         _copy_of(_op(d, "LaneBase.setLeftMarkingID"))),
     "duplicate operation (own or inherited) 'setLeftMarkingID'"),
    ("property and operation of one name",
     lambda d: _class(d, "Node")["properties"].append(
         _copy_of(_prop(d, "Node.hasPositionIndicator"), name="hasPosition")),
     "'hasPosition' names both a property and an operation"),
    ("duplicate argument",
     lambda d: _op(d, "Road.setGeometry")["args"].append(
         _copy_of(_op(d, "Road.setGeometry")["args"][0])),
     "duplicate argument 'rcx'"),
    ("duplicate literal name", lambda d: _enum(d, "TaperType")["literals"].append(["NONE", 3]),
     "duplicate literal name 'NONE'"),
    ("duplicate literal value",
     lambda d: _enum(d, "TaperType")["literals"].append(["CURVED", 2]),
     "duplicate literal value 2"),
    ("literal value 0", lambda d: _enum(d, "TaperType")["literals"].append(["ZERO", 0]),
     "outside 1..2^31-1"),
    ("literal without value", lambda d: _enum(d, "TaperType")["literals"].append(["ZERO"]),
     "must be [name, integer value]"),
    ("unknown kind", lambda d: _prop(d, "Road.Weight").update(kind="set"),
     "unknown kind 'set'"),
    ("single-valued not ordered", lambda d: _prop(d, "Road.Weight").update(ordered=False),
     "ordered must be set"),
    ("keyed ordered", lambda d: _prop(d, "RoadNetwork.Roads").update(ordered=True),
     "ordered must be set"),
    ("single-valued not unique", lambda d: _prop(d, "Road.Weight").update(unique=False),
     "unique must be true"),
    ("unique value sequence", lambda d: _prop(d, "Road.CentersX").update(unique=True),
     "unique must be false"),
    ("unique containment sequence", lambda d: _prop(d, "Road.RoadSegments").update(unique=True),
     "unique must be false"),
    ("unique keyed map", lambda d: _prop(d, "RoadNetwork.Roads").update(unique=True),
     "unique must be false"),
    ("reference sequence not unique",
     lambda d: _prop(d, "Node.OutgoingRoads").update(unique=False), "unique must be true"),
    ("transient sequence", lambda d: _prop(d, "Road.CentersX").update(transient=True),
     "transient property must be single-valued and read-only"),
    ("transient writable", lambda d: _prop(d, "Node.PositionX").update(readOnly=False),
     "transient property must be single-valued and read-only"),
    ("containment of values", lambda d: _prop(d, "Road.CentersX").update(containment=True),
     "only a reference to a class can be a containment"),
    ("keyed map not a containment",
     lambda d: _prop(d, "RoadNetwork.Roads").update(containment=False),
     "keyed property must be a containment"),
    ("reference with a default", lambda d: _prop(d, "Road.StartNode").update(default=None),
     "default setting"),
    ("sequence with a default", lambda d: _prop(d, "Road.CentersX").update(default=None),
     "default setting"),
    ("value property without default", lambda d: _prop(d, "Road.ID").pop("default"),
     "default setting"),
    ("enumeration default not a literal",
     lambda d: _prop(d, "Road.Direction").update(default="Sideways"),
     "default 'Sideways' is not a value of DirectionOfTravel"),
    ("Boolean default", lambda d: _prop(d, "MapMatching.DoTrimming").update(default="yes"),
     "not a value of Boolean"),
    ("Real default", lambda d: _prop(d, "Road.Weight").update(default="one"),
     "not a value of Real"),
    ("negative UInteger64 default",
     lambda d: _prop(d, "MapMatching.TrimThreshold").update(default="-1"),
     "not a value of UInteger64"),
    ("UInteger64 default too large",
     lambda d: _prop(d, "MapMatching.TrimThreshold").update(default=str(2 ** 64)),
     "not a value of UInteger64"),
    ("default not a text", lambda d: _prop(d, "Road.Weight").update(default=1),
     "default must be a text or null"),
    ("key not a property of the child", lambda d: _prop(d, "RoadNetwork.Roads").update(key="Id"),
     "key 'Id' is not a property of Road"),
    ("key not single-valued", lambda d: _prop(d, "RoadNetwork.Roads").update(key="CentersX"),
     "must be a single-valued value property"),
    ("key on a sequence", lambda d: _prop(d, "Road.RoadSegments").update(key="ID"),
     "only a keyed property has a key"),
    ("keyed map without key", lambda d: _prop(d, "RoadNetwork.Roads").pop("key"),
     "a keyed property needs a key"),
    ("dangling opposite", lambda d: _prop(d, "Road.StartNode").update(opposite="Node.Outgoing"),
     "unknown opposite 'Node.Outgoing'"),
    ("one-sided opposite", lambda d: _prop(d, "Node.OutgoingRoads").pop("opposite"),
     "does not name Road.StartNode back"),
    ("crossed opposites",
     lambda d: _prop(d, "Road.StartNode").update(opposite="Node.IncomingRoads"),
     "does not name"),
    ("opposite in the wrong class",
     lambda d: _prop(d, "Road.StartNode").update(opposite="Road.EndNode"),
     "does not type the other end's class"),
    ("opposite on a value property",
     lambda d: _prop(d, "Road.Weight").update(opposite="Node.OutgoingRoads"),
     "opposites must be non-containment references"),
    ("writable many-valued opposite end",
     lambda d: _prop(d, "Node.OutgoingRoads").update(readOnly=False),
     "read-only many-valued end"),
    ("unknown attribute", lambda d: _prop(d, "Road.Weight").update(readonly=False),
     "unknown readonly"),
    ("missing attribute", lambda d: _prop(d, "Road.Weight").pop("transient"),
     "missing transient"),
    ("flag given as text", lambda d: _prop(d, "Road.Weight").update(ordered="true"),
     "ordered must be true or false"),
    ("argument flag given as number",
     lambda d: _op(d, "Road.setGeometry")["args"][0].update(input=1),
     "input must be true or false"),
    ("upper-case UUID", lambda d: _class(d, "Center").update(uuid=_class(d, "Center")["uuid"].upper()),
     "canonical"),
    ("malformed UUID", lambda d: _class(d, "Center").update(uuid="not-a-uuid"), "invalid UUID"),
    ("UUID given twice",
     lambda d: _class(d, "Center").update(uuid=_class(d, "GeoReference")["uuid"]),
     "used twice"),
    ("name with a space", lambda d: _prop(d, "Road.Weight").update(name="Wei ght"),
     "invalid name 'Wei ght'"),
    ("static operation with an invoker",
     lambda d: _op(d, "LaneFactory.createLane").update(invoker=True), "invoker"),
    ("invoker with an output argument",
     lambda d: _op(d, "RoadNetwork.findIntersectionNode").update(invoker=True), "invoker"),
    ("static const operation", lambda d: _op(d, "LaneFactory.createLane").update(const=True),
     "a static operation cannot be const"),
    ("declared flag not a boolean",
     lambda d: _op(d, "RoadNetwork.getDigraph").update(declared="no"),
     "declared must be true or false"),
    ("doc not a string", lambda d: _op(d, "Road.setGeometry").update(doc=["Sets"]),
     "doc must be a non-empty string"),
    ("empty doc", lambda d: _op(d, "Road.setGeometry").update(doc=" "),
     "doc must be a non-empty string"),
    ("missing section", lambda d: d.pop("enums"), "missing enums"),
    ("bad package name", lambda d: d["package"].update(qualifiedName="driving..roadnetwork"),
     "invalid qualifiedName"),
]


class LoaderRejects(unittest.TestCase):
    def test_untouched_copy_loads(self):
        schema_tool.parse(copy.deepcopy(RAW))

    def test_broken_schemas(self):
        for fault, change, message in BROKEN:
            with self.subTest(fault):
                data = copy.deepcopy(RAW)
                change(data)
                with self.assertRaises(schema_tool.SchemaError) as caught:
                    schema_tool.parse(data)
                self.assertIn(message, str(caught.exception))

    def test_duplicate_json_key(self):
        text = SCHEMA_PATH.read_text(encoding="utf-8").replace(
            '"name": "Weight",', '"name": "Weight", "name": "Height",', 1)
        with tempfile.TemporaryDirectory() as tmp:
            path = Path(tmp) / "dup.json"
            path.write_text(text, encoding="utf-8")
            with self.assertRaisesRegex(schema_tool.SchemaError, "duplicate key 'name'"):
                schema_tool.load(path)


class CommandLine(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([sys.executable, str(REPO / "tools" / "schema.py"), *args],
                              capture_output=True, text=True, timeout=60)

    def test_valid_schema(self):
        done = self.run_tool(str(SCHEMA_PATH))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("38 classes", done.stdout)
        self.assertIn("355 slots", done.stdout)

    def test_rejected_files(self):
        data = copy.deepcopy(RAW)
        _prop(data, "Road.Weight")["type"] = "Float"
        with tempfile.TemporaryDirectory() as tmp:
            for name, text, message in [
                    ("invalid.json", json.dumps(data), "unknown type 'Float'"),
                    ("truncated.json", "{", "not valid JSON"),
                    ("absent.json", None, "absent.json")]:
                path = Path(tmp) / name
                if text is not None:
                    path.write_text(text, encoding="utf-8")
                with self.subTest(name):
                    done = self.run_tool(str(path))
                    self.assertEqual(done.returncode, 1)
                    self.assertIn(message, done.stderr)
        self.assertEqual(self.run_tool().returncode, 2)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        SCHEMA_PATH = Path(sys.argv.pop(1)).resolve()
    unittest.main()
