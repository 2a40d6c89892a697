"""Camera raw fixtures: little-endian DNG files of one colour (or one a quarter), written byte
by byte, that the LibRaw of Debian 12 (0.20) and Debian 13 (0.21) both read.

The layout is the one cameras write: with a preview, IFD0 holds the preview (NewSubFileType 1)
and the raw image sits in a SubIFD; without one, IFD0 is the raw image. The raw is an
uncompressed RGGB mosaic. Its ColorMatrix1 is the inverse of the sRGB primaries' RGB to XYZ
matrix and its AsShotNeutral is 1, 1, 1, so the camera's colours are linear sRGB: a decoder that
applies the matrix, the camera's white balance and the sRGB curve without brightening gives
back `colour`. One exception: when the largest sample of the picture lies between three quarters
of the white level and white itself (its largest channel is 226 to 254), LibRaw takes that
sample for white, and the picture comes back brighter.

Also a script: python3 dng.py OUT.dng W H [--colour R,G,B[/R,G,B/R,G,B/R,G,B]] [--preview FILE]
[--orientation N] [--bits 8|16] [--noise N] [--seed N]"""

import argparse
import random
import struct
import sys
from array import array

BLACK = 512
WHITE = 65535
# How many different noisy row pairs a picture is made of; each is reused at a random offset.
NOISE_ROW_PAIRS = 16

# sRGB's RGB to XYZ matrix (D65), as LibRaw itself has it; its inverse makes an identity camera.
_XYZ_RGB = ((0.412453, 0.357580, 0.180423),
            (0.212671, 0.715160, 0.072169),
            (0.019334, 0.119193, 0.950227))


