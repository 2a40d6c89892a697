#!/usr/bin/env python3
"""Checks that the committed start-up picture, window icon and demo show are files the program
can use. Usage: check_assets.py <source root>"""

import os
import struct
import sys

failures = []


def fail(what, expected, actual):
    failures.append(f"{what}: expected {expected}, actual {actual}")


def readBytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        fail(path, "a readable file", e.strerror)
        return None


def jpegSize(data):
    """Width and height from the first start-of-frame marker, None if there is none."""
    if data[:2] != b"\xff\xd8":
        return None
    pos = 2
    while pos + 4 <= len(data):
        if data[pos] != 0xFF:
            return None
        marker = data[pos + 1]
        if marker == 0xFF:
            pos += 1
            continue
        if marker in (0xD8, 0x01) or 0xD0 <= marker <= 0xD7:
            pos += 2
            continue
        if marker in (0xD9, 0xDA):
            return None
        length = struct.unpack(">H", data[pos + 2 : pos + 4])[0]
        # C4, C8 and CC share the SOFn range but are tables, not frames.
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            if pos + 9 > len(data):
                return None
            height, width = struct.unpack(">HH", data[pos + 5 : pos + 9])
            return width, height
        pos += 2 + length
    return None


def pngSize(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def gifSize(data):
    if data[:6] not in (b"GIF87a", b"GIF89a"):
        return None
    return struct.unpack("<HH", data[6:10])


def gifHasPalette(data):
    """A global colour table, or a local one on the first image."""
    if data[10] & 0x80:
        return True
    pos = 13
    while pos < len(data):
        block = data[pos]
        if block == 0x21:
            pos += 2
            while pos < len(data) and data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif block == 0x2C:
            return pos + 9 < len(data) and bool(data[pos + 9] & 0x80)
        else:
            return False
    return False


def checkIcon(path):
    data = readBytes(path)
    if data is None:
        return
    if len(data) < 54 or data[:2] != b"BM":
        fail(path, "a BMP file", f"{len(data)} bytes starting {data[:2]!r}")
        return
    offBits = struct.unpack("<I", data[10:14])[0]
    headerSize, width, height, planes, bitCount, compression = struct.unpack(
        "<IiiHHI", data[14:34]
    )
    clrUsed = struct.unpack("<I", data[46:50])[0]
    if headerSize != 40:
        fail(f"{path} info header size", 40, headerSize)
    if (width, abs(height)) != (32, 32):
        fail(f"{path} size", "32x32", f"{width}x{abs(height)}")
        return
    if bitCount != 8:
        fail(f"{path} bits per pixel (biBitCount at offset 28)", 8, bitCount)
        return
    if compression != 0:
        fail(f"{path} compression (SDL reads only uncompressed)", 0, compression)
        return
    colours = clrUsed or 256
    if colours > 256 or 14 + headerSize + 4 * colours > offBits:
        fail(f"{path} palette", f"up to 256 entries before offset {offBits}", colours)
        return
    if planes != 1:
        fail(f"{path} planes", 1, planes)
    if len(data) < offBits + 32 * 32:
        fail(f"{path} length", f"at least {offBits + 32 * 32}", len(data))
        return
    # BMP palette entries are blue, green, red, reserved.
    palette = [
        tuple(reversed(data[14 + headerSize + 4 * i : 14 + headerSize + 4 * i + 3]))
        for i in range(colours)
    ]
    rows = [data[offBits + 32 * r : offBits + 32 * r + 32] for r in range(32)]
    if height > 0:
        rows.reverse()
    used = set(b for row in rows for b in row)
    if max(used) >= colours:
        fail(f"{path} pixel indices", f"below {colours}", max(used))
        return
    key = rows[0][0]
    keyed = sum(row.count(key) for row in rows)
    if not 0 < keyed < 32 * 32 // 2:
        fail(f"{path} pixels in the top-left (transparent) index", "some, under half", keyed)
    # Another index of the key's colour would show as an opaque key-coloured pixel.
    twins = [i for i in used if i != key and palette[i] == palette[key]]
    if twins:
        fail(f"{path} indices sharing the key colour {palette[key]}", "none", twins)
    if len(used) < 3:
        fail(f"{path} colours in use", "at least 3 for a motif", len(used))


def checkStartPicture(path):
    data = readBytes(path)
    if data is None:
        return
    size = jpegSize(data)
    if size != (640, 480):
        fail(f"{path} JPEG frame size", (640, 480), size)


def checkSameFile(original, copy):
    a, b = readBytes(original), readBytes(copy)
    if a is not None and b is not None and a != b:
        fail(f"{copy}", f"the same bytes as {original}", "different bytes")


def checkPictures(root):
    kinds = {".jpg": "JPEG", ".jpeg": "JPEG", ".png": "PNG", ".gif": "GIF"}
    readers = {"JPEG": jpegSize, "PNG": pngSize, "GIF": gifSize}
    counts = {"JPEG": 0, "PNG": 0, "GIF": 0}
    folders = set()
    sizes = set()
    files = []
    if not os.path.isdir(root):
        fail(root, "a folder", "missing")
        return
    for dirPath, dirNames, fileNames in os.walk(root):
        for name in dirNames + fileNames:
            if name.startswith("."):
                fail(os.path.join(dirPath, name), "no hidden entries", "a hidden entry")
        for name in fileNames:
            path = os.path.join(dirPath, name)
            rel = os.path.relpath(path, root)
            files.append(rel)
            if dirPath != root:
                folders.add(os.path.relpath(dirPath, root).split(os.sep)[0])
            kind = kinds.get(os.path.splitext(name)[1].lower())
            if kind is None:
                fail(path, "a .jpg, .png or .gif picture", "another file")
                continue
            data = readBytes(path)
            if data is None:
                continue
            size = readers[kind](data)
            if size is None:
                fail(path, f"a readable {kind} file", "no picture size found")
                continue
            counts[kind] += 1
            sizes.add(size)
            if kind == "GIF" and not gifHasPalette(data):
                fail(path, "a GIF with a colour table", "none")
    if len(files) < 30:
        fail(f"{root} pictures", "at least 30", len(files))
    if len(folders) < 3:
        fail(f"{root} subfolders with pictures", "at least 3", sorted(folders))
    if counts["JPEG"] < 1:
        fail(f"{root} JPEG pictures", "at least 1", counts["JPEG"])
    if counts["PNG"] < 1:
        fail(f"{root} PNG pictures", "at least 1", counts["PNG"])
    if counts["GIF"] != 1:
        fail(f"{root} GIF pictures", "exactly 1", counts["GIF"])
    if len(sizes) < 3:
        fail(f"{root} distinct picture sizes", "at least 3", sorted(sizes))
    # Pictures show their number; byte order of the names has to be the order they are numbered.
    ordered = sorted(f.encode() for f in files)
    numbers = []
    for rel in ordered:
        prefix = os.path.basename(rel.decode()).split("_")[0]
        numbers.append(int(prefix) if prefix.isdigit() else None)
    if numbers != list(range(1, len(files) + 1)):
        fail(f"{root} numbers in byte order", f"1..{len(files)}", numbers)


def main():
    if len(sys.argv) != 2:
        print("usage: check_assets.py <source root>", file=sys.stderr)
        return 2
    root = sys.argv[1]
    demo = os.path.join(root, "demo")
    assets = os.path.join(root, "assets")
    for folder in (demo, assets):
        checkIcon(os.path.join(folder, "icon_zelvaro.bmp"))
        checkStartPicture(os.path.join(folder, "00_dscf2602.jpg"))
    for name in ("icon_zelvaro.bmp", "00_dscf2602.jpg"):
        checkSameFile(os.path.join(assets, name), os.path.join(demo, name))
    checkPictures(os.path.join(demo, "pictures"))
    total = 0
    for folder in (demo, assets):
        for dirPath, _, fileNames in os.walk(folder):
            total += sum(os.path.getsize(os.path.join(dirPath, n)) for n in fileNames)
    if total >= 2 * 1024 * 1024:
        fail("size of demo/ and assets/", "under 2 MiB", total)
    for f in failures:
        print(f, file=sys.stderr)
    if failures:
        return 1
    print("assets are fine")
    return 0


if __name__ == "__main__":
    sys.exit(main())
