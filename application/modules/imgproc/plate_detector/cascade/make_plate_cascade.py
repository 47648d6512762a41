#!/usr/bin/python3
"""Writes plate-eu.xml, the number-plate detector's cascade: OpenCV's cascade
XML format, boosted decision stumps on LBP features, a 52 x 13 window and
12 stages (87 stumps in all).

There is no trained plate cascade to ship (Debian's are Haar cascades of
Russian plates) and Debian has no cascade trainer, so this script boosts
one, as make_vehicle_cascade.py does for the vehicle detector. Positives are
plates drawn in the European style: 5 to 8 random capitals and digits
(condensed Hershey glyphs or DejaVu Sans Bold), dark on light, some with a
border or a dark country strip, tilted up to 4 degrees, blurred and noisy,
cut with a little jitter of place and size, as the detector's scan sees
them. Negatives are synthetic road scenes (flat and noisy grey, gradients,
edges, lines, boxes, blank plate-shaped patches, texture; a third of them
without blur and noise, as drawn scenes are) and the windows of scenes with
plates that do not frame a plate (too large, too small, shifted); every
stage after the first is trained on negatives its predecessors still
accept. Stumps split the 256 LBP codes into two subsets (Gentle AdaBoost);
each stage keeps 99.5 % of the positives and grows until it passes at most
half of its negatives. The first stage, which sees every window of a frame,
is held to four stumps so that a frame's scan stays short.

The LBP code and the stump follow OpenCV's evaluator: the eight outer cells of
a feature's 3 x 3 grid are compared with its centre cell (sum >= centre sets the bit,
clockwise from the top-left cell = 128), and a stump takes its left value
when its subset holds the code.

The result finds such drawn plates in such drawn scenes; it is not a
detector for real road video. Fixed seed: the output is reproducible.

Usage: make_plate_cascade.py [output.xml]  (NumPy, python3-opencv, python3-pil;
fonts-dejavu-core). Uses at most three threads.
"""
import os
import sys

os.environ.setdefault('OMP_NUM_THREADS', '3')
os.environ.setdefault('OPENBLAS_NUM_THREADS', '3')

import cv2  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image, ImageDraw, ImageFont  # noqa: E402

cv2.setNumThreads(3)

SEED = 20261219
W, H = 52, 13
STAGES = 12
MAX_FALSE_ALARM = 0.5  # per stage, on the negatives its predecessors accept
MIN_HIT_RATE = 0.995
FIRST_STAGE_MOST = 4  # stumps: the first stage sees every window of a frame
CLEAN = 0.35  # share of scenes without blur and noise
POSITIVES = 2500
NEGATIVES = 5000
FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'
CHARS = 'ABCDEFGHJKLMNPRSTUVWXYZ0123456789'
HERSHEY = [cv2.FONT_HERSHEY_SIMPLEX, cv2.FONT_HERSHEY_DUPLEX, cv2.FONT_HERSHEY_TRIPLEX]
rng = np.random.default_rng(SEED)
_glyphs = {}


def glyph(ch, style):
    """A white-on-black mask of one character cropped to its ink."""
    key = (ch, style)
    if key not in _glyphs:
        if style < len(HERSHEY):
            probe = np.zeros((160, 160), np.uint8)
            thick = 15 if style == 0 else 11
            cv2.putText(probe, ch, (20, 125), HERSHEY[style], 3.3, 255, thick, cv2.LINE_8)
        else:
            img = Image.new('L', (160, 160), 0)
            ImageDraw.Draw(img).text((20, 10), ch, fill=255, font=ImageFont.truetype(FONT, 110))
            probe = np.array(img)
        x, y, w, h = cv2.boundingRect(probe)
        _glyphs[key] = probe[y:y + h, x:x + w]
    return _glyphs[key]


