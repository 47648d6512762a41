#!/usr/bin/python3
"""The plate detector tests' peers: scikit-image's local thresholds and
python3-opencv's cascade detection on an 8-bit grey image the test wrote as
raw bytes (rows x cols, row by row).

  plate_peer.py threshold sauvola|niblack WINDOW K ROWS COLS IN OUT
      OUT: the threshold of every pixel, float64 little endian, row by row
      (threshold_sauvola(image, WINDOW, K, r=128), threshold_niblack(image, WINDOW, K)).
  plate_peer.py cascade CASCADE.xml ROWS COLS IN
      stdout: JSON [[x, y, w, h], ...] of detectMultiScale on IN as it is
      (the test equalises it) with the detector's arguments.
"""
import json
import sys

import numpy as np


def image(rows, cols, path):
    return np.fromfile(path, np.uint8).reshape(int(rows), int(cols))


def main(argv):
    if argv[1] == 'threshold':
        from skimage.filters import threshold_niblack, threshold_sauvola
        method, window, k = argv[2], int(argv[3]), float(argv[4])
        img = image(argv[5], argv[6], argv[7]).astype(np.float64)
        if method == 'sauvola':
            t = threshold_sauvola(img, window_size=window, k=k, r=128)
        else:
            t = threshold_niblack(img, window_size=window, k=k)
        np.asarray(t, '<f8').tofile(argv[8])
    elif argv[1] == 'cascade':
        import cv2
        cv2.setNumThreads(1)
        classifier = cv2.CascadeClassifier(argv[2])
        if classifier.empty():
            sys.exit('cascade does not load: ' + argv[2])
        img = image(argv[3], argv[4], argv[5])
        found = classifier.detectMultiScale(img, scaleFactor=float(np.float32(1.05)), minNeighbors=3, flags=0,
                                            minSize=(35, 17), maxSize=(img.shape[1], img.shape[0]))
        print(json.dumps([[int(v) for v in r] for r in found]))
    else:
        sys.exit('unknown peer ' + argv[1])


if __name__ == '__main__':
    main(sys.argv)
