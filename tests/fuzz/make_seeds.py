#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets that read files and messages, into
tests/fuzz/corpus/NAME: small real inputs made with the tools of the test packages (ImageMagick,
heif-enc, avifenc, cjxl), the fixture writers of tests/e2e (DNG files, ICC profiles) and bytes
laid out by hand. The seeds are kept in the tree; run this again only to remake them.

    python3 tests/fuzz/make_seeds.py
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
E2E = os.path.join(ROOT, "tests", "e2e")
sys.path.insert(0, E2E)
sys.dont_write_bytecode = True
import icc_profiles  # noqa: E402

# The names picture_header_fuzz.cpp picks by the first byte, in its order.
HEADER_NAMES = ["picture", "p.jpg", "p.tga", "P.TGA", "p.dng", "p.NEF", "p.tif", "p.xpm",
                "a.tga/p.png", "a.dng/p.tga", "p.cr2", ".tga", "p.iff", "p.", "tga", "p.orf"]


def corpus(name, seeds):
    folder = os.path.join(HERE, "corpus", name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for file, data in seeds.items():
        with open(os.path.join(folder, file), "wb") as f:
            f.write(data)
    print("%s: %d seeds, %d bytes" % (name, len(seeds), sum(len(d) for d in seeds.values())))


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def be16(v):
    return struct.pack(">H", v)


def be32(v):
    return struct.pack(">I", v)


def segment(marker, payload):
    return bytes([0xFF, marker]) + be16(len(payload) + 2) + payload


def exif(orientation, big_endian):
    order = ">" if big_endian else "<"
    tiff = (b"MM" if big_endian else b"II") + struct.pack(order + "HI", 42, 8)
    tiff += struct.pack(order + "H", 1) + struct.pack(order + "HHIHH", 0x0112, 3, 1, orientation, 0)
    return b"Exif\0\0" + tiff + struct.pack(order + "I", 0)


def icc_chunks(profile, count):
    size = (len(profile) + count - 1) // count
    parts = [profile[i * size:(i + 1) * size] for i in range(count)]
    return [b"ICC_PROFILE\0" + bytes([i + 1, count]) + p for i, p in enumerate(parts)]


def header_seeds(work, profile):
    seeds = {}

    def add(file, name, data):
        seeds[file] = bytes([HEADER_NAMES.index(name)]) + data

    picture = os.path.join(work, "p.png")
    run("convert", "-size", "8x6", "gradient:red-blue", picture)
    for ext, name, options in [("jpg", "p.jpg", []), ("png", "picture", []), ("gif", "picture", []),
                               ("bmp", "picture", []), ("ppm", "picture", []), ("pcx", "picture", []),
                               ("tga", "p.tga", []), ("xpm", "p.xpm", []), ("tif", "p.tif", []),
                               ("webp", "picture", ["-define", "webp:lossless=true"])]:
        out = os.path.join(work, "seed." + ext)
        run("convert", picture, *options, out)
        add(ext, name, read(out))
    out = os.path.join(work, "msb.tif")
    run("convert", picture, "-define", "tiff:endian=msb", out)
    add("msb.tif", "p.tif", read(out))
    out = os.path.join(work, "rle.tga")
    run("convert", picture, "-compress", "RLE", out)
    add("rle.tga", "P.TGA", read(out))
    run("heif-enc", "-q", "50", os.path.join(work, "seed.jpg"), "-o", os.path.join(work, "s.heic"))
    add("heic", "picture", read(os.path.join(work, "s.heic")))
    run("avifenc", "-s", "10", picture, os.path.join(work, "s.avif"))
    add("avif", "picture", read(os.path.join(work, "s.avif")))
    run("cjxl", "-d", "1", picture, os.path.join(work, "s.jxl"))
    add("jxl", "picture", read(os.path.join(work, "s.jxl")))
    run("cjxl", "-d", "1", "--container=1", picture, os.path.join(work, "c.jxl"))
    add("container.jxl", "picture", read(os.path.join(work, "c.jxl")))
    run("python3", os.path.join(E2E, "dng.py"), os.path.join(work, "s.dng"), "8", "6", "--bits", "8")
    add("dng", "p.dng", read(os.path.join(work, "s.dng")))
    add("dng_as_tiff", "p.tif", read(os.path.join(work, "s.dng")))
    bmhd = b"BMHD" + be32(20) + be16(8) + be16(6) + b"\0" * 16
    add("ilbm", "p.iff", b"FORM" + be32(4 + len(bmhd) + 10) + b"ILBM" + bmhd + b"BODY" + be32(2) + b"\0\0")
    add("pbm", "p.iff", b"FORM" + be32(4 + len(bmhd)) + b"PBM " + bmhd)
    add("xcf", "picture", b"gimp xcf file\0" + be32(8) + be32(6) + be32(0) + b"\0" * 8)
    return seeds


def jpeg_seeds(work, profile):
    seeds = {}
    picture = os.path.join(work, "p.png")
    icc = os.path.join(work, "adobe.icc")
    with open(icc, "wb") as f:
        f.write(profile)
    for name, options in [("plain.jpg", []), ("profile.jpg", ["-profile", icc]),
                          ("progressive.jpg", ["-interlace", "JPEG"]),
                          ("cmyk.jpg", ["-colorspace", "CMYK"])]:
        out = os.path.join(work, name)
        run("convert", picture, *options, out)
        seeds[name] = read(out)
    plain = seeds["plain.jpg"]
    seeds["exif6_ii.jpg"] = plain[:2] + segment(0xE1, exif(6, False)) + plain[2:]
    seeds["exif8_mm.jpg"] = plain[:2] + segment(0xE1, exif(8, True)) + plain[2:]
    chunks = b"".join(segment(0xE2, c) for c in reversed(icc_chunks(profile, 3)))
    adobe = segment(0xEE, b"Adobe" + be16(100) + be16(0) + be16(0) + b"\x02")
    seeds["icc_chunks_adobe.jpg"] = plain[:2] + chunks + adobe + b"\xFF\xFF" + plain[2:]
    return seeds


def png_chunk(kind, data):
    import zlib
    return be32(len(data)) + kind + data + be32(zlib.crc32(kind + data))


def profile_seeds(work, profile):
    import zlib
    seeds = {}
    picture = os.path.join(work, "p.png")
    icc = os.path.join(work, "adobe.icc")
    for name in ["profile.png", "profile.tif", "profile.webp", "plain.png"]:
        out = os.path.join(work, name)
        run("convert", picture, *([] if name.startswith("plain") else ["-profile", icc]), out)
        seeds[name] = read(out)
    ihdr = png_chunk(b"IHDR", be32(1) + be32(1) + b"\x08\x02\0\0\0")
    iccp = png_chunk(b"iCCP", b"icc\0\0" + zlib.compress(profile))
    seeds["iccp_by_hand.png"] = b"\x89PNG\r\n\x1a\n" + ihdr + iccp + png_chunk(b"IEND", b"")
    vp8x = b"VP8X" + struct.pack("<I", 10) + b"\x20\0\0\0" + b"\0\0\0" + b"\0\0\0"
    iccp_chunk = b"ICCP" + struct.pack("<I", len(profile)) + profile + b"\0" * (len(profile) & 1)
    body = b"WEBP" + vp8x + iccp_chunk + b"VP8L" + struct.pack("<I", 0)
    seeds["iccp_by_hand.webp"] = b"RIFF" + struct.pack("<I", len(body)) + body
    return seeds


def job_request(job, width, height, cols, rows, gap, fit, path):
    head = struct.pack("<I4xiiiidB7xI4x", job, width, height, cols, rows, gap, fit, len(path))
    return head + path


def job_answer(job, status, w=0, h=0, pitch=0, bpp=0, masks=(0, 0, 0, 0), flags=0, colorkey=0,
               colours=(), error=b""):
    layout = struct.pack("<iiiBB2xIIIIIIi", w, h, pitch, bpp, 255, *masks, flags, colorkey,
                         len(colours))
    palette = b"".join(bytes(c) + b"\0" for c in colours).ljust(1024, b"\0")
    return struct.pack("<Ii", job, status) + layout + palette + error.ljust(512, b"\0")


def main():
    profile = icc_profiles.PROFILES["adobe-rgb"]()
    with tempfile.TemporaryDirectory() as work:
        corpus("picture_header", header_seeds(work, profile))
        corpus("jpeg_segments", jpeg_seeds(work, profile))
        corpus("embedded_profile", profile_seeds(work, profile))
    corpus("job_request", {
        "screen.bin": job_request(1, 1920, 1080, 1, 1, 0.0, 0, b"pics/a.jpg"),
        "grid_fit.bin": job_request(2, 1280, 720, 3, 2, 2.5, 1, "fotky/léto/ä.png".encode()),
        "no_path.bin": job_request(3, 640, 480, 1, 1, 0.0, 0, b""),
    })
    rgb = (0xFF0000, 0xFF00, 0xFF, 0)
    corpus("job_answer", {
        "ready.bin": b"\x01" + job_answer(1, 0, 640, 480, 1920, 24, rgb),
        "ready_palette.bin": b"\x01" + job_answer(2, 0, 16, 16, 16, 8, flags=0x1000, colorkey=3,
                                                  colours=[(0, 0, 0), (255, 255, 255), (9, 8, 7)]),
        "failed.bin": b"\x00" + job_answer(3, 1, error=b"Unsupported image format"),
        "too_large.bin": b"\x00" + job_answer(4, 2),
        "cut.bin": b"\x01" + job_answer(5, 0, 8, 8, 32, 32, rgb)[:100],
    })
    reports = os.path.join(ROOT, "tests", "report")
    example = read(os.path.join(reports, "example_show.xml"))
    link = read(os.path.join(reports, "link_show.xml"))
    cut = example.index(b'<img file="pics/c.jpg"') + 30
    corpus("show_log", {
        "example.xml": example,
        "link.xml": link,
        "cut_in_an_img.xml": example[:cut],
        "bom.xml": b"\xEF\xBB\xBF" + example[:400],
        "odd_names.xml": b'<zvs>\n<imgseq basedir="/a&amp;b">\n<img file="\xef\x9c\x81x&#10;\xe9.jpg"'
                         b' showtime="1" showtime_planned="1" showtime_planned2="1" sleep="-1"'
                         b' paused="0" nextPic="0" tempo="127.5"/>\n</imgseq>\n</zvs>\n',
        "bad_number.xml": example.replace(b'sleep="72"', b'sleep="7x2"'),
    })
    corpus("option_values", {
        "rate_decimal": b"\x00" + b"29.97",
        "rate_fraction": b"\x00" + b"30000/1001",
        "rate_small": b"\x00" + b"0.000000001",
        "integer": b"\x01" + b"-15",
        "integer_largest": b"\x01" + b"2147483647",
        "decimal": b"\x08" + b"127.5",
        "decimal_places": b"\x20" + b"99.256",
    })
    corpus("picture_list", {
        "groups.txt": b"pics/a.jpg\npics/b.jpg\t1500\n\n# holiday\nh/c.png\n",
        "crlf.txt": b"a.jpg\r\nb.jpg\t 250 \r\n\r\nc.jpg\r\n",
        "bad_times.txt": b"a.jpg\t-5\nb.jpg\t86400001\n\t300\nc d.jpg\tx\n",
        "no_end.txt": b"only.jpg",
    })


if __name__ == "__main__":
    main()
