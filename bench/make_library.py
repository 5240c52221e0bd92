#!/usr/bin/env python3
"""Writes a scenery library of realistic area sections, about SIZE MiB long.

Usage: make_library.py SIZE_MIB PATH FOLDER_ROOT

Every section looks like those that simulators and installers write: a head, a
title, a folder under FOLDER_ROOT, a layer, the active and required flags, a
blank line, CR LF line ends. Titles and folders vary, with a mix of letter
cases, so that the searches meet partial matches all the way through.

Prints five lines: the number of sections, then the title and the folder of
the section in the middle, then those of the first section.
"""
import sys

VENDORS = ["Orbx", "FlyTampa", "Aerosoft", "Taxi2Gate", "Drzewiecki", "FSDreamTeam", "LatinVFR",
           "Imaginesim", "Cloud9", "Justsim"]
KINDS = ["Airport", "Landclass", "Mesh", "Photo Scenery", "Vector", "Autogen", "Airfield", "City"]


def product(area, root):
    vendor = VENDORS[area % len(VENDORS)]
    kind = KINDS[(area // 7) % len(KINDS)]
    title = "%s %s %06d" % (vendor, kind, area)
    folder = "%s\\%s\\%s_%06d" % (root, vendor, kind.replace(" ", ""), area)
    return title, folder


def section(area, root):
    title, folder = product(area, root)
    key = "local" if area % 5 == 0 else "Local"  # some installers write the key in lower case
    return ("[Area.%03d]\r\nTitle=%s\r\n%s=%s\r\nLayer=%d\r\nActive=%s\r\nRequired=FALSE\r\n\r\n"
            % (area, title, key, folder, area, "TRUE" if area % 3 else "FALSE"))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    target = int(float(sys.argv[1]) * 1024 * 1024)
    root = sys.argv[3]
    pieces = ["[General]\r\nTitle=FS World\r\nDescription=Scenery library of the simulator\r\n"
              "Clean_on_Exit=TRUE\r\n\r\n"]
    length = len(pieces[0])
    area = 0
    while length < target:
        area += 1
        pieces.append(section(area, root))
        length += len(pieces[-1])
    with open(sys.argv[2], "w", newline="", encoding="utf-8") as out:
        out.write("".join(pieces))
    print(area)
    for chosen in ((area + 1) // 2, 1):
        title, folder = product(chosen, root)
        print(title)
        print(folder)


if __name__ == "__main__":
    main()
