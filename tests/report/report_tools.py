"""Helpers for the report's scripted checks: show logs, tools, screenshots."""

import os
import random
import shutil
import sys
import time
from xml.sax.saxutils import escape

SKIP = 77
# ImageMagick's own convert; another program of that name may come first on the PATH.
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def need(*tools):
    """Exits with the skip status when a tool is not installed."""
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed")
            sys.exit(SKIP)


def xml_escape(text):
    return escape(text, {'"': "&quot;", "'": "&apos;"})


def log_text(displays, basedir="/shows", finished=True):
    """A show log written the way the show writes it.

    displays: dicts with file, showtime, planned, sleep, paused, nextPic; planned2 and the
    start-up are filled in. The file name may be str or bytes (bytes go in as they are)."""
    out = [b'<?xml-stylesheet type="text/xsl" href="info.xsl" ?>\n<!--\n'
           b'<?xml-stylesheet type="text/xsl" href="avisynth.xsl" ?>\n-->\n\n<zvs>\n'
           b'<app name="zelvaronix" version="1.0 beta 4.05"/>\n']
    if basedir is None:
        out.append(b"<imgseq>\n")
    else:
        out.append(b'<imgseq basedir="' + xml_escape(basedir).encode() + b'">\n')
    out.append(b'<start time="Mon Jan  5 10:00:00.0 2004" sec="1073296800" ms="0"/>\n')
    out.append(b'<init showtime="151" showtime_planned="150" showtime_planned2="150" '
               b'sleep="110" paused="0" nextPic="0"/>\n')
    total = 151
    for d in displays:
        name = d["file"]
        if isinstance(name, str):
            name = name.encode()
        for raw, entity in ((b"&", b"&amp;"), (b"<", b"&lt;"), (b">", b"&gt;"),
                            (b'"', b"&quot;"), (b"'", b"&apos;")):
            name = name.replace(raw, entity)
        planned2 = d.get("planned2", d["planned"])
        out.append(b'<img file="' + name + (
            f'" showtime="{d["showtime"]}" showtime_planned="{d["planned"]}" '
            f'showtime_planned2="{planned2}" sleep="{d["sleep"]}" paused="{d["paused"]}" '
            f'nextPic="{d["nextPic"]}"/>\n').encode())
        total += d["showtime"]
    if finished:
        sec, ms = 1073296800 + total // 1000, total % 1000
        clock = time.strftime("%a %b %e %H:%M:%S", time.gmtime(sec))
        out.append(f'<end   time="{clock}.{ms} 2004" sec="{sec}" ms="{ms}"/>\n'
                   f'</imgseq>\n</zvs>'.encode())
    return b"".join(out)


def sample_show(count=200, planned=1500, seed=7, folder="pics"):
    """A plausible show: jitter of a few ms, some late pictures, a few pauses and forced
    changes."""
    rng = random.Random(seed)
    displays = []
    for i in range(count):
        d = {"file": f"{folder}/dscf{2600 + i:04d}.jpg", "planned": planned,
             "showtime": planned + rng.randint(0, 3), "sleep": rng.randint(20, 400),
             "paused": 0, "nextPic": 0}
        roll = rng.random()
        if roll < 0.06:
            late = rng.randint(30, 900)
            d["sleep"] = -late
            d["showtime"] = planned + late + rng.randint(0, 3)
        elif roll < 0.09:
            d["paused"] = rng.randint(2000, 6000)
            d["planned"] = planned + d["paused"]
            d["showtime"] = d["planned"] + rng.randint(0, 3)
        elif roll < 0.12:
            d["nextPic"] = 1
            d["showtime"] = rng.randint(200, planned - 100)
            d["planned"] = d["showtime"]
        displays.append(d)
    return displays


def colour_counts(png_path):
    """{(r, g, b): pixels} of a picture, read by ImageMagick."""
    import re
    import subprocess
    out = subprocess.run([CONVERT, png_path, "-alpha", "off", "-format", "%c",
                          "histogram:info:-"], capture_output=True, text=True, check=True)
    counts = {}
    for line in out.stdout.splitlines():
        m = re.match(r"\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", line)
        if m:
            rgb = tuple(int(v) for v in m.group(2, 3, 4))
            counts[rgb] = counts.get(rgb, 0) + int(m.group(1))
    return counts


def pixels_near(counts, rgb, tolerance=4):
    return sum(n for c, n in counts.items()
               if all(abs(c[i] - rgb[i]) <= tolerance for i in range(3)))


def chromium_screenshot(html_path, png_path, work, size="1200,900", extra=()):
    """Renders a local page with headless Chromium; returns the completed process."""
    import subprocess
    import tempfile
    profile = tempfile.mkdtemp(prefix="chromium-", dir=work)
    cmd = [shutil.which("chromium"), "--headless", "--disable-gpu", "--disable-quic",
           "--no-first-run", "--disable-background-networking", "--disable-component-update",
           "--disable-sync", f"--user-data-dir={profile}", f"--screenshot={png_path}",
           f"--window-size={size}", *extra]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")
    cmd.append("file://" + os.path.abspath(html_path))
    return subprocess.run(cmd, capture_output=True, timeout=60)


if __name__ == "__main__":
    # A sample log on standard output: report_tools.py [DISPLAYS [SEED]]
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    sys.stdout.buffer.write(log_text(sample_show(count, seed=seed),
                                     basedir="/home/u/shows/holiday"))
