// The floor of the kernels that pair every point of one 3-D set with every point of another: the
// bare loop of squared distances with one exp per pair, which any evaluation of such sums has to pay.
#ifndef QUOR_BENCH_DISTANCE_EXP_FLOOR_HPP
#define QUOR_BENCH_DISTANCE_EXP_FLOOR_HPP

#include <cmath>
#include <vector>

// The sum over the pairs of exp(c |P(i,:) - C(m,:)|^2), P N-by-3 and C M-by-3, column-major.
inline double distanceExpFloor(const std::vector<double>& P, int N, const std::vector<double>& C, int M,
                               double c) {
    std::vector<double> s(M);
    double acc = 0.0;
    for (int i = 0; i < N; ++i) {
        const double p0 = P[i], p1 = P[i + N], p2 = P[i + 2 * N];
        for (int m = 0; m < M; ++m) {
            const double e0 = p0 - C[m], e1 = p1 - C[m + M], e2 = p2 - C[m + 2 * M];
            s[m] = e0 * e0 + e1 * e1 + e2 * e2;
        }
        for (int m = 0; m < M; ++m) acc += std::exp(s[m] * c);
    }
    return acc;
}

#endif
