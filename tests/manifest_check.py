"""Checks the application manifest inside a Windows executable.

    python3 manifest_check.py build-win/quarrin.exe

The manifest must be the resource Windows reads at start-up (type RT_MANIFEST, id 1),
declare the program long-path aware, name the supported Windows versions, and leave the
code pages to the system (no activeCodePage). Exits with status 1 and says why otherwise.
"""

import struct
import sys
import xml.etree.ElementTree as ET

RT_MANIFEST = 24
WINDOWS_SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def resources(image):
    """Yields (type, id, bytes) for every resource with numeric type and id."""
    pe = u32(image, 0x3C)
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    sections, optional_size = u16(image, pe + 6), u16(image, pe + 20)
    optional = pe + 24
    directories = optional + (112 if u16(image, optional) == 0x20B else 96)
    rsrc_rva = u32(image, directories + 2 * 8)
    table = optional + optional_size
    spans = [(u32(image, s + 12), u32(image, s + 8), u32(image, s + 20))
             for s in range(table, table + 40 * sections, 40)]

    def offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address %#x is in no section" % rva)

    if rsrc_rva == 0:
        return
    base = offset(rsrc_rva)

    def entries(directory):
        count = u16(image, base + directory + 12) + u16(image, base + directory + 14)
        for e in range(base + directory + 16, base + directory + 16 + 8 * count, 8):
            name, target = u32(image, e), u32(image, e + 4)
            if not name & 0x80000000:  # named entries are not ours
                yield name, target

    for kind, types in entries(0):
        for ident, langs in entries(types & 0x7FFFFFFF):
            for _, leaf in entries(langs & 0x7FFFFFFF):
                data_rva, size = u32(image, base + leaf), u32(image, base + leaf + 4)
                yield kind, ident, image[offset(data_rva):offset(data_rva) + size]


def problems(path):
    with open(path, "rb") as f:
        image = f.read()
    found = [data for kind, ident, data in resources(image) if (kind, ident) == (RT_MANIFEST, 1)]
    if len(found) != 1:
        return ["%d manifests with id 1, not one" % len(found)]
    root = ET.fromstring(found[0])
    errors = []
    aware = root.findall(".//{%s}longPathAware" % WINDOWS_SETTINGS_2016)
    if [e.text.strip() for e in aware] != ["true"]:
        errors.append("manifest does not declare it long-path aware")
    ids = {e.get("Id") for e in root.iter("{%s}supportedOS" % COMPATIBILITY)}
    if ids != SUPPORTED_OS:
        errors.append("manifest names the systems %s" % sorted(ids))
    if any(e.tag.endswith("}activeCodePage") for e in root.iter()):
        errors.append("manifest sets an active code page")
    return errors


def main():
    errors = problems(sys.argv[1])
    for e in errors:
        print("%s: %s" % (sys.argv[1], e), file=sys.stderr)
    if not errors:
        print("%s: manifest is long-path aware" % sys.argv[1])
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
