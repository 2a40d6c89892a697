"""Pictures SDL 1.2 cannot hold, and grid gaps of more than a whole cell, with and without the
worker processes: the same line for each picture, and no crash."""

import json
import os
import socket
import struct
import time
import zlib

import harness


def png(w, h, rgb=b"\xc8\x1e\x0a"):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    rows = b"".join(b"\0" + rgb * w for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# 16384 pixels wide and one high: SDL_image's GIF reader has no surface for it and writes
# through a null pointer.
WIDE_GIF = (b"GIF89a" + struct.pack("<HHBBB", 16384, 1, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
            + b"\x2c" + struct.pack("<HHHHB", 0, 0, 16384, 1, 0) + b"\x02\x02\x4c\x01\x00\x3b")
TOO_WIDE = "is 16384 pixels wide, more than the 16383 a picture can have here\n"


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


class WidePicturesTest(harness.ScreenTest):
    def test_too_wide_pictures_are_refused_with_their_width_by_workers_and_without(self):
        root = self.temp_folder("zvwide.")
        write(root, "a_widest.png", png(16383, 10))
        write(root, "b_wide.png", png(16384, 10))
        write(root, "c_wide.gif", WIDE_GIF)
        write(root, "d_small.png", png(32, 24))
        for workers in ("2", "0"):
            with self.subTest(workers=workers):
                show = self.start(["-delay", "50", "-workers", workers, root])
                show.find_window()
                small = root + "/d_small.png"
                show.wait_for(lambda: small in show.displayed_files(), what="the last picture")
                show.key("Escape")
                self.assertEqual(0, show.wait_exit())
                err = show.stderr()
                for name in ("b_wide.png", "c_wide.gif"):
                    self.assertEqual(1, err.count("Couldn't load %s/%s: %s" % (root, name, TOO_WIDE)),
                                     err)
                self.assertNotIn("a_widest.png", err)
                self.assertNotIn("crashed", err)
                shown = [r["file"] for tag, r in show.records() if tag == "img"]
                self.assertIn(root + "/a_widest.png", shown)

    def test_a_gap_of_more_than_a_cell_shows_pictures_with_a_palette(self):
        root = self.temp_folder("zvgap.")
        harness.make_pictures(root, [("a.gif", (80, 60), "#ff0000"),
                                     ("BMP3:b.bmp", (80, 60), "#0000ff")])
        for workers in ("2", "0"):
            with self.subTest(workers=workers):
                socket_path = os.path.join(root, "..", os.path.basename(root) + ".sock")
                show = self.start(["-delay", "50", "-workers", workers, "-ipc", socket_path,
                                   root])
                show.find_window()
                show.key("2")
                sock = self.connect(show, socket_path)
                # 0.005 a step: 1.5 cells.
                for i in range(300):
                    sock.sendall((json.dumps({"command": ["gap", "wider"], "request_id": i})
                                  + "\n").encode())
                self.read_replies(sock, 300)
                before = len(show.displayed_files())
                show.wait_displays(4)
                sock.close()
                show.key("Escape")
                self.assertEqual(0, show.wait_exit())
                err = show.stderr()
                self.assertNotIn("a.gif", err)
                self.assertNotIn("b.bmp", err)
                shown = show.displayed_files()[before:]
                self.assertIn(root + "/a.gif", shown)
                self.assertIn(root + "/b.bmp", shown)

    @staticmethod
    def connect(show, path, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.connect(path)
                return sock
            except OSError:
                sock.close()
                if time.monotonic() > deadline or show.proc.poll() is not None:
                    raise
                time.sleep(0.02)

    def read_replies(self, sock, count, timeout=15):
        sock.settimeout(timeout)
        data = b""
        replies = 0
        while replies < count:
            chunk = sock.recv(1 << 16)
            self.assertTrue(chunk, "the show closed the connection")
            data += chunk
            *lines, data = data.split(b"\n")
            for line in lines:
                message = json.loads(line)
                if "request_id" in message:
                    self.assertEqual("success", message.get("error"), message)
                    replies += 1


if __name__ == "__main__":
    harness.main()
