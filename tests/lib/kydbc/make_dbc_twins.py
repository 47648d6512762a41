#!/usr/bin/python3
"""Writes the FIBEX and AUTOSAR XML twins of the sample DBC files.

Usage: make_dbc_twins.py <folder of DBC files> <output folder>

Each <name>.dbc becomes <name>.xml (FIBEX) and <name>.arxml (AUTOSAR 4.1.0),
written by canmatrix's canconvert, an independent writer. canconvert leaves
out each FIBEX coding's sign (its CODED-TYPE has no BASE-DATA-TYPE); this
script adds it from canmatrix's own reading of the DBC: A_INT<n> or A_UINT<n>,
A_FLOAT32 or A_FLOAT64 for IEEE signals. Files newer than their DBC and this
script are kept.
"""
import os
import subprocess
import sys

import canmatrix.formats
import lxml.etree

FX = "http://www.asam.net/xml/fbx"
HO = "http://www.asam.net/xml"
CANCONVERT = "/usr/bin/canconvert"


def up_to_date(target, sources):
    if not os.path.exists(target):
        return False
    t = os.path.getmtime(target)
    return all(os.path.getmtime(s) < t for s in sources)


def add_signs(dbc_path, fibex_path):
    db = canmatrix.formats.loadp_flat(dbc_path)
    types = {}
    for frame in db.frames:
        for signal in frame.signals:
            if signal.is_float:
                base = "A_FLOAT64" if signal.size > 32 else "A_FLOAT32"
            elif signal.is_signed:
                base = "A_INT%d" % signal.size
            else:
                base = "A_UINT%d" % signal.size
            types["CODING_" + frame.name + "." + signal.name] = base
    tree = lxml.etree.parse(fibex_path, lxml.etree.XMLParser(huge_tree=True))
    missing = 0
    for coding in tree.iter("{%s}CODING" % FX):
        base = types.get(coding.get("ID"))
        coded = coding.find("{%s}CODED-TYPE" % HO)
        if base is None or coded is None:
            missing += 1
            continue
        coded.set("{%s}BASE-DATA-TYPE" % HO, base)
    if missing:
        raise SystemExit("%s: %d codings without a sign" % (fibex_path, missing))
    tree.write(fibex_path, xml_declaration=True, encoding="UTF-8")


def main():
    source_dir, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    script = os.path.abspath(__file__)
    for name in sorted(os.listdir(source_dir)):
        if not name.endswith(".dbc"):
            continue
        dbc = os.path.join(source_dir, name)
        base = os.path.join(out_dir, name[:-4])
        if not up_to_date(base + ".xml", [dbc, script]):
            tmp = base + ".tmp.xml"
            subprocess.run([CANCONVERT, dbc, tmp], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            add_signs(dbc, tmp)
            os.replace(tmp, base + ".xml")
        if not up_to_date(base + ".arxml", [dbc, script]):
            tmp = base + ".tmp.arxml"
            subprocess.run([CANCONVERT, "--arxmlExportVersion", "4.1.0", dbc, tmp], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.replace(tmp, base + ".arxml")


if __name__ == "__main__":
    main()
