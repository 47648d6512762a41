#!/usr/bin/env python3
"""Where a lidar view camera puts points on screen: the look-at view and
the orthographic frustum (±w/8, ±h/8 divided by the zoom) written out here.

usage: canvas_projection.py W H ZOOM EYE(x,y,z) TARGET UP POINT... (each "x,y,z")
Prints one "px py" line per point (pixels from the top left).
"""
import sys


def sub(a, b): return [a[i] - b[i] for i in range(3)]
def dot(a, b): return sum(a[i] * b[i] for i in range(3))
def cross(a, b): return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
def norm(a):
    n = dot(a, a) ** 0.5
    return [x / n for x in a]


def main():
    w, h, zoom = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
    vec = lambda s: [float(x) for x in s.split(',')]
    eye, target, up = vec(sys.argv[4]), vec(sys.argv[5]), vec(sys.argv[6])
    f = norm(sub(target, eye))
    s = norm(cross(f, up))
    u = cross(s, f)
    hw, hh = w / 8 / zoom, h / 8 / zoom
    for p in sys.argv[7:]:
        d = sub(vec(p), eye)
        x, y = dot(s, d) / hw, dot(u, d) / hh
        print((x + 1) / 2 * w, (1 - y) / 2 * h)


if __name__ == '__main__':
    main()
