#!/usr/bin/python3
"""scipy's cKDTree on the point sets of bench_orthindex: build time and exact nearest-neighbour time.

    /usr/bin/python3 bench/bench_orthindex_scipy.py [repetitions]

The same three sets as bench/bench_orthindex.cpp, drawn from the same distributions (numpy's
generator, not the C++ one): 1e6 uniform 3-D points with 1e6 uniform queries, 1e5 uniform 6-D
points with 1e5 queries, and the shuffled 100 x 100 x 100 integer grid with 1e6 uniform queries over
its box. cKDTree keeps its defaults (leafsize 16, balanced median splits) and queries one thread
(workers=1), k=1, exact (eps=0). Prints the median of the repetitions (default 5) in milliseconds.
"""
import statistics
import sys
import time

import numpy as np
from scipy.spatial import cKDTree


def point_sets(rng):
    yield "uniform3d", rng.random((1_000_000, 3)), rng.random((1_000_000, 3))
    yield "uniform6d", rng.random((100_000, 6)), rng.random((100_000, 6))
    side = 100
    i = rng.permutation(side ** 3)
    grid = np.stack([i % side, i // side % side, i // (side * side)], axis=1).astype(float)
    yield "grid3d", grid, rng.uniform(-0.5, side - 0.5, (1_000_000, 3))


def median_ms(f, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        f()
        times.append(1000.0 * (time.perf_counter() - start))
    return statistics.median(times)


def main():
    repetitions = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    rng = np.random.default_rng(1)
    for name, points, queries in point_sets(rng):
        build = median_ms(lambda: cKDTree(points), repetitions)
        tree = cKDTree(points)
        query = median_ms(lambda: tree.query(queries, k=1, eps=0, workers=1), repetitions)
        print(f"cKDTree {name:10s} build {build:9.1f} ms   query {query:9.1f} ms "
              f"({len(queries) / query * 1000:,.0f} queries/s)")


if __name__ == "__main__":
    main()
