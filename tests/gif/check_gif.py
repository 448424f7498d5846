"""Decodes a GIF with Pillow and compares it with what the test expected.

Usage: check_gif.py GIF EXPECTATION

EXPECTATION is a text file:
    size W H
    loop N | loop none
    frames N
    frame DURATION DISPOSAL RGBA-FILE      (one line per frame; DURATION -1: not compared)
where RGBA-FILE holds W x H x 4 bytes: the picture a viewer shows after that frame. Where
the expected alpha is 0 only the alpha is compared (the colour under a hole is meaningless).
Prints "OK" when everything matches, otherwise one line per difference, and exits 1.
"""
import os
import sys

from PIL import Image


def main(gif_path, expect_path):
    folder = os.path.dirname(expect_path)
    lines = [l.split() for l in open(expect_path).read().splitlines() if l.strip()]
    expect = {}
    frames = []
    for words in lines:
        if words[0] == "frame":
            frames.append((int(words[1]), int(words[2]), os.path.join(folder, words[3])))
        else:
            expect[words[0]] = words[1:]
    problems = []
    im = Image.open(gif_path)
    width, height = int(expect["size"][0]), int(expect["size"][1])
    if im.size != (width, height):
        problems.append(f"size {im.size} != {(width, height)}")
    if im.n_frames != int(expect["frames"][0]):
        problems.append(f"frames {im.n_frames} != {expect['frames'][0]}")
    loop = im.info.get("loop")
    want_loop = None if expect["loop"][0] == "none" else int(expect["loop"][0])
    if loop != want_loop:
        problems.append(f"loop {loop} != {want_loop}")
    for index, (duration, disposal, rgba_path) in enumerate(frames):
        if problems or index >= im.n_frames:
            break
        im.seek(index)
        if duration >= 0 and im.info.get("duration") != duration:
            problems.append(f"frame {index}: duration {im.info.get('duration')} != {duration}")
        if im.disposal_method != disposal:
            problems.append(f"frame {index}: disposal {im.disposal_method} != {disposal}")
        got = im.convert("RGBA").tobytes()
        want = open(rgba_path, "rb").read()
        for p in range(0, len(want), 4):
            same = got[p + 3] == want[p + 3] == 0 or got[p:p + 4] == want[p:p + 4]
            if not same:
                x, y = (p // 4) % width, (p // 4) // width
                problems.append(f"frame {index}: pixel ({x},{y}) {got[p:p + 4].hex()} "
                                f"!= {want[p:p + 4].hex()}")
                break
    print("\n".join(problems) if problems else "OK")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