def draw_plate(rng, width):
    """A plate `width` pixels wide, 4 to 4.6 : 1, on its own (grey, float)."""
    aspect = rng.uniform(4.0, 4.6) if rng.random() < 0.4 else 4.0
    ph = max(8, int(round(width / aspect)))
    pw = width
    bg = rng.uniform(170, 255)
    fg = rng.uniform(0, 70)
    p = np.full((ph, pw), bg, np.float64)
    strip = 0
    if rng.random() < 0.3:  # the country strip on the left
        strip = int(round(pw * rng.uniform(0.06, 0.09)))
        p[:, :strip] = rng.uniform(40, 120)
    if rng.random() < 0.4:
        t = max(1, int(round(ph * rng.uniform(0.03, 0.07))))
        m = int(round(ph * rng.uniform(0.0, 0.06)))
        cv2.rectangle(p, (m, m), (pw - 1 - m, ph - 1 - m), fg, t)
    count = int(rng.integers(5, 9))
    style = int(rng.integers(0, 4))
    ch_h = int(round(ph * rng.uniform(0.45, 0.72)))
    ch_w = max(2, int(round(ch_h * rng.uniform(0.45, 0.62))))
    free = pw - strip
    pitch = min(free * 0.9 / count, ch_w * rng.uniform(1.15, 1.9))
    x = strip + (free - pitch * count) / 2 + (pitch - ch_w) / 2
    y = (ph - ch_h) / 2 + rng.uniform(-0.05, 0.05) * ph
    gap = int(rng.integers(0, count)) if rng.random() < 0.5 else -1
    for i in range(count):
        g = cv2.resize(glyph(CHARS[int(rng.integers(len(CHARS)))], style), (ch_w, ch_h),
                       interpolation=cv2.INTER_AREA).astype(np.float64) / 255.0
        gx = int(round(x + i * pitch + (pitch * 0.4 if gap >= 0 and i >= gap else 0)))
        gy = int(round(y))
        gx = min(max(gx, 0), pw - ch_w)
        gy = min(max(gy, 0), ph - ch_h)
        roi = p[gy:gy + ch_h, gx:gx + ch_w]
        roi[:] = roi * (1 - g) + fg * g
    return p


