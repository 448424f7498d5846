"""Writes GIF files made by other encoders into a folder, for the reader's comparison tests.

Usage: make_corpus.py FOLDER CONVERT GIFBUILD GIFTOOL

Pillow, ImageMagick's convert and giflib's gifbuild and giftool write still, animated,
interlaced and transparent pictures with global and local palettes of 2 to 256 colours in odd
sizes. Everything is drawn from fixed seeds, so the files are the same on every run.
"""
import os
import random
import subprocess
import sys

from PIL import Image


def palette(rng, count):
    return [rng.randrange(256) for _ in range(count * 3)]


def indexed(rng, size, colours, pal=None):
    im = Image.new("P", size)
    im.putpalette(pal or palette(rng, colours))
    im.putdata([rng.randrange(colours) for _ in range(size[0] * size[1])])
    return im


def blocky(rng, size, colours):
    """A picture of runs, as drawings are: long strings for the LZW table."""
    im = Image.new("P", size)
    im.putpalette(palette(rng, colours))
    data, value = [], 0
    for _ in range(size[0] * size[1]):
        if rng.random() < 0.05:
            value = rng.randrange(colours)
        data.append(value)
    im.putdata(data)
    return im


def pillow(folder, rng):
    indexed(rng, (1, 1), 2).save(os.path.join(folder, "pil_1x1.gif"))
    indexed(rng, (7, 3), 3).save(os.path.join(folder, "pil_7x3_3colours.gif"))
    indexed(rng, (61, 47), 256).save(os.path.join(folder, "pil_256colours_interlaced.gif"))
    blocky(rng, (333, 17), 16).save(os.path.join(folder, "pil_333x17_runs.gif"), interlace=False)
    # Animation: a palette of its own per frame, positions, timing, every disposal, a
    # transparent index.
    frames = [blocky(rng, (45, 29), 5 + 40 * i) for i in range(4)]
    frames[0].save(os.path.join(folder, "pil_animated.gif"), save_all=True,
                   append_images=frames[1:], duration=[40, 100, 70, 250], loop=0,
                   disposal=[0, 1, 2, 3], transparency=2, optimize=False)
    rgb = Image.new("RGB", (120, 90))
    rgb.putdata([((x * 2) % 256, (y * 3) % 256, (x * y) % 256)
                 for y in range(90) for x in range(120)])
    rgb.convert("P", palette=Image.ADAPTIVE, colors=200).save(
        os.path.join(folder, "pil_adaptive.gif"))


def imagemagick(folder, convert):
    def run(*args):
        subprocess.run([convert, *args], check=True)
    run("-size", "97x61", "gradient:red-blue", "-colors", "17",
        os.path.join(folder, "im_gradient_17.gif"))
    run("-seed", "7", "-size", "40x30", "plasma:fractal", "-colors", "200", "-interlace", "GIF",
        os.path.join(folder, "im_plasma_interlaced.gif"))
    # Frames after the first restore what lay under them. (Restoring under the first frame
    # is where decoders differ: some keep the frame, this reader restores the empty screen.)
    run("-delay", "15", "-dispose", "None", "-size", "33x21", "xc:yellow", "-dispose", "Previous",
        "(", "-size", "11x7", "xc:blue", "-repage", "+5+3", ")",
        "(", "-size", "9x9", "xc:none", "-fill", "green", "-draw", "rectangle 2,2 6,6",
        "-repage", "+20+10", ")",
        "-loop", "2", os.path.join(folder, "im_animated_transparent.gif"))


def giflib(folder, rng, gifbuild, giftool):
    # A description in gifbuild's text form: local maps, positions, a transparent index,
    # disposal, loop count.
    lines = ["screen width 23", "screen height 19", "screen colors 4", "screen background 0",
             "pixel aspect byte 0", "", "screen map", "\tsort flag off"]
    lines += [f"\trgb {r:03} {g:03} {b:03} is {i}"
              for i, (r, g, b) in enumerate([(0, 0, 0), (250, 0, 0), (0, 250, 0), (0, 0, 250)])]
    lines += ["end", "", "netscape loop 5", ""]
    shapes = [(0, 0, 23, 19, None), (4, 2, 9, 13, 8), (12, 6, 11, 13, 2)]
    for n, (left, top, width, height, local) in enumerate(shapes):
        lines += ["graphics control", f"\tdisposal mode {n + 1}", "\tuser input flag off",
                  f"\tdelay {5 * (n + 1)}", "\ttransparent index 1", "end", "",
                  f"image # {n + 1}", f"image left {left}", f"image top {top}"]
        colours = 4
        if local:
            colours = local
            lines += ["image map", "\tsort flag off"]
            lines += [f"\trgb {rng.randrange(256):03} {rng.randrange(256):03} "
                      f"{rng.randrange(256):03} is {i}" for i in range(local)]
            lines += ["end", ""]
        lines.append(f"image bits {width} by {height}")
        lines += ["".join("0123456789"[rng.randrange(colours)] for _ in range(width))
                  for _ in range(height)]
        lines.append("")
    description = "\n".join(lines) + "\n"
    with open(os.path.join(folder, "giflib_animated.gif"), "wb") as out:
        subprocess.run([gifbuild], input=description.encode(), stdout=out, check=True)
    # giftool re-encodes a Pillow picture interlaced, with its own delay and disposal.
    source = os.path.join(folder, "pil_333x17_runs.gif")
    with open(source, "rb") as src, open(os.path.join(folder, "giflib_interlaced.gif"), "wb") as out:
        subprocess.run([giftool, "-i", "on", "-d", "40", "-x", "2"], stdin=src, stdout=out, check=True)


def main(folder, convert, gifbuild, giftool):
    rng = random.Random(20240611)
    pillow(folder, rng)
    imagemagick(folder, convert)
    giflib(folder, rng, gifbuild, giftool)


if __name__ == "__main__":
    main(*sys.argv[1:5])
