#!/usr/bin/env python3
"""Checks that no stand-in library keeps a data object of its own apart from a program's copy.

The stand-in libraries bind their references to their own definitions, so that none holds
the library in the process through the inline code both carry. A data object that a library
exports and defines for good (not the vague copies of inline code) is one object in the
process only if the library reaches it through the dynamic linker: a program that reads it
directly holds a copy made at load, which every library must then use. Such objects are
named in the framework's list of process data, which keeps them bound through the dynamic
linker; a library linked to bind everything to itself (-Bsymbolic) may export none. Vtables
and type information are left out: their copies hold the same contents and are never told
apart by address; so are the markers AddressSanitizer adds.

Run: python3 platform/tests/process_data_test.py LIST LIBRARY.so... [unittest options]
"""

import re
import subprocess
import sys
import unittest

LIST = None
LIBRARIES = []

# Vtables, VTTs, type information and its names; AddressSanitizer's one-definition markers.
LEFT_OUT = ("vtable for ", "VTT for ", "typeinfo for ", "typeinfo name for ", "__odr_asan")


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], check=True, capture_output=True,
                          text=True).stdout


def exported_data(library):
    """The data objects the library defines for good and exports, by their C++ names."""
    names = set()
    for line in readelf("--dyn-syms", "--demangle", library).splitlines():
        fields = line.split(None, 7)
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) < 8 or not fields[0].endswith(":"):
            continue
        kind, bind, index, name = fields[3], fields[4], fields[6], fields[7]
        if kind == "OBJECT" and bind == "GLOBAL" and index != "UND":
            name = name.split("@")[0]
            if not name.startswith(LEFT_OUT):
                names.add(name)
    return names


def binds_everything_to_itself(library):
    return re.search(r"\(SYMBOLIC\)|FLAGS\)\s.*SYMBOLIC", readelf("--dynamic", library)) is not None


def listed(path):
    with open(path, encoding="utf-8") as f:
        return set(re.findall(r'"([^"]+)";', f.read()))


class ProcessData(unittest.TestCase):
    def test_every_exported_data_object_is_listed_and_bound_through_the_dynamic_linker(self):
        self.assertTrue(LIBRARIES, "no library given")
        shared = listed(LIST)
        self.assertTrue(shared, "the list names nothing")
        for library in LIBRARIES:
            with self.subTest(library=library):
                exported = exported_data(library)
                self.assertEqual(sorted(exported - shared), [])
                if exported:
                    self.assertFalse(binds_everything_to_itself(library))


if __name__ == "__main__":
    LIST = sys.argv.pop(1)
    while len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        LIBRARIES.append(sys.argv.pop(1))
    unittest.main()
