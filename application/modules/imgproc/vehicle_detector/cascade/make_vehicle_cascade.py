#!/usr/bin/python3
"""Writes vehicle.xml, the vehicle detector's Haar cascade (OpenCV's older
XML cascade format, square 20 x 20 window, upright features only).

There is no trained vehicle cascade to ship and Debian has no cascade
trainer, so this script boosts one from synthetic samples: positives are
vehicles seen from behind as the detector's tests draw them (a symmetric
dark box on a grey road with a lighter window band and a bumper band),
negatives are road patches (flat or noisy grey, lane markings, gradients,
edges, boxes of other shapes). Decision stumps on Haar features, discrete
AdaBoost per stage, each stage keeping 99.5 % of the positives; feature
values are normalised as OpenCV's Haar evaluator does (by the standard
deviation over the window without its one-pixel border).

The result only tells such drawn vehicles from such drawn roads; it is not
a detector for real road video. Fixed seed: the output is reproducible.

Usage: make_vehicle_cascade.py [output.xml]   (NumPy, python3-opencv)
"""
import sys

import numpy as np

SEED = 20261219
WIN = 20
rng = np.random.default_rng(SEED)


def vehicle(rng):
    road = rng.uniform(70, 130)
    img = np.full((WIN, WIN), road, np.float64)
    body = rng.uniform(15, 55)
    x0 = 2 + rng.integers(-1, 2)
    x1 = WIN - x0
    y0 = 3 + rng.integers(-1, 2)
    y1 = WIN - 2 + rng.integers(-1, 2)
    img[y0:y1, x0:x1] = body
    # Window band (lighter) in the upper third, bumper band at the bottom.
    wh = int(rng.integers(3, 5))
    img[y0 + 1:y0 + 1 + wh, x0 + 2:x1 - 2] = body + rng.uniform(35, 80)
    bumper = y1 - 3 - int(rng.integers(0, 2))
    img[bumper:bumper + 2, x0:x1] = body + rng.uniform(20, 50)
    img += rng.normal(0, rng.uniform(0, 6), img.shape)
    return np.clip(img, 0, 255)


def background(rng):
    road = rng.uniform(40, 200)
    img = np.full((WIN, WIN), road, np.float64)
    kind = rng.integers(0, 6)
    yy, xx = np.mgrid[0:WIN, 0:WIN]
    if kind == 1:  # lane marking at an angle
        a = rng.uniform(-2.5, 2.5)
        c = rng.uniform(-10, 30)
        img[np.abs(yy - (a * xx + c)) < rng.uniform(0.7, 2.5)] = rng.uniform(200, 255)
    elif kind == 2:  # gradient
        img += rng.uniform(-4, 4) * xx + rng.uniform(-4, 4) * yy
    elif kind == 3:  # one straight edge
        if rng.random() < 0.5:
            img[:int(rng.integers(1, WIN)), :] = rng.uniform(0, 255)
        else:
            img[:, :int(rng.integers(1, WIN))] = rng.uniform(0, 255)
    elif kind == 4:  # a box of another shape
        x0, x1 = sorted(rng.integers(0, WIN, 2))
        y0, y1 = sorted(rng.integers(0, WIN, 2))
        img[y0:y1 + 1, x0:x1 + 1] = rng.uniform(0, 255)
    img += rng.normal(0, rng.uniform(0, 12), img.shape)
    return np.clip(img, 0, 255)


