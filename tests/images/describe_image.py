"""Describes a GIF or JPEG file as Pillow decodes it, for the image tests.

Usage: describe_image.py IMAGE [RGB-OUT]

Prints one line: FORMAT WIDTH HEIGHT MODE FRAMES PROGRESSIVE (PROGRESSIVE is 1 for a
progressive JPEG, else 0). With RGB-OUT, also writes the first frame's pixels there as
WIDTH x HEIGHT x 3 bytes of red, green, blue.
"""
import sys

from PIL import Image


def main(path, rgb_out=None):
    im = Image.open(path)
    progressive = 1 if im.info.get("progressive") or im.info.get("progression") else 0
    frames = getattr(im, "n_frames", 1)
    print(im.format, im.size[0], im.size[1], im.mode, frames, progressive)
    if rgb_out:
        with open(rgb_out, "wb") as out:
            out.write(im.convert("RGB").tobytes())


if __name__ == "__main__":
    main(*sys.argv[1:])
