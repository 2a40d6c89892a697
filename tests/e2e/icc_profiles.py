"""ICC profiles (version 2, matrix and curves) for test pictures, written byte by byte so that
the tests need no profile files from elsewhere: sRGB, Adobe RGB (1998) and Display P3.

    python3 icc_profiles.py srgb|adobe-rgb|display-p3 OUT.icc
"""

import struct
import sys

D50 = (0.9642, 1.0, 0.8249)
BRADFORD = ((0.8951, 0.2664, -0.1614), (-0.7502, 1.7135, 0.0367), (0.0389, -0.0685, 1.0296))


def _mul(a, b):
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)) for i in range(3))


def _apply(m, v):
    return tuple(sum(m[i][k] * v[k] for k in range(3)) for i in range(3))


def _inverse(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return ((( e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det),
            ((f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det),
            ((d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det))


def _xyz(x, y):
    return (x / y, 1.0, (1 - x - y) / y)


def colorants(primaries, white):
    """The red, green and blue colorants adapted to D50 by Bradford, as ICC wants them."""
    columns = [_xyz(*p) for p in primaries]
    m = tuple(tuple(columns[j][i] for j in range(3)) for i in range(3))
    s = _apply(_inverse(m), _xyz(*white))
    rgb_to_xyz = tuple(tuple(m[i][j] * s[j] for j in range(3)) for i in range(3))
    src, dst = _apply(BRADFORD, _xyz(*white)), _apply(BRADFORD, D50)
    scale = tuple(tuple(dst[i] / src[i] if i == j else 0.0 for j in range(3)) for i in range(3))
    adapt = _mul(_inverse(BRADFORD), _mul(scale, BRADFORD))
    adapted = _mul(adapt, rgb_to_xyz)
    return [tuple(adapted[i][j] for i in range(3)) for j in range(3)]


def _s15(v):
    return struct.pack(">i", int(round(v * 65536)))


def _xyz_tag(v):
    return b"XYZ \0\0\0\0" + b"".join(_s15(c) for c in v)


def _desc_tag(text):
    ascii = text.encode() + b"\0"
    return (b"desc\0\0\0\0" + struct.pack(">I", len(ascii)) + ascii + struct.pack(">II", 0, 0)
            + struct.pack(">HB", 0, 0) + b"\0" * 67)


def _srgb_level(v):
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def _curve_tag(gamma=None):
    if gamma is not None:
        return b"curv\0\0\0\0" + struct.pack(">IH", 1, int(round(gamma * 256))) + b"\0\0"
    table = [int(round(_srgb_level(i / 1023.0) * 65535)) for i in range(1024)]
    return b"curv\0\0\0\0" + struct.pack(">I", len(table)) + struct.pack(">%dH" % len(table), *table)


def rgb_profile(name, primaries, white, gamma=None):
    r, g, b = colorants(primaries, white)
    curve = _curve_tag(gamma)
    tags = [(b"desc", _desc_tag(name)), (b"cprt", b"text\0\0\0\0No copyright\0"),
            (b"wtpt", _xyz_tag(D50)), (b"rXYZ", _xyz_tag(r)), (b"gXYZ", _xyz_tag(g)),
            (b"bXYZ", _xyz_tag(b)), (b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve)]
    table_size = 4 + 12 * len(tags)
    offset = 128 + table_size
    entries, data = [], b""
    for sig, body in tags:
        while (offset + len(data)) % 4:
            data += b"\0"
        entries.append(struct.pack(">4sII", sig, offset + len(data), len(body)))
        data += body
    size = 128 + table_size + len(data)
    header = (struct.pack(">I", size) + b"\0\0\0\0" + struct.pack(">I", 0x02100000) + b"mntrRGB XYZ "
              + struct.pack(">6H", 2026, 1, 1, 0, 0, 0) + b"acsp" + b"\0" * 24
              + struct.pack(">I", 0) + b"".join(_s15(c) for c in D50) + b"\0" * 48)
    assert len(header) == 128
    return header + struct.pack(">I", len(tags)) + b"".join(entries) + data


D65 = (0.3127, 0.3290)
PROFILES = {
    "srgb": lambda: rgb_profile("sRGB", ((0.64, 0.33), (0.30, 0.60), (0.15, 0.06)), D65),
    "adobe-rgb": lambda: rgb_profile("Adobe RGB (1998)", ((0.64, 0.33), (0.21, 0.71), (0.15, 0.06)),
                                     D65, gamma=563 / 256),
    "display-p3": lambda: rgb_profile("Display P3", ((0.680, 0.320), (0.265, 0.690), (0.150, 0.060)),
                                      D65),
}


def write(name, path):
    with open(path, "wb") as f:
        f.write(PROFILES[name]())
    return path


if __name__ == "__main__":
    write(sys.argv[1], sys.argv[2])
