#!/usr/bin/python3
"""Checks what Windows shows of a program from its resources: the icon
Explorer takes (the first icon group) is the given .ico, image for image; the
version information names the product and the version, in its numbers and in
its text, and describes the file; the manifest is well-formed and asks for
what the programs need. Exits 1 naming each file and what is wrong with it.

  check_resources.py [--icon ICO] [--version V] [--product NAME] [--manifest] EXE...
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDRES = "x86_64-w64-mingw32-windres"


def align4(n):
    return (n + 3) & ~3


def read_id(buf, p):
    """An ordinal (0xFFFF, then the number) or a NUL-terminated UTF-16 name."""
    (first,) = struct.unpack_from("<H", buf, p)
    if first == 0xFFFF:
        return struct.unpack_from("<H", buf, p + 2)[0], p + 4
    end = p
    while struct.unpack_from("<H", buf, end)[0] != 0:
        end += 2
    return buf[p:end].decode("utf-16-le"), end + 2


def resources(exe):
    """(type, name, data) of every resource, in the order the file holds them."""
    with tempfile.TemporaryDirectory() as tmp:
        res = os.path.join(tmp, "out.res")
        run = subprocess.run([WINDRES, "-i", exe, "-O", "res", "-o", res], capture_output=True, text=True)
        if run.returncode != 0:
            raise ValueError("its resources cannot be read: " + run.stderr.strip())
        with open(res, "rb") as f:
            buf = f.read()
    out, p = [], 0
    while p + 8 <= len(buf):
        size, header = struct.unpack_from("<II", buf, p)
        rtype, q = read_id(buf, p + 8)
        name, _ = read_id(buf, q)
        if size:
            out.append((rtype, name, buf[p + header : p + header + size]))
        p = align4(p + header + size)
    return out


def ico_images(path):
    with open(path, "rb") as f:
        buf = f.read()
    _, kind, count = struct.unpack_from("<HHH", buf, 0)
    if kind != 1:
        raise ValueError(f"{path} is not an icon")
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", buf, 6 + 16 * i + 8)
        images.append(buf[offset : offset + size])
    return images


def group_images(group, icons):
    _, _, count = struct.unpack_from("<HHH", group, 0)
    ids = [struct.unpack_from("<H", group, 6 + 14 * i + 12)[0] for i in range(count)]
    return [icons.get(i) for i in ids]


def version_node(buf, p):
    """One node of VS_VERSIONINFO: (key, value bytes, is text, children), end."""
    length, value_length, is_text = struct.unpack_from("<HHH", buf, p)
    end = p + length
    key, q = read_id(buf, p + 6)
    q = align4(q)
    size = value_length * 2 if is_text else value_length
    value = buf[q : min(q + size, end)]
    q = align4(q + size)
    children = []
    while q < end:
        child, q = version_node(buf, q)
        children.append(child)
        q = align4(q)
    return (key, value, is_text, children), end


def version_strings(node, out):
    key, value, is_text, children = node
    if is_text and not children:
        out[key] = value.decode("utf-16-le").split("\0")[0]
    for child in children:
        version_strings(child, out)
    return out


def check_version(data, version, product):
    problems = []
    root, _ = version_node(data, 0)
    fixed = root[1]
    if len(fixed) < 24 or struct.unpack_from("<I", fixed, 0)[0] != 0xFEEF04BD:
        return ["its version information has no fixed part"]
    ms, ls = struct.unpack_from("<II", fixed, 8)
    numbers = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    strings = version_strings(root, {})
    if version:
        if numbers != version + ".0" * (4 - len(version.split("."))):
            problems.append(f"its file version numbers are {numbers}, not {version}")
        for key in ("FileVersion", "ProductVersion"):
            if strings.get(key) != version:
                problems.append(f"its {key} is {strings.get(key)!r}, not {version!r}")
    if product and strings.get("ProductName") != product:
        problems.append(f"its ProductName is {strings.get('ProductName')!r}, not {product!r}")
    if not strings.get("FileDescription"):
        problems.append("it has no FileDescription")
    return problems


def check_manifest(data):
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        # Windows refuses to start a program whose manifest is not XML.
        return [f"its manifest is not well-formed: {e}"]
    text = {el.tag.split("}")[-1]: (el.text or "").strip() for el in root.iter()}
    levels = [el.get("level") for el in root.iter() if el.tag.endswith("requestedExecutionLevel")]
    controls = [
        el.get("version")
        for el in root.iter()
        if el.tag.endswith("assemblyIdentity") and el.get("name") == "Microsoft.Windows.Common-Controls"
    ]
    problems = []
    if levels != ["asInvoker"]:
        problems.append(f"its manifest asks for the execution level {levels}, not asInvoker")
    if text.get("dpiAwareness") != "PerMonitorV2":
        problems.append("its manifest does not make it aware of each monitor's DPI (PerMonitorV2)")
    if controls != ["6.0.0.0"]:
        problems.append("its manifest does not ask for the common controls 6")
    if not any(el.tag.endswith("supportedOS") for el in root.iter()):
        problems.append("its manifest names no supported Windows")
    return problems


def check(exe, args):
    try:
        found = resources(exe)
    except (OSError, ValueError, struct.error) as e:
        return [str(e)]
    problems = []
    if args.icon:
        icons = {name: data for rtype, name, data in found if rtype == RT_ICON}
        groups = [data for rtype, _, data in found if rtype == RT_GROUP_ICON]
        if not groups:
            problems.append("it has no icon")
        elif sorted(x or b"" for x in group_images(groups[0], icons)) != sorted(ico_images(args.icon)):
            problems.append(f"its icon is not {args.icon}")
    if args.version or args.product:
        versions = [data for rtype, _, data in found if rtype == RT_VERSION]
        if not versions:
            problems.append("it has no version information")
        else:
            try:
                problems += check_version(versions[0], args.version, args.product)
            except (struct.error, UnicodeDecodeError) as e:
                problems.append(f"its version information cannot be read: {e}")
    if args.manifest:
        manifests = [data for rtype, name, data in found if rtype == RT_MANIFEST and name == 1]
        if not manifests:
            problems.append("it has no manifest")
        else:
            problems += check_manifest(manifests[0])
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--icon", help="the .ico its first icon group must hold")
    parser.add_argument("--version", help="the version its version information must give")
    parser.add_argument("--product", help="the product name its version information must give")
    parser.add_argument("--manifest", action="store_true", help="a manifest must be there")
    parser.add_argument("exe", nargs="+")
    args = parser.parse_args()
    failed = False
    for exe in args.exe:
        for problem in check(exe, args):
            print(f"{exe}: {problem}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
