#!/usr/bin/python3
"""Rigid Coherent Point Drift the way the Python CPD libraries compute it: every iteration forms the
full M-by-N posterior matrix in numpy (Debian's python3-numpy) and takes its sums, then the
closed-form rigid M-step (Myronenko and Song, 2010). Written from the published equations as the
baseline of bench_register_points.m, which writes the point sets and reads the result back.

Usage: /usr/bin/python3 bench_register_points_numpy.py POINTS ITERATIONS W RESULT
  POINTS      the binary file bench_register_points.m writes: N, M, D as doubles, then X (N-by-D)
              and Y (M-by-D), each row by row, as little-endian doubles
  ITERATIONS  the number of EM iterations (each an E-step and an M-step), as register_points took
  W           the outlier weight
  RESULT      where to write the seconds taken, then s, R (row by row) and t in X's coordinates
"""
import sys
import time

import numpy as np


def register(X, Y, iterations, w):
    N, D = X.shape
    M = Y.shape[0]
    # Zero mean and unit root-mean-square radius, as register_points registers.
    xd, yd = X.mean(axis=0), Y.mean(axis=0)
    xscale = np.sqrt(((X - xd) ** 2).sum() / N)
    yscale = np.sqrt(((Y - yd) ** 2).sum() / M)
    Xn, Yn = (X - xd) / xscale, (Y - yd) / yscale
    # The variance from the data: the mean squared distance of all pairs, over D.
    sigma2 = (((Xn - Xn.mean(axis=0)) ** 2).sum() / N + ((Yn - Yn.mean(axis=0)) ** 2).sum() / M
              + ((Xn.mean(axis=0) - Yn.mean(axis=0)) ** 2).sum()) / D
    s, R, t = 1.0, np.eye(D), np.zeros(D)
    TY = Yn.copy()
    for _ in range(iterations):
        # E-step: the M-by-N posterior of the Gaussian mixture with the uniform outlier component.
        d2 = (TY ** 2).sum(axis=1)[:, None] + (Xn ** 2).sum(axis=1)[None, :] - 2.0 * TY @ Xn.T
        np.maximum(d2, 0.0, out=d2)
        P = np.exp(d2 / (-2.0 * sigma2))
        c = (2.0 * np.pi * sigma2) ** (D / 2.0) * w / (1.0 - w) * M / N
        P /= P.sum(axis=0, keepdims=True) + c
        P1 = P.sum(axis=1)
        Pt1 = P.sum(axis=0)
        PX = P @ Xn
        # M-step: the rigid transformation with scale, in closed form.
        Np = P1.sum()
        mux = Xn.T @ Pt1 / Np
        muy = Yn.T @ P1 / Np
        Yc = Yn - muy
        A = (PX - np.outer(P1, mux)).T @ Yc
        U, S, Vt = np.linalg.svd(A)
        C = np.ones(D)
        C[-1] = np.sign(np.linalg.det(U) * np.linalg.det(Vt))
        R = U @ np.diag(C) @ Vt
        trAR = (S * C).sum()
        yy = (P1 * (Yc ** 2).sum(axis=1)).sum()
        xx = (Pt1 * ((Xn - mux) ** 2).sum(axis=1)).sum()
        s = trAR / yy
        sigma2 = max((xx - s * trAR) / (Np * D), 1e-12)
        t = mux - s * R @ muy
        TY = s * Yn @ R.T + t
    # Back to the caller's coordinates: x = xd + xscale * T~((y - yd) / yscale).
    s_out = s * xscale / yscale
    t_out = xscale * t + xd - s_out * R @ yd
    return s_out, R, t_out


def main():
    points, iterations, w, result = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    data = np.fromfile(points, dtype='<f8')
    N, M, D = (int(v) for v in data[:3])
    X = data[3:3 + N * D].reshape(N, D)
    Y = data[3 + N * D:3 + N * D + M * D].reshape(M, D)
    start = time.perf_counter()
    s, R, t = register(X, Y, iterations, w)
    seconds = time.perf_counter() - start
    np.savetxt(result, np.concatenate(([seconds, s], R.ravel(), t)), fmt='%.17g')


if __name__ == '__main__':
    main()