def background(rng, h, w):
    """A synthetic road scene without plates (grey, float)."""
    img = np.full((h, w), rng.uniform(30, 220), np.float64)
    yy, xx = np.mgrid[0:h, 0:w]
    if rng.random() < 0.5:
        img += rng.uniform(-0.4, 0.4) * xx + rng.uniform(-0.6, 0.6) * yy
    if rng.random() < 0.6:  # horizon-like edge (sky over road)
        img[:int(rng.integers(0, h)), :] = rng.uniform(30, 230)
    for _ in range(int(rng.integers(0, 12))):
        kind = rng.integers(0, 5)
        v = rng.uniform(0, 255)
        if kind == 0:  # box (a vehicle, a sign, a window)
            x0, y0 = int(rng.integers(0, w)), int(rng.integers(0, h))
            cv2.rectangle(img, (x0, y0), (x0 + int(rng.integers(3, w // 2)), y0 + int(rng.integers(3, h // 2))),
                          v, -1 if rng.random() < 0.7 else int(rng.integers(1, 4)))
        elif kind == 1:  # line (lane marking, pole, wire)
            cv2.line(img, (int(rng.integers(0, w)), int(rng.integers(0, h))),
                     (int(rng.integers(0, w)), int(rng.integers(0, h))), v, int(rng.integers(1, 6)))
        elif kind == 2:  # circle (wheel, lamp)
            cv2.circle(img, (int(rng.integers(0, w)), int(rng.integers(0, h))), int(rng.integers(2, h // 3)), v,
                       -1 if rng.random() < 0.5 else 2)
        elif kind == 3:  # a light plate-shaped patch without characters, maybe framed
            pw = int(rng.integers(20, 200))
            ph = max(5, int(pw / rng.uniform(3.5, 5.0)))
            x0, y0 = int(rng.integers(0, w)), int(rng.integers(0, h))
            cv2.rectangle(img, (x0, y0), (x0 + pw, y0 + ph), rng.uniform(150, 255), -1)
            if rng.random() < 0.5:
                cv2.rectangle(img, (x0, y0), (x0 + pw, y0 + ph), rng.uniform(0, 80), int(rng.integers(1, 3)))
        else:  # stripes (grille, fence)
            x0, y0 = int(rng.integers(0, w)), int(rng.integers(0, h))
            step = int(rng.integers(2, 8))
            for k in range(int(rng.integers(3, 12))):
                if rng.random() < 0.5:
                    cv2.line(img, (x0 + k * step, y0), (x0 + k * step, y0 + int(rng.integers(5, 40))), v, 1)
                else:
                    cv2.line(img, (x0, y0 + k * step), (x0 + int(rng.integers(10, 80)), y0 + k * step), v, 1)
    if rng.random() < 0.4:  # texture (asphalt, foliage)
        t = rng.normal(0, 1, (h // 4 + 1, w // 4 + 1))
        img += cv2.resize(t, (w, h), interpolation=cv2.INTER_LINEAR) * rng.uniform(5, 40)
    if rng.random() < CLEAN:  # drawn scenes have flat areas: every LBP code 255
        return img
    s = rng.uniform(0, 1.5)
    if s > 0.3:
        img = cv2.GaussianBlur(img, (0, 0), s)
    img += rng.normal(0, rng.uniform(0, 10), img.shape)
    return img


def scene(rng, h=240, w=400, plates=True, widths=(40, 200)):
    """A background with up to three plates; (image as uint8, plate rectangles)."""
    img = background(rng, h, w)
    rects = []
    for _ in range(int(rng.integers(1, 4)) if plates else 0):
        pw = int(rng.integers(*widths))
        p = draw_plate(rng, pw)
        ph = p.shape[0]
        if ph >= h - 2 or pw >= w - 2:
            continue
        x, y = int(rng.integers(0, w - pw)), int(rng.integers(0, h - ph))
        img[y:y + ph, x:x + pw] = p
        rects.append((x, y, pw, ph))
    tilt = rng.uniform(-4, 4) if rng.random() < 0.5 else 0.0
    if tilt:  # the plates' centres move with the scene
        m = cv2.getRotationMatrix2D((w / 2, h / 2), tilt, 1.0)
        img = cv2.warpAffine(img, m, (w, h), borderMode=cv2.BORDER_REPLICATE)
        moved = []
        for (x, y, pw, ph) in rects:
            cx, cy = m @ np.array([x + pw / 2, y + ph / 2, 1.0])
            moved.append((cx - pw / 2, cy - ph / 2, pw, ph))
        rects = moved
    if rng.random() >= CLEAN:
        s = rng.uniform(0, 1.2)
        if s > 0.3:
            img = cv2.GaussianBlur(img, (0, 0), s)
        img += rng.normal(0, rng.uniform(0, 8), img.shape)
    return np.clip(np.round(img), 0, 255).astype(np.uint8), rects


def positive(rng):
    """One 52 x 13 window around a drawn plate, as the scan sees it."""
    while True:
        img, rects = scene(rng, 200, 320)
        if rects:
            break
    x, y, pw, ph = rects[0]
    # The scan's window: width within 8 % of the plate's, 4 : 1, centre within a few pixels.
    ww = pw * rng.uniform(1.0, 1.12)
    wh = ww / 4.0
    cx = x + pw / 2 + rng.uniform(-0.04, 0.04) * pw
    cy = y + ph / 2 + rng.uniform(-0.08, 0.08) * ph
    x0, y0 = cx - ww / 2, cy - wh / 2
    src = np.float32([[x0, y0], [x0 + ww, y0], [x0, y0 + wh]])
    dst = np.float32([[0, 0], [W, 0], [0, H]])
    if ww > 2 * W:  # the scan shrinks the frame first (bilinear, as cv::resize)
        f = ww / W / 1.5
        img = cv2.resize(img, (int(img.shape[1] / f), int(img.shape[0] / f)), interpolation=cv2.INTER_LINEAR)
        src /= f
    m = cv2.getAffineTransform(src, dst)
    return cv2.warpAffine(img, m, (W, H), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)


# -- LBP features ---------------------------------------------------------

def feature_list():
    out = []
    for w in range(1, W // 3 + 1):
        for h in range(1, H // 3 + 1):
            for y in range(0, H - 3 * h + 1):
                for x in range(0, W - 3 * w + 1):
                    out.append((x, y, w, h))
    return out


# Cell (column, row) of each bit, from 128 down to 1.
BITS = [((0, 0), 128), ((1, 0), 64), ((2, 0), 32), ((2, 1), 16), ((2, 2), 8), ((1, 2), 4), ((0, 2), 2),
        ((0, 1), 1)]


def integral(a):
    """Integral images of a (..., h, w) stack, int64."""
    ii = np.zeros(a.shape[:-2] + (a.shape[-2] + 1, a.shape[-1] + 1), np.int64)
    ii[..., 1:, 1:] = a.astype(np.int64).cumsum(-2).cumsum(-1)
    return ii


def all_codes(samples, feats):
    """(N, F) uint8 LBP codes of 52 x 13 samples for the features in feature_list() order."""
    ii = integral(samples)
    n = len(samples)
    cols = []
    groups = {}
    for (x, y, w, h) in feats:
        groups.setdefault((w, h), 0)
    for (w, h) in groups:
        box = ii[:, h:, w:] - ii[:, :-h, w:] - ii[:, h:, :-w] + ii[:, :-h, :-w]  # (N, H+1-h, W+1-w)
        ny, nx = H - 3 * h + 1, W - 3 * w + 1

        def cell(c, r):
            return box[:, r * h:r * h + ny, c * w:c * w + nx]

        centre = cell(1, 1)
        code = np.zeros((n, ny, nx), np.uint8)
        for (c, r), bit in BITS:
            code |= np.where(cell(c, r) >= centre, bit, 0).astype(np.uint8)
        cols.append(code.reshape(n, -1))
    return np.concatenate(cols, axis=1)


def code_map(ii, feat):
    """LBP codes of one feature at every window position of an integral image."""
    x, y, w, h = feat
    hh, ww = ii.shape[0] - 1, ii.shape[1] - 1
    ny, nx = hh - H + 1, ww - W + 1

    def cell(c, r):
        y0, x0 = y + r * h, x + c * w
        return (ii[y0 + h:y0 + h + ny, x0 + w:x0 + w + nx] - ii[y0:y0 + ny, x0 + w:x0 + w + nx]
                - ii[y0 + h:y0 + h + ny, x0:x0 + nx] + ii[y0:y0 + ny, x0:x0 + nx])

    centre = cell(1, 1)
    code = np.zeros((ny, nx), np.int32)
    for (c, r), bit in BITS:
        code |= np.where(cell(c, r) >= centre, bit, 0)
    return code


def accepted(ii, cascade, feats):
    """Mask of the window positions every stage accepts."""
    ny, nx = ii.shape[0] - H, ii.shape[1] - W
    alive = np.ones((ny, nx), bool)
    for stumps, thr in cascade:
        score = np.zeros((ny, nx))
        for (j, subset, left, right) in stumps:
            score += np.where(subset[code_map(ii, feats[j])], left, right)
        alive &= score >= thr
        if not alive.any():
            break
    return alive


def matches(wx, wy, ww, wh, rects):
    """Whether a window frames one of the plates (then it is no negative)."""
    for (x, y, pw, ph) in rects:
        if (abs(wx + ww / 2 - x - pw / 2) < 0.2 * pw and abs(wy + wh / 2 - y - ph / 2) < 0.3 * ph
                and 0.8 < ww / pw < 1.25):
            return True
    return False


def mine(rng, cascade, feats, count, budget):
    """Up to `count` 52 x 13 windows of synthetic scenes that the cascade accepts."""
    out = []
    for _ in range(budget):
        # Large scenes with small plates too: windows many times a plate's size see it as a speck.
        big = rng.random() < 0.5
        img, rects = scene(rng, 360 if big else 240, 640 if big else 400, plates=rng.random() < 0.7,
                           widths=(25, 120) if big else (40, 200))
        f = 1.0
        while img.shape[1] / f >= W and img.shape[0] / f >= H:
            small = cv2.resize(img, (int(img.shape[1] / f), int(img.shape[0] / f)), interpolation=cv2.INTER_LINEAR) \
                if f > 1 else img
            if small.shape[0] < H or small.shape[1] < W:
                break
            ii = integral(small)
            alive = accepted(ii, cascade, feats) if cascade else np.ones((small.shape[0] - H + 1,
                                                                          small.shape[1] - W + 1), bool)
            ys, xs = np.nonzero(alive)
            if len(ys) > 40:
                pick = rng.choice(len(ys), 40, replace=False)
                ys, xs = ys[pick], xs[pick]
            for yy, xx in zip(ys, xs):
                if not matches(xx * f, yy * f, W * f, H * f, rects):
                    out.append(small[yy:yy + H, xx:xx + W].copy())
            f *= 1.25
        if len(out) >= count:
            break
    rng.shuffle(out)
    return np.array(out[:count])


# -- boosting ---------------------------------------------------------------

def best_stump(codes, labels, weights):
    """Gentle AdaBoost stump over LBP code subsets: (feature, subset, left, right)."""
    nf = codes.shape[1]
    base = (np.arange(nf, dtype=np.int64) * 256)[None, :]
    pos, neg = labels > 0, labels < 0
    P = np.bincount((codes[pos] + base).ravel(), np.repeat(weights[pos], nf), nf * 256).reshape(nf, 256)
    N = np.bincount((codes[neg] + base).ravel(), np.repeat(weights[neg], nf), nf * 256).reshape(nf, 256)
    mean = (P - N) / (P + N + 1e-12)
    order = np.argsort(mean, axis=1, kind='stable')
    PL = np.cumsum(np.take_along_axis(P, order, 1), 1)[:, :-1]
    NL = np.cumsum(np.take_along_axis(N, order, 1), 1)[:, :-1]
    PR, NR = P.sum(1)[:, None] - PL, N.sum(1)[:, None] - NL
    err = PL * NL / (PL + NL + 1e-12) + PR * NR / (PR + NR + 1e-12)
    j, k = np.unravel_index(np.argmin(err), err.shape)
    subset = np.zeros(256, bool)
    subset[order[j, :k + 1]] = True
    left = (PL[j, k] - NL[j, k]) / (PL[j, k] + NL[j, k] + 1e-12)
    right = (PR[j, k] - NR[j, k]) / (PR[j, k] + NR[j, k] + 1e-12)
    return int(j), subset, float(left), float(right)


def train_stage(pos_codes, neg_codes, least, most):
    codes = np.vstack([pos_codes, neg_codes])
    labels = np.concatenate([np.ones(len(pos_codes)), -np.ones(len(neg_codes))])
    weights = np.where(labels > 0, 0.5 / len(pos_codes), 0.5 / len(neg_codes))
    score = np.zeros(len(labels))
    stumps = []
    while True:
        j, subset, left, right = best_stump(codes, labels, weights)
        out = np.where(subset[codes[:, j]], left, right)
        score += out
        weights = weights * np.exp(-labels * out)
        weights /= weights.sum()
        stumps.append((j, subset, left, right))
        ps = np.sort(score[labels > 0])
        thr = float(ps[int((1 - MIN_HIT_RATE) * len(ps))]) - 1e-3
        false_alarm = float(np.mean(score[labels < 0] >= thr))
        if len(stumps) >= most or (len(stumps) >= least and false_alarm <= MAX_FALSE_ALARM):
            return stumps, thr, false_alarm


def write(cascade, feats, path):
    used = sorted({j for stumps, _ in cascade for (j, _, _, _) in stumps})
    index = {j: i for i, j in enumerate(used)}
    out = ['<?xml version="1.0"?>', '<opencv_storage>', '<cascade>',
           '  <stageType>BOOST</stageType>', '  <featureType>LBP</featureType>',
           '  <height>%d</height>' % H, '  <width>%d</width>' % W,
           '  <stageParams>', '    <boostType>GAB</boostType>', '    <minHitRate>0.995</minHitRate>',
           '    <maxFalseAlarm>0.5</maxFalseAlarm>', '    <weightTrimRate>0.95</weightTrimRate>',
           '    <maxDepth>1</maxDepth>', '    <maxWeakCount>100</maxWeakCount></stageParams>',
           '  <featureParams>', '    <maxCatCount>256</maxCatCount>', '    <featSize>1</featSize></featureParams>',
           '  <stageNum>%d</stageNum>' % len(cascade), '  <stages>']
    for stumps, thr in cascade:
        out += ['    <_>', '      <maxWeakCount>%d</maxWeakCount>' % len(stumps),
                '      <stageThreshold>%.8g</stageThreshold>' % thr, '      <weakClassifiers>']
        for (j, subset, left, right) in stumps:
            words = []
            for k in range(8):
                v = 0
                for b in range(32):
                    if subset[k * 32 + b]:
                        v |= 1 << b
                words.append(v - (1 << 32) if v >= 1 << 31 else v)
            out += ['        <_>', '          <internalNodes>',
                    '            0 -1 %d %s</internalNodes>' % (index[j], ' '.join('%d' % v for v in words)),
                    '          <leafValues>', '            %.8g %.8g</leafValues></_>' % (left, right)]
        out += ['      </weakClassifiers></_>']
    out += ['  </stages>', '  <features>']
    for j in used:
        out += ['    <_>', '      <rect>', '        %d %d %d %d</rect></_>' % feats[j]]
    out += ['  </features>', '</cascade>', '</opencv_storage>', '']
    with open(path, 'w') as f:
        f.write('\n'.join(out))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else 'plate-eu.xml'
    feats = feature_list()
    print('%d features' % len(feats), file=sys.stderr)
    pos = np.array([positive(rng) for _ in range(POSITIVES)])
    pos_codes = all_codes(pos, feats)
    cascade = []
    for _ in range(STAGES):
        neg = mine(rng, cascade, feats, NEGATIVES, 3000)
        if len(neg) < 100:
            print('only %d negatives left' % len(neg), file=sys.stderr)
        stumps, thr, fa = train_stage(pos_codes, all_codes(neg, feats), 3, FIRST_STAGE_MOST if not cascade else 20)
        size = len(stumps)
        # The positives this stage rejects leave the set (0.5 %).
        keep = np.zeros(len(pos_codes))
        for (j, subset, left, right) in stumps:
            keep += np.where(subset[pos_codes[:, j]], left, right)
        pos_codes = pos_codes[keep >= thr]
        cascade.append((stumps, thr))
        print('stage %d: %d stumps, %d negatives, false alarms %.3f' % (len(cascade), size, len(neg), fa),
              file=sys.stderr)
    write(cascade, feats, path)


if __name__ == '__main__':
    main()
