#!/usr/bin/env python3
"""The job of sceneryreg as a user would script it: regular expressions over the
whole library, durable writes (temporary file, fsync, rename, fsync of the
folder). The benchmark races the tool against it.

Usage: naive_register.py LIBRARY_FOLDER ADD|REMOVE PRODUCT_FOLDER PRODUCT_TITLE
"""
import os
import re
import sys
import tempfile

SECTION_LIMIT = 300


def system_path(path):
    return path.replace("\\", "/") if os.sep == "/" else path


def write_durably(path, data):
    folder = os.path.dirname(path) or "."
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".naive-")
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
    folder_handle = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(folder_handle)
    finally:
        os.close(folder_handle)


def key_line(key, value, trailing_separator):
    value = re.escape(value.rstrip(b"\\/") if trailing_separator else value)
    separator = rb"[\\/]?" if trailing_separator else b""
    return re.compile(re.escape(key) + value + separator + rb"[ \t]*(?:\r|\n|$)", re.IGNORECASE)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    library_folder, mode, product_folder, title = (os.fsencode(a) for a in sys.argv[1:])
    mode = mode.upper()
    library_path = system_path(os.fsdecode(library_folder + b"\\scenery.cfg"))
    backup_path = system_path(os.fsdecode(product_folder + b"\\scenery_beforeinstall.cfg"))

    with open(library_path, "rb") as library:
        text = library.read()
    if not os.path.exists(backup_path):
        write_durably(backup_path, text)

    title_match = key_line(b"Title=", title, False).search(text)
    folder_match = key_line(b"Local=", product_folder, True).search(text)
    if (title_match is None) != (folder_match is None):
        print("conflict", file=sys.stderr)
        status = 98
    else:
        status = 0

    heads = [m for m in re.finditer(rb"\[area\.", text, re.IGNORECASE)]
    areas = [int(n) for n in re.findall(rb"\[area\.(\d{1,8})", text, re.IGNORECASE)]
    layers = [int(n) for n in re.findall(rb"layer=(\d{1,8})", text, re.IGNORECASE)]
    highest_area = max(areas, default=0)
    highest_layer = max(layers, default=0)
    if highest_area == 0 or highest_layer == 0:
        mode = b"skipit"

    changed = text
    if mode == b"ADD" and title_match is None and folder_match is None:
        changed = text + (b"\r\n[Area.%03d]\r\nTitle=%s\r\nlocal=%s\r\nActive=TRUE\r\nLayer=%d\r\n\r\n"
                          % (highest_area + 1, title, product_folder, highest_layer + 1))
    elif mode == b"REMOVE" and folder_match is not None:
        entry = folder_match.start()
        before = [m.start() for m in heads if m.start() < entry]
        after = [m.start() for m in heads if m.start() > entry]
        start = before[-1] if before else None
        end = after[0] if after else len(text)
        if start is not None and end - start <= SECTION_LIMIT:
            changed = text[:start] + b"\r\n" + text[end:]
    if changed is not text:
        write_durably(library_path, changed)
    return status


if __name__ == "__main__":
    sys.exit(main())