def features():
    """(rects, weights): rects as (x, y, w, h, weight) lists, OpenCV's way."""
    out = []
    for w in range(2, WIN + 1, 2):
        for h in range(2, WIN + 1, 2):
            for x in range(0, WIN - w + 1, 2):
                for y in range(0, WIN - h + 1, 2):
                    # top/bottom halves, left/right halves, three horizontal bands
                    out.append([(x, y, w, h, -1.0), (x, y + h // 2, w, h // 2, 2.0)])
                    out.append([(x, y, w, h, -1.0), (x + w // 2, y, w // 2, h, 2.0)])
                    if h % 3 == 0:
                        out.append([(x, y, w, h, -1.0), (x, y + h // 3, w, h // 3, 3.0)])
    for h in (3, 6, 9, 12, 15, 18):
        for w in range(2, WIN + 1, 2):
            for x in range(0, WIN - w + 1, 2):
                for y in range(0, WIN - h + 1, 1):
                    out.append([(x, y, w, h, -1.0), (x, y + h // 3, w, h // 3, 3.0)])
    return out


def integral(samples):
    ii = np.zeros((len(samples), WIN + 1, WIN + 1))
    ii[:, 1:, 1:] = samples.cumsum(1).cumsum(2)
    return ii


def rect_sum(ii, x, y, w, h):
    return ii[:, y + h, x + w] - ii[:, y, x + w] - ii[:, y + h, x] + ii[:, y, x]


def normalised_values(samples, feats):
    ii = integral(samples)
    sq = integral(samples ** 2)
    area = (WIN - 2) * (WIN - 2)
    s = rect_sum(ii, 1, 1, WIN - 2, WIN - 2)
    q = rect_sum(sq, 1, 1, WIN - 2, WIN - 2)
    nf = area * q - s * s
    nf = np.where(nf > 0, np.sqrt(np.maximum(nf, 0)), 1.0)
    vals = np.empty((len(samples), len(feats)), np.float32)
    for j, rects in enumerate(feats):
        v = 0.0
        for (x, y, w, h, wt) in rects:
            v = v + wt * rect_sum(ii, x, y, w, h)
        vals[:, j] = v / nf
    return vals


def best_stump(vals, labels, weights):
    """Feature, threshold, polarity with the smallest weighted error."""
    order = np.argsort(vals, axis=0)
    sv = np.take_along_axis(vals, order, 0)
    wpos = np.where(labels[order] > 0, weights[order], 0.0)
    wneg = np.where(labels[order] < 0, weights[order], 0.0)
    cpos = np.cumsum(wpos, 0)
    cneg = np.cumsum(wneg, 0)
    tpos, tneg = cpos[-1], cneg[-1]
    # Threshold after row i: left (val < t) holds rows 0..i.
    err_left_neg = cpos + (tneg - cneg)   # left negative, right positive
    err_left_pos = cneg + (tpos - cpos)   # left positive, right negative
    err = np.minimum(err_left_neg, err_left_pos)
    i, j = np.unravel_index(np.argmin(err[:-1]), err[:-1].shape)
    thr = 0.5 * (sv[i, j] + sv[i + 1, j])
    left_positive = err_left_pos[i, j] < err_left_neg[i, j]
    return j, float(thr), bool(left_positive), float(err[i, j])


def train(feats, pos_vals, neg_pool_vals, stages):
    cascade = []
    alive = np.ones(len(neg_pool_vals), bool)
    for stage_sizes in stages:
        neg_idx = np.flatnonzero(alive)[:1500]
        if len(neg_idx) < 50:
            break
        vals = np.vstack([pos_vals, neg_pool_vals[neg_idx]])
        labels = np.concatenate([np.ones(len(pos_vals)), -np.ones(len(neg_idx))])
        weights = np.where(labels > 0, 0.5 / len(pos_vals), 0.5 / len(neg_idx))
        trees = []
        score = np.zeros(len(labels))
        for _ in range(stage_sizes):
            j, thr, left_pos, err = best_stump(vals, labels, weights)
            err = min(max(err / weights.sum(), 1e-6), 1 - 1e-6)
            alpha = 0.5 * np.log((1 - err) / err)
            left, right = (alpha, -alpha) if left_pos else (-alpha, alpha)
            out = np.where(vals[:, j] < thr, left, right)
            score += out
            weights = weights * np.exp(-labels * out)
            weights /= weights.sum()
            trees.append((j, thr, left, right))
        pos_scores = np.sort(score[labels > 0])
        stage_thr = float(pos_scores[int(0.005 * len(pos_scores))]) - 1e-4
        cascade.append((trees, stage_thr))
        # Negatives of the pool this stage rejects leave the pool.
        pool_score = np.zeros(len(neg_pool_vals))
        for (j, thr, left, right) in trees:
            pool_score += np.where(neg_pool_vals[:, j] < thr, left, right)
        alive &= pool_score >= stage_thr
        print('stage %d: %d stumps, %d negatives left' % (len(cascade), len(trees), alive.sum()), file=sys.stderr)
    return cascade


def write(cascade, feats, path):
    lines = ['<?xml version="1.0"?>', '<opencv_storage>', '<vehicle type_id="opencv-haar-classifier">',
             '  <size>%d %d</size>' % (WIN, WIN), '  <stages>']
    for trees, stage_thr in cascade:
        lines.append('    <_>')
        lines.append('      <trees>')
        for (j, thr, left, right) in trees:
            lines.append('        <_>')
            lines.append('          <_>')
            lines.append('            <feature>')
            lines.append('              <rects>')
            for (x, y, w, h, wt) in feats[j]:
                lines.append('                <_>%d %d %d %d %.1f</_>' % (x, y, w, h, wt))
            lines.append('              </rects>')
            lines.append('              <tilted>0</tilted></feature>')
            lines.append('            <threshold>%.8g</threshold>' % thr)
            lines.append('            <left_val>%.8g</left_val>' % left)
            lines.append('            <right_val>%.8g</right_val></_></_>' % right)
        lines.append('      </trees>')
        lines.append('      <stage_threshold>%.8g</stage_threshold>' % stage_thr)
        lines.append('      <parent>%d</parent>' % (len([1 for _ in lines if _ == '    <_>']) - 2))
        lines.append('      <next>-1</next></_>')
    lines += ['  </stages>', '</vehicle>', '</opencv_storage>', '']
    with open(path, 'w') as f:
        f.write('\n'.join(lines))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else 'vehicle.xml'
    feats = features()
    pos = np.array([vehicle(rng) for _ in range(800)])
    neg = np.array([background(rng) for _ in range(12000)])
    print('%d features' % len(feats), file=sys.stderr)
    pos_vals = normalised_values(pos, feats)
    neg_vals = normalised_values(neg, feats)
    cascade = train(feats, pos_vals, neg_vals, [2, 3, 4, 5, 6, 8, 10, 12])
    write(cascade, feats, path)


if __name__ == '__main__':
    main()
