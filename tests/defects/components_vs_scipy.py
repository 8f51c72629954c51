#!/usr/bin/env python3
"""Defect collection against scipy.ndimage.label with a full 3x3x3 structure.

For seeded random volumes (1x1x1 up to 60x40x30 cells, 2 to 60 % of the
cells below the threshold) the components our detection collects must be
scipy's: the same number, and the same multiset of (box, cell count) with
mean and maximum amplitude within 1e-4.

Usage: components_vs_scipy.py <defect_components program>
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import ndimage

TOLERANCE = 1e-4


def amplitudes(cells):
    # DAC scale with the palette defaults, in 32-bit floats as the program.
    a = (np.float32(253) - cells.astype(np.float32))
    return a * np.float32(42.0 - -40.0) / np.float32(253.0) + np.float32(-40.0)


def scipy_components(cells, threshold):
    labels, count = ndimage.label(cells < threshold, structure=np.ones((3, 3, 3), dtype=int))
    if count == 0:
        return []
    amp = amplitudes(cells).astype(np.float64)
    index = np.arange(1, count + 1)
    sizes = ndimage.sum_labels(np.ones_like(labels), labels, index)
    means = ndimage.mean(amp, labels, index)
    maxima = ndimage.maximum(amp, labels, index)
    out = []
    for k, box in enumerate(ndimage.find_objects(labels)):
        key = tuple(v for s in box for v in (s.start, s.stop))
        out.append((key, int(sizes[k]), float(means[k]), float(maxima[k])))
    return sorted(out)


def our_components(program, cells, threshold, folder):
    path = os.path.join(folder, "cells.raw")
    with open(path, "wb") as f:
        f.write(np.ascontiguousarray(cells, dtype=np.uint8).tobytes())
    rows, columns, depth = cells.shape
    text = subprocess.run([program, path, str(rows), str(columns), str(depth), str(threshold)],
                          check=True, capture_output=True, text=True).stdout
    out = []
    for line in text.splitlines():
        f = line.split()
        out.append((tuple(int(x) for x in f[:6]), int(f[6]), float(f[7]), float(f[8])))
    return sorted(out)


def volumes(rng):
    yield np.full((1, 1, 1), 7, np.uint8), 253
    yield np.full((1, 1, 1), 253, np.uint8), 253
    shapes = [(60, 40, 30), (1, 40, 30), (60, 1, 1), (2, 2, 2), (17, 5, 29)]
    shapes += [tuple(int(x) for x in rng.integers(1, (61, 41, 31))) for _ in range(35)]
    for shape in shapes:
        density = rng.uniform(0.02, 0.60)
        cells = np.full(shape, 253, np.uint8)
        mask = rng.random(shape) < density
        cells[mask] = rng.integers(0, 253, size=int(mask.sum()), dtype=np.uint8)
        threshold = int(rng.integers(1, 254))
        # Most cells below 253 should count: keep the threshold high mostly.
        if rng.random() < 0.7:
            threshold = 253
        yield cells, threshold


def main():
    program = sys.argv[1]
    rng = np.random.default_rng(4141)
    failures = 0
    checked = 0
    with tempfile.TemporaryDirectory() as folder:
        for n, (cells, threshold) in enumerate(volumes(rng)):
            ours = our_components(program, cells, threshold, folder)
            theirs = scipy_components(cells, threshold)
            checked += len(theirs)
            problem = None
            if len(ours) != len(theirs):
                problem = f"{len(ours)} components, scipy {len(theirs)}"
            else:
                for a, b in zip(ours, theirs):
                    if a[0] != b[0] or a[1] != b[1]:
                        problem = f"box/count {a[:2]} vs scipy {b[:2]}"
                        break
                    if abs(a[2] - b[2]) > TOLERANCE or abs(a[3] - b[3]) > TOLERANCE:
                        problem = f"mean/max {a[2:]} vs scipy {b[2:]} at {a[0]}"
                        break
            if problem:
                failures += 1
                print(f"volume {n} {cells.shape} threshold {threshold}: {problem}")
    print(f"{checked} components compared, {failures} volumes differ")
    return 1 if failures or checked < 1000 else 0


if __name__ == "__main__":
    sys.exit(main())
