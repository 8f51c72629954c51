#!/usr/bin/env python3
"""Defect collection against scipy.ndimage.label on the same bytes.

Builds two 512 x 512 x 512 volumes (2000 blobs; 10 % of the cells at random),
times scipy.ndimage.label with a full 3x3x3 structure (thresholding
included, as our collection thresholds too) and runs bench_defects on the
same cells, which times our collection and the whole detection with merging
and measures the peak extra memory. Prints, per volume, both times, the ratio
ours / scipy (goal below 1), the detection time and its ratio to scipy's label
time (goal at most 2) and the memory ratio (goal at most 1.1).

Usage: defects_vs_scipy.py [path to bench_defects]   (Debian's python3 with
python3-numpy and python3-scipy; default build/bench/bench/bench_defects)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy import ndimage

SIDE = 512
THRESHOLD = 200


def blob_volume(rng):
    cells = np.full((SIDE, SIDE, SIDE), 253, np.uint8)
    for _ in range(2000):
        centre = rng.integers(0, SIDE, 3)
        radius = rng.integers(2, 13, 3)
        lo = np.maximum(centre - radius, 0)
        hi = np.minimum(centre + radius + 1, SIDE)
        r, c, d = np.ogrid[lo[0]:hi[0], lo[1]:hi[1], lo[2]:hi[2]]
        inside = (((r - centre[0]) / radius[0]) ** 2 + ((c - centre[1]) / radius[1]) ** 2
                  + ((d - centre[2]) / radius[2]) ** 2) <= 1.0
        block = cells[lo[0]:hi[0], lo[1]:hi[1], lo[2]:hi[2]]
        block[inside] = rng.integers(0, THRESHOLD, int(inside.sum()), dtype=np.uint8)
    return cells


def noise_volume(rng):
    cells = np.full((SIDE, SIDE, SIDE), 253, np.uint8)
    mask = rng.random((SIDE, SIDE, SIDE), dtype=np.float32) < 0.10
    cells[mask] = rng.integers(0, THRESHOLD, int(mask.sum()), dtype=np.uint8)
    return cells


def time_scipy(cells, repeats=2):
    best = None
    structure = np.ones((3, 3, 3), dtype=int)
    for _ in range(repeats):
        start = time.perf_counter()
        _, count = ndimage.label(cells < THRESHOLD, structure=structure)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, count


def time_ours(program, cells, folder, repeats=2):
    path = os.path.join(folder, "cells.raw")
    cells.tofile(path)
    best = None
    for _ in range(repeats):
        out = subprocess.run([program, f"--cells={path}", f"--rows={SIDE}", f"--columns={SIDE}",
                              f"--depth={SIDE}", f"--threshold={THRESHOLD}"],
                             check=True, capture_output=True, text=True).stdout
        run = json.loads(out)
        if best is None or run["collect_s"] < best["collect_s"]:
            best = run
    os.remove(path)
    return best


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "bench", "bench", "bench_defects")
    rng = np.random.default_rng(512)
    worst = 0.0
    with tempfile.TemporaryDirectory() as folder:
        for name, make in (("2000 blobs", blob_volume), ("10 % noise", noise_volume)):
            cells = make(rng)
            theirs, count = time_scipy(cells)
            ours = time_ours(program, cells, folder)
            ratio = ours["collect_s"] / theirs
            worst = max(worst, ratio)
            same = "same count" if ours["components"] == count else f"COUNTS DIFFER (scipy {count})"
            print(f"{name}: scipy.ndimage.label {theirs:.3f} s, our collection {ours['collect_s']:.3f} s, "
                  f"ratio {ratio:.2f} (goal < 1); {ours['components']} components, {same}")
            print(f"{name}: detection with merging {ours['detect_s']:.3f} s, {ours['detect_s'] / theirs:.2f} x scipy "
                  f"(goal <= 2), {ours['defects']} defects; "
                  f"peak extra memory / volume bytes: collection {ours['collect_extra_ratio']:.3f} "
                  f"(of it the records {ours['collect_list_ratio']:.3f}), detection {ours['detect_extra_ratio']:.3f} "
                  f"(goal <= 1.1)")
            del cells
    print(f"worst ratio {worst:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
