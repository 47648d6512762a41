#!/usr/bin/env python3
"""Compares a view's screenshot with the frame it shows (PIL, numpy).

  compare_frames.py diff SHOT REF [x,y,w,h ...]
      mean absolute difference over the RGB channels, outside the given
      rectangles (text areas), at most 2 levels
  compare_frames.py adjust SHOT REF BRIGHTNESS CONTRAST HUE SATURATION TEMPERATURE TINT
      REF put through the shader's colour matrix, YIQ tint and warm filter;
      mean absolute difference at most 3 levels
  compare_frames.py outline SHOT x,y,w,h R,G,B
      the bounding box of the pen colour in a window around the box matches
      the box within 2 pixels (the info text below the box left out)

Prints the measured figure; exit status 0 when within the bound, 1 when not.
"""
import math
import sys

import numpy as np
from PIL import Image


def load(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)


def rect(text):
    x, y, w, h = (int(v) for v in text.split(","))
    return x, y, w, h


def color_matrix(brightness, contrast, hue, saturation):
    b = brightness / 200.0
    c = contrast / 100.0 + 1.0
    theta = hue / 100.0 * math.pi
    s = saturation / 100.0 + 1.0
    cs, sn = math.cos(theta), math.sin(theta)
    h = np.array([
        [0.787 * cs - 0.213 * sn + 0.213, -0.715 * cs - 0.715 * sn + 0.715, -0.072 * cs + 0.928 * sn + 0.072],
        [-0.213 * cs + 0.143 * sn + 0.213, 0.285 * cs + 0.140 * sn + 0.715, -0.072 * cs - 0.283 * sn + 0.072],
        [-0.213 * cs - 0.787 * sn + 0.213, -0.715 * cs + 0.715 * sn + 0.715, 0.928 * cs + 0.072 * sn + 0.072]])
    sr, sg, sb = (1 - s) * 0.3086, (1 - s) * 0.6094, (1 - s) * 0.0820
    sat = np.array([[sr + s, sg, sb], [sr, sg + s, sb], [sr, sg, sb + s]])
    m = np.eye(4)
    m[:3, :3] = c * sat.dot(h)
    m[:3, 3] = (0.5 - 0.5 * c + b) * (sr + sg + sb + s)
    return m


def adjusted(ref, brightness, contrast, hue, saturation, temperature, tint):
    rgb = ref / 255.0
    m = color_matrix(brightness, contrast, hue, saturation)
    c = rgb.dot(m[:3, :3].T) + m[:3, 3]
    # The shading language's mat3(a..i) takes columns: these are the columns.
    to_yiq = np.array([[0.299, 0.587, 0.114], [0.596, -0.274, -0.322], [0.212, -0.523, 0.311]]).T
    to_rgb = np.array([[1.0, 0.956, 0.621], [1.0, -0.272, -0.647], [1.0, -1.105, 1.702]]).T
    yiq = c.dot(to_yiq.T)
    yiq[..., 2] = np.clip(yiq[..., 2] + tint * 0.01 * 0.5226 * 0.1, -0.5226, 0.5226)
    out = yiq.dot(to_rgb.T)
    warm = np.array([0.93, 0.54, 0.0])
    processed = np.where(out < 0.5, 2 * out * warm, 1 - 2 * (1 - out) * (1 - warm))
    t = temperature * 0.01
    result = out * (1 - t) + processed * t
    return np.clip(result, 0.0, 1.0) * 255.0


def main(argv):
    mode = argv[1]
    if mode == "diff":
        shot, ref = load(argv[2]), load(argv[3])
        if shot.shape != ref.shape:
            print("sizes differ: %s %s" % (shot.shape, ref.shape))
            return 1
        mask = np.ones(shot.shape[:2], dtype=bool)
        for text in argv[4:]:
            x, y, w, h = rect(text)
            mask[y:y + h, x:x + w] = False
        diff = np.abs(shot - ref)[mask].mean()
        print("%.3f" % diff)
        return 0 if diff <= 2.0 else 1
    if mode == "adjust":
        shot, ref = load(argv[2]), load(argv[3])
        values = [int(v) for v in argv[4:10]]
        diff = np.abs(shot - adjusted(ref, *values)).mean()
        print("%.3f" % diff)
        return 0 if diff <= 3.0 else 1
    if mode == "outline":
        shot = load(argv[2])
        x, y, w, h = rect(argv[3])
        pen = np.array([int(v) for v in argv[4].split(",")], dtype=np.float64)
        margin = 12
        y0, x0 = max(0, y - margin), max(0, x - margin)
        # Rows below the box hold the info text: stop a pixel under it.
        window = shot[y0:y + h + 1, x0:x + w + margin]
        hits = np.all(np.abs(window - pen) <= 40, axis=2)
        ys, xs = np.nonzero(hits)
        if len(xs) == 0:
            print("no outline")
            return 1
        found = (xs.min() + x0, ys.min() + y0, xs.max() + x0, ys.max() + y0)
        want = (x, y, x + w - 1, y + h - 1)
        worst = max(abs(a - b) for a, b in zip(found, want))
        print("%d %s" % (worst, found))
        return 0 if worst <= 2 else 1
    print("unknown mode " + mode)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
