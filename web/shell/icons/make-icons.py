#!/usr/bin/env python3
"""Draws the application icon (a rounded square in the primary colour with a white "K") and
writes every icon file the builds use: the PNGs, icon.ico (PNG images of 16 to 256 pixels)
and icon.icns. Needs ImageMagick; run it again after changing the artwork and commit the
results."""
import pathlib
import struct
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
PRIMARY = "#4a4fc2"
CONVERT = "/usr/bin/convert"  # ImageMagick's own, whatever else PATH holds

# On a 1024-pixel canvas: the badge's corner radius follows the client's logo badge
# (8 px corners on 36 px); the letter is drawn from polygons so no font is needed.
ARTWORK = [
    "-fill",
    PRIMARY,
    "-draw",
    "roundrectangle 0,0 1023,1023 228,228",
    "-fill",
    "white",
    "-draw",
    "rectangle 312,240 452,784",
    "-draw",
    "polygon 430,560 676,240 840,240 540,676",
    "-draw",
    "polygon 500,500 860,784 686,784 420,580",
]


def render(size, out):
    subprocess.run(
        [
            CONVERT,
            "-size",
            "1024x1024",
            "xc:none",
            *ARTWORK,
            "-filter",
            "Lanczos",
            "-resize",
            f"{size}x{size}",
            "-define",
            "png:color-type=6",
            f"PNG32:{out}",
        ],
        check=True,
    )
    return pathlib.Path(out).read_bytes()


def ico(images):
    # ICONDIR, then one ICONDIRENTRY per image; 0 in the width or height byte means 256.
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, blobs = b"", b""
    for size, png in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), offset)
        blobs += png
        offset += len(png)
    return head + entries + blobs


def icns(images):
    body = b"".join(kind + struct.pack(">I", 8 + len(png)) + png for kind, png in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    with tempfile.TemporaryDirectory() as tmp:
        png = {s: render(s, f"{tmp}/{s}.png") for s in (16, 24, 32, 48, 64, 128, 256, 512)}
    (HERE / "32x32.png").write_bytes(png[32])
    (HERE / "128x128.png").write_bytes(png[128])
    (HERE / "128x128@2x.png").write_bytes(png[256])
    (HERE / "icon.ico").write_bytes(ico([(s, png[s]) for s in (16, 24, 32, 48, 64, 256)]))
    (HERE / "icon.icns").write_bytes(
        icns(
            [
                (b"icp4", png[16]),
                (b"icp5", png[32]),
                (b"icp6", png[64]),
                (b"ic07", png[128]),
                (b"ic08", png[256]),
                (b"ic09", png[512]),
            ]
        )
    )


if __name__ == "__main__":
    main()
