#!/usr/bin/python3
"""scipy.ndimage.affine_transform with order=1 on the volume and map of bench_scan.m's "warp" part.

    /usr/bin/python3 bench/bench_scan_scipy.py WORK

Reads WORK/volume.f32 (the 256^3 single volume, x fastest) and WORK/map.txt (the input size, the
output size, the 3-by-3 matrix column by column and the offset: input index = matrix @ output index
+ offset), times one call after a first one (mode "constant", cval 0, float32 output, one thread as
scipy runs it), prints the seconds and writes the result to WORK/scipy.f32.
"""
import sys
import time

import numpy as np
from scipy import ndimage


def main():
    work = sys.argv[1]
    numbers = np.loadtxt(f"{work}/map.txt")
    shape = tuple(int(n) for n in numbers[0:3])
    out_shape = tuple(int(n) for n in numbers[3:6])
    matrix = numbers[6:15].reshape(3, 3, order="F")
    offset = numbers[15:18]
    volume = np.fromfile(f"{work}/volume.f32", dtype="<f4").reshape(shape, order="F")
    volume = np.asfortranarray(volume)

    def run():
        return ndimage.affine_transform(volume, matrix, offset=offset, output_shape=out_shape,
                                        output=np.float32, order=1, mode="constant", cval=0.0)

    run()
    start = time.perf_counter()
    result = run()
    seconds = time.perf_counter() - start
    print(f"scipy.ndimage.affine_transform, order=1: {seconds:.3f} s")
    np.asfortranarray(result).ravel(order="F").astype("<f4").tofile(f"{work}/scipy.f32")


if __name__ == "__main__":
    main()
