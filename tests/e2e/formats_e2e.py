"""The picture formats SDL_image does not read (HEIC, AVIF, JPEG XL, camera raw) and the
pictures whose colours need more than their bytes (CMYK JPEGs, embedded ICC profiles), shown
as a user sees them: each alone in a show, the screen's colour against the picture's own."""

import os
import shutil
import subprocess

import dng
import harness
import icc_profiles

ORANGE = (200, 60, 30)
# What lossy coding of one flat colour may move it by, and a missing conversion does not hide
# in: Display P3 and Adobe RGB move this orange by 16 and more.
TOLERANCE = 6


def run(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# A CMYK printing profile, from ghostscript's colour profiles.
CMYK_PROFILE = "/usr/share/color/icc/ghostscript/default_cmyk.icc"


def colour_of(path, x=1, y=1):
    """The sRGB colour ImageMagick gives the picture at (x, y) through its profile, black
    point compensated as LittleCMS does for a perceptual conversion to its own (version 4)
    sRGB profile."""
    r = subprocess.run([harness.CONVERT, path, "-black-point-compensation", "-profile",
                        Formats.srgb, "-format",
                        "%%[fx:int(255*p{%d,%d}.r+0.5)],%%[fx:int(255*p{%d,%d}.g+0.5)],"
                        "%%[fx:int(255*p{%d,%d}.b+0.5)]" % (x, y, x, y, x, y), "info:"],
                       capture_output=True, text=True, check=True)
    return tuple(int(v) for v in r.stdout.strip().split(","))


def mean_colour(png, x, y, w, h):
    r = subprocess.run([harness.CONVERT, png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                        "-scale", "1x1!", "-format",
                        "%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)]", "info:"],
                       capture_output=True, text=True, check=True)
    return tuple(int(v) for v in r.stdout.strip().split(","))


def with_exif_orientation(jpeg, orientation):
    """The JPEG with an Exif APP1 segment holding only the orientation."""
    import struct
    tiff = (b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHII", 0x0112, 3, 1, orientation)
            + struct.pack("<I", 0))
    app1 = b"Exif\0\0" + tiff
    return jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + jpeg[2:]


class Formats(harness.ScreenTest):
    srgb = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = cls.temp_folder("zvformats.")
        w = cls.work
        cls.srgb = icc_profiles.write("srgb", os.path.join(w, "srgb.icc"))
        adobe = icc_profiles.write("adobe-rgb", os.path.join(w, "adobe-rgb.icc"))
        p3 = icc_profiles.write("display-p3", os.path.join(w, "display-p3.icc"))
        orange = os.path.join(w, "orange.png")
        run(harness.CONVERT, "-size", "320x240", "xc:rgb(%d,%d,%d)" % ORANGE, "PNG24:" + orange)
        # The same orange in the other spaces' own numbers, with their profiles embedded.
        adobe_png = os.path.join(w, "adobe.png")
        p3_png = os.path.join(w, "p3.png")
        run(harness.CONVERT, orange, "-profile", cls.srgb, "-profile", adobe, "PNG24:" + adobe_png)
        run(harness.CONVERT, orange, "-profile", cls.srgb, "-profile", p3, "PNG24:" + p3_png)
        cls.files = {}

        def made(name, *argv):
            path = os.path.join(w, "in", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            run(*[a.replace("OUT", path) for a in argv])
            cls.files[name] = path

        made("orange.heic", "heif-enc", "-q", "95", orange, "-o", "OUT")
        made("orange.avif", "avifenc", "-s", "10", "--min", "0", "--max", "4", orange, "OUT")
        # A PPM carries no colour description, so cjxl takes it for sRGB; ImageMagick's PNGs
        # say gamma 1/2.2, which a JPEG XL file keeps as a space of its own.
        orange_ppm = os.path.join(w, "orange.ppm")
        run(harness.CONVERT, orange, orange_ppm)
        made("orange.jxl", "cjxl", "-d", "0", orange_ppm, "OUT")
        made("cmyk.jpg", harness.CONVERT, orange, "-colorspace", "CMYK", "-quality", "95", "OUT")
        made("cmyk-profile.jpg", harness.CONVERT, orange, "-profile", cls.srgb, "-profile",
             CMYK_PROFILE, "-quality", "95", "OUT")
        made("adobe.jpg", harness.CONVERT, adobe_png, "-quality", "95", "OUT")
        made("adobe.tif", harness.CONVERT, adobe_png, "OUT")
        made("p3.png", "cp", p3_png, "OUT")
        made("p3.webp", harness.CONVERT, p3_png, "-define", "webp:lossless=true", "OUT")
        made("p3-lossy.webp", harness.CONVERT, p3_png, "-quality", "95", "OUT")
        made("p3.heic", "heif-enc", "-q", "95", p3_png, "-o", "OUT")
        made("p3.avif", "avifenc", "-s", "10", "--min", "0", "--max", "4", p3_png, "OUT")
        made("p3.jxl", "cjxl", "-d", "0", p3_png, "OUT")
        raw = os.path.join(w, "in", "orange.dng")
        with open(raw, "wb") as f:
            f.write(dng.make_dng(320, 240, colour=ORANGE))
        cls.files["orange.dng"] = raw
        cls.expected = {"p3": colour_of(p3_png), "adobe": colour_of(adobe_png),
                        "cmyk-profile": colour_of(cls.files["cmyk-profile.jpg"])}

    def shown_colour(self, path, args=()):
        folder = self.temp_folder("zvone.")
        shutil.copy(path, folder)
        # The folder holds the one picture, so every display after the start-up picture's is
        # this one, and a short delay costs no certainty.
        show = self.start(["-delay", "300"] + list(args) + [folder])
        show.find_window()
        show.wait_output(" entry: ", count=2)
        shot = show.screenshot(os.path.join(show.dir, "shot.png"), window=True)
        colour = mean_colour(shot, 220, 140, 200, 200)
        err = show.stderr()
        show.key("Escape")
        self.assertEqual(0, show.wait_exit())
        self.assertNotIn("Couldn't load", err)
        return colour, show, shot

    def assertNear(self, expected, got, what):
        self.assertTrue(all(abs(a - b) <= TOLERANCE for a, b in zip(expected, got)),
                        "%s: shown %s, expected %s" % (what, got, expected))

    def test_every_format_is_shown_in_its_own_colours(self):
        for name, path in sorted(self.files.items()):
            space = name.split(".")[0].replace("-lossy", "")
            expected = self.expected.get(space, ORANGE)
            with self.subTest(file=name):
                colour, _, _ = self.shown_colour(path)
                self.assertNear(expected, colour, name)

    def test_the_same_pictures_come_from_the_show_s_own_process(self):
        for name in ("orange.heic", "p3.jxl", "cmyk.jpg", "adobe.jpg", "orange.dng"):
            with self.subTest(file=name):
                colour, _, _ = self.shown_colour(self.files[name], ["-workers", "0"])
                self.assertNear(self.expected.get(name.split(".")[0], ORANGE), colour, name)

    def test_heic_and_raw_pictures_stand_upright(self):
        # Red on the left, blue on the right as stored; orientation 6 turns it a quarter
        # clockwise, so red is on top. -fit keeps its upright shape: tall, in black bars.
        w = self.temp_folder("zvturned.")
        stored = os.path.join(w, "stored.png")
        run(harness.CONVERT, "-size", "800x600", "xc:red", "-size", "400x600", "xc:blue",
            "-geometry", "+400+0", "-composite", "PNG24:" + stored)
        jpeg = os.path.join(w, "stored.jpg")
        run(harness.CONVERT, stored, "-quality", "95", jpeg)
        with open(jpeg, "rb") as f:
            plain = f.read()
        turned = with_exif_orientation(plain, 6)
        cases = {}
        cases["exif.heic"] = os.path.join(w, "exif.heic")
        with open(os.path.join(w, "turned.jpg"), "wb") as f:
            f.write(turned)
        run("heif-enc", "-q", "95", os.path.join(w, "turned.jpg"), "-o", cases["exif.heic"])
        cases["turned.dng"] = os.path.join(w, "turned.dng")
        with open(cases["turned.dng"], "wb") as f:
            f.write(dng.make_dng(800, 600, colour=ORANGE, preview=plain, orientation=6))
        for name, path in sorted(cases.items()):
            with self.subTest(file=name):
                folder = self.temp_folder("zvone.")
                shutil.copy(path, folder)
                show = self.start(["-delay", "300", "-fit", folder])
                show.find_window()
                show.wait_output(" entry: ", count=2)
                shot = show.screenshot(os.path.join(show.dir, "shot.png"), window=True)
                show.key("Escape")
                self.assertEqual(0, show.wait_exit())
                # 640 x 480: the upright 600 x 800 picture fits as 360 x 480 in the middle (and
                # the raw file's preview covers that).
                self.assertNear((255, 0, 0), mean_colour(shot, 260, 40, 120, 120), name + " top")
                self.assertNear((0, 0, 255), mean_colour(shot, 260, 320, 120, 120),
                                name + " bottom")
                self.assertNear((0, 0, 0), mean_colour(shot, 20, 200, 100, 80), name + " side")


if __name__ == "__main__":
    harness.main()
