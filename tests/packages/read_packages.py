#!/usr/bin/env python3
"""Reads a simulator's add-on packages the way the known readers do, and prints what it found.

    read_packages.py PREFIX ADDONS_CFG

add-ons.cfg is read as UTF-8 (a byte order mark allowed) into sections and keys, both in any
letter case. The packages are the [Package.N] sections in file order, as the public reader takes
them; their numbers must run from 0 without a gap, as this tool keeps them.
Each package needs PATH and ACTIVE. Its folder (a Windows path, reached through the wine prefix's
drive letters) must hold add-on.xml, parsed as XML: the root SimBase.Document of Type AddOnXml,
AddOn.Name, and components whose Category is compared exactly and whose Path is a full path.
One line is printed for each package:

    <n> TAB <TITLE> TAB <ACTIVE> TAB <AddOn.Name> TAB <Category>:<Path>:<Name>:<Layer> ...

and the script ends with 1, naming the fault on standard error, when anything is out of form.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def read_sections(path):
    with open(path, encoding="utf-8-sig", newline="") as file:
        text = file.read()
    sections = {}
    heads = []
    current = None
    for line in text.splitlines():
        line = line.strip()
        if not line or line[0] in ";#":
            continue
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1].lower()
            if current in sections:
                fail(f"the section [{line[1:-1]}] is there twice")
            sections[current] = {}
            heads.append(current)
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            sections[current].setdefault(key.strip().lower(), value.strip())
        elif current is None:
            fail(f"a line before any section: {line!r}")
    return sections, heads


def local_path(prefix, windows_path):
    match = re.fullmatch(r"([A-Za-z]):\\(.*)", windows_path)
    if not match:
        fail(f"no full path: {windows_path!r}")
    drive = os.path.realpath(os.path.join(prefix, "dosdevices", match.group(1).lower() + ":"))
    rest = match.group(2).replace("\\", "/")
    return os.path.join(drive, rest) if rest else drive


def read_add_on(prefix, folder):
    path = os.path.join(local_path(prefix, folder), "add-on.xml")
    if not os.path.isfile(path):
        fail(f"no add-on.xml in {folder}")
    root = ElementTree.parse(path).getroot()
    if root.tag != "SimBase.Document" or root.get("Type") != "AddOnXml":
        fail(f"{path}: the root is <{root.tag} Type={root.get('Type')!r}>")
    name = root.findtext("AddOn.Name")
    if name is None:
        fail(f"{path}: no AddOn.Name")
    components = []
    for component in root.findall("AddOn.Component"):
        category = component.findtext("Category")
        component_path = component.findtext("Path")
        if category != "Scenery":
            fail(f"{path}: the category {category!r} is not Scenery")
        if not re.fullmatch(r"[A-Za-z]:\\.*", component_path or ""):
            fail(f"{path}: the component's path {component_path!r} is no full path")
        layer = component.findtext("Layer")
        if layer is not None and not layer.isdigit():
            fail(f"{path}: the layer {layer!r} is no number")
        components.append(f"{category}:{component_path}:{component.findtext('Name')}:{layer or ''}")
    if not components:
        fail(f"{path}: no AddOn.Component")
    return name, components


def main():
    prefix, addons = sys.argv[1], sys.argv[2]
    sections, heads = read_sections(addons)
    listed = [head for head in heads if re.fullmatch(r"package\.\d+", head)]
    numbers = [int(head.split(".")[1]) for head in listed]
    if sorted(numbers) != list(range(len(numbers))):
        fail(f"the package numbers do not run from 0 without a gap: {listed}")
    for number, package in zip(numbers, (sections[head] for head in listed)):
        for key in ("path", "active"):
            if key not in package:
                fail(f"[Package.{number}] has no {key.upper()}")
        name, components = read_add_on(prefix, package["path"])
        print("\t".join([str(number), package.get("title", ""), package["active"], name] +
                        components))


if __name__ == "__main__":
    main()