def _inverse3(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return ((e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
            (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
            (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det)


def srgb_to_linear(v):
    """An 8-bit sRGB value as linear light from 0 to 1."""
    c = v / 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


# TIFF field types.
BYTE, ASCII, SHORT, LONG, RATIONAL, SRATIONAL = 1, 2, 3, 4, 5, 10
_TYPE_SIZE = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, SRATIONAL: 8}


def _pack_values(kind, values):
    if kind == ASCII:
        return values.encode("ascii") + b"\0"
    if kind == BYTE:
        return bytes(values)
    if kind == SHORT:
        return struct.pack("<%dH" % len(values), *values)
    if kind == LONG:
        return struct.pack("<%dI" % len(values), *values)
    fmt = "<%dI" if kind == RATIONAL else "<%di"
    flat = []
    for v in values:
        flat += [int(round(v * 10000)), 10000]
    return struct.pack(fmt % len(flat), *flat)


class _Ifd:
    """One image file directory: tags to (type, values); offsets are filled in by place()."""

    def __init__(self):
        self.tags = {}

    def set(self, tag, kind, values):
        self.tags[tag] = (kind, values)

    def _payloads(self):
        return [(tag, kind, _pack_values(kind, values))
                for tag, (kind, values) in sorted(self.tags.items())]

    def size(self):
        extra = sum((len(p) + 1) & ~1 for _, _, p in self._payloads() if len(p) > 4)
        return 2 + 12 * len(self.tags) + 4 + extra

    def encode(self, at):
        """The directory written at offset `at`, its long values right after it."""
        payloads = self._payloads()
        entries = struct.pack("<H", len(payloads))
        extra = b""
        extra_at = at + 2 + 12 * len(payloads) + 4
        for tag, kind, payload in payloads:
            count = len(payload) // _TYPE_SIZE[kind]
            if len(payload) <= 4:
                entries += struct.pack("<HHI", tag, kind, count) + payload.ljust(4, b"\0")
            else:
                entries += struct.pack("<HHII", tag, kind, count, extra_at + len(extra))
                extra += payload + b"\0" * (len(payload) & 1)
        return entries + struct.pack("<I", 0) + extra


def _jpeg_size(jpeg):
    """The width and height of a JPEG's frame header."""
    i = 2
    while i + 9 < len(jpeg):
        if jpeg[i] != 0xFF:
            raise ValueError("not a JPEG marker at %d" % i)
        marker = jpeg[i + 1]
        length = struct.unpack(">H", jpeg[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE,
                      0xCF):
            h, w = struct.unpack(">HH", jpeg[i + 5:i + 9])
            return w, h
        i += 2 + length
    raise ValueError("the JPEG has no frame header")


def _ppm(data):
    """Width, height and the RGB bytes of a binary PPM with 8-bit samples."""
    fields = []
    i = 2
    while len(fields) < 3:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            while data[i:i + 1] not in (b"\n", b""):
                i += 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(int(data[i:j]))
        i = j
    w, h, maxval = fields
    if maxval != 255:
        raise ValueError("only 8-bit PPM previews")
    return w, h, data[i + 1:i + 1 + w * h * 3]


def _preview_ifd(preview):
    """The IFD of a preview (a JPEG, or a binary PPM stored uncompressed) and its strip."""
    ifd = _Ifd()
    ifd.set(254, LONG, [1])
    if preview[:2] == b"\xff\xd8":
        w, h = _jpeg_size(preview)
        strip = preview
        compression, photometric = 7, 6
    elif preview[:2] == b"P6":
        w, h, strip = _ppm(preview)
        compression, photometric = 1, 2
    else:
        raise ValueError("the preview is neither a JPEG nor a binary PPM")
    ifd.set(256, LONG, [w])
    ifd.set(257, LONG, [h])
    ifd.set(258, SHORT, [8, 8, 8])
    ifd.set(259, SHORT, [compression])
    ifd.set(262, SHORT, [photometric])
    ifd.set(273, LONG, [0])  # StripOffsets, placed by make_dng
    ifd.set(277, SHORT, [3])
    ifd.set(278, LONG, [h])
    ifd.set(279, LONG, [len(strip)])
    ifd.set(284, SHORT, [1])
    return ifd, strip


def _quadrant_colours(colour):
    """The colours of the top left, top right, bottom left and bottom right quarters."""
    if len(colour) == 3 and all(isinstance(c, int) for c in colour):
        return [tuple(colour)] * 4
    if len(colour) == 4:
        return [tuple(c) for c in colour]
    raise ValueError("colour is (r, g, b) or four of them")


def _mosaic(width, height, colour, bits, noise, seed):
    """The RGGB samples, row by row, as little-endian bytes."""
    if bits == 8:
        # Stored as the sRGB values themselves; the linearization table undoes the curve.
        def sample(c):
            return c
        low, maximum, kind = 0, 255, "B"
    else:
        def sample(c):
            return int(round(BLACK + srgb_to_linear(c) * (WHITE - BLACK)))
        low, maximum, kind = BLACK, WHITE, "H"
    quadrants = _quadrant_colours(colour)
    uniform = len(set(quadrants)) == 1
    # The quarters meet on an even column and row, so that no 2 x 2 cell of the mosaic straddles
    # them.
    split_x = width // 2 & ~1
    split_y = height // 2 & ~1

    def row_pair(left, right):
        (lr, lg, lb), (rr, rg, rb) = ([sample(c) for c in left], [sample(c) for c in right])
        even = ([lr, lg] * (split_x // 2) + [rr, rg] * ((width - split_x + 1) // 2))[:width]
        odd = ([lg, lb] * (split_x // 2) + [rg, rb] * ((width - split_x + 1) // 2))[:width]
        return array(kind, even), array(kind, odd)

    rng = random.Random(seed)
    halves = []
    for left, right in ((quadrants[0], quadrants[1]), (quadrants[2], quadrants[3])):
        base = row_pair(left, right)
        variants = [base]
        if noise:
            variants = []
            span = 2 * noise + 1
            for _ in range(NOISE_ROW_PAIRS):
                rows = []
                for row in base:
                    # Two random bytes a sample, spread over -noise .. noise.
                    spread = array("H")
                    spread.frombytes(rng.randbytes(2 * width))
                    rows.append(array(kind, [min(maximum, max(low, v + s % span - noise))
                                             for v, s in zip(row, spread)]))
                variants.append(tuple(rows))
        if sys.byteorder == "big" and kind == "H":
            for rows in variants:
                for row in rows:
                    row.byteswap()
        halves.append([(e.tobytes(), o.tobytes()) for e, o in variants])
    size = array(kind).itemsize
    # A picture of one colour also turns each noisy row pair by a random even number of samples,
    # which keeps the mosaic's phase, so that few rows repeat.
    shifting = noise and uniform and width % 2 == 0
    out = []
    for y in range(0, height, 2):
        variants = halves[0] if y < split_y else halves[1]
        e, o = variants[rng.randrange(len(variants))]
        if shifting:
            shift = 2 * size * rng.randrange(width // 2)
            e = e[shift:] + e[:shift]
            o = o[shift:] + o[:shift]
        out.append(e)
        if y + 1 < height:
            out.append(o)
    return b"".join(out)


def _raw_ifd(width, height, bits, strip_size):
    ifd = _Ifd()
    ifd.set(254, LONG, [0])
    ifd.set(256, LONG, [width])
    ifd.set(257, LONG, [height])
    ifd.set(258, SHORT, [bits])
    ifd.set(259, SHORT, [1])
    ifd.set(262, SHORT, [32803])
    ifd.set(273, LONG, [0])  # StripOffsets, placed by make_dng
    ifd.set(277, SHORT, [1])
    ifd.set(278, LONG, [height])
    ifd.set(279, LONG, [strip_size])
    ifd.set(284, SHORT, [1])
    ifd.set(33421, SHORT, [2, 2])  # CFARepeatPatternDim
    ifd.set(33422, BYTE, [0, 1, 1, 2])  # CFAPattern: red, green / green, blue
    ifd.set(50710, BYTE, [0, 1, 2])  # CFAPlaneColor
    ifd.set(50711, SHORT, [1])  # CFALayout: rectangular
    if bits == 8:
        table = [int(round(srgb_to_linear(v) * WHITE)) for v in range(256)]
        ifd.set(50712, SHORT, table)  # LinearizationTable
        ifd.set(50714, LONG, [0])  # BlackLevel
    else:
        ifd.set(50714, LONG, [BLACK])
    ifd.set(50717, LONG, [WHITE])  # WhiteLevel
    return ifd


def _dng_tags(ifd, orientation):
    ifd.set(271, ASCII, "Zelvaronix")
    ifd.set(272, ASCII, "Fixture")
    ifd.set(274, SHORT, [orientation])
    ifd.set(50706, BYTE, [1, 4, 0, 0])  # DNGVersion
    ifd.set(50707, BYTE, [1, 1, 0, 0])  # DNGBackwardVersion
    ifd.set(50708, ASCII, "Zelvaronix Fixture")  # UniqueCameraModel
    ifd.set(50721, SRATIONAL, list(_inverse3(_XYZ_RGB)))  # ColorMatrix1
    ifd.set(50778, SHORT, [21])  # CalibrationIlluminant1: D65
    ifd.set(50728, RATIONAL, [1, 1, 1])  # AsShotNeutral


def make_dng(width, height, colour=(128, 128, 128), preview=None, orientation=1, bits=16,
             noise=0, seed=0):
    """A width x height DNG as bytes. colour: the 8-bit sRGB colour it shows, or four of them
    for its top left, top right, bottom left and bottom right quarters; preview: the bytes of a
    JPEG (or of a binary PPM, kept uncompressed) stored as the preview; orientation: EXIF's 1
    to 8; bits: 16, or 8 with a linearization table; noise: that much random noise, seeded, on
    every sample."""
    if bits not in (8, 16):
        raise ValueError("bits is 8 or 16")
    if width < 2 or height < 2:
        raise ValueError("the mosaic needs at least 2 x 2 samples")
    pixels = _mosaic(width, height, colour, bits, noise, seed)
    raw = _raw_ifd(width, height, bits, len(pixels))
    if preview is not None:
        ifd0, preview_strip = _preview_ifd(preview)
        ifd0.set(330, LONG, [0])  # SubIFDs, placed below
        subifd = raw
    else:
        ifd0, preview_strip, subifd = raw, b"", None
    _dng_tags(ifd0, orientation)
    # The directories first, as cameras write them, then the preview and the raw samples. Every
    # tag is in place already, so the sizes hold.
    ifd0_at = 8
    sub_at = ifd0_at + ifd0.size()
    preview_at = sub_at + (subifd.size() if subifd else 0)
    pixels_at = preview_at + len(preview_strip) + (len(preview_strip) & 1)
    if subifd:
        ifd0.set(330, LONG, [sub_at])
        ifd0.set(273, LONG, [preview_at])
        subifd.set(273, LONG, [pixels_at])
    else:
        ifd0.set(273, LONG, [pixels_at])
    parts = [b"II*\0" + struct.pack("<I", ifd0_at), ifd0.encode(ifd0_at)]
    if subifd:
        parts.append(subifd.encode(sub_at))
    parts.append(preview_strip + b"\0" * (len(preview_strip) & 1))
    parts.append(pixels)
    return b"".join(parts)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Writes a DNG of one colour.")
    parser.add_argument("out")
    parser.add_argument("width", type=int)
    parser.add_argument("height", type=int)
    parser.add_argument("--colour", default="128,128,128",
                        help="R,G,B in 8-bit sRGB, or four of them split by / for the quarters")
    parser.add_argument("--preview", help="a JPEG (or binary PPM) to store as the preview")
    parser.add_argument("--orientation", type=int, default=1)
    parser.add_argument("--bits", type=int, default=16, choices=(8, 16))
    parser.add_argument("--noise", type=int, default=0)
    parser.add_argument("--seed", type=int, default=0)
    args = parser.parse_args(argv)
    colours = [tuple(int(c) for c in part.split(",")) for part in args.colour.split("/")]
    colour = colours[0] if len(colours) == 1 else colours
    preview = None
    if args.preview:
        with open(args.preview, "rb") as f:
            preview = f.read()
    data = make_dng(args.width, args.height, colour, preview, args.orientation, args.bits,
                    args.noise, args.seed)
    with open(args.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
