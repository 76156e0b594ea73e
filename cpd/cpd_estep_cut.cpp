#include "cpd_estep_cut.hpp"

#include <cmath>
#include <cstddef>

#include "cpd_rows.hpp"

namespace {

// On the data a cut-off is meant for, few pairs are kept and which ones follows no pattern, so a
// branch per pair would mostly mispredict. The indices of the kept pairs are gathered without
// branching, block by block, and the exponentials and the sums work on the gathered ones only. The
// first kList of them are remembered for the sums; the rest of a long row is searched again.
constexpr int kBlock = 256;
constexpr int kList = 4096;

struct KeptPairs {
    int index[kList];
    int count = 0;  // index[0..count) are the kept pairs of row[0..covered), in increasing order
    int covered = 0;
};

// Gathers the m in [m0, m1) with !(lc > row[m]) into kept, returns how many.
QUOR_CPD_INLINE int gatherKept(const double* row, int m0, int m1, double lc, int* kept) {
    int c = 0;
    for (int m = m0; m < m1; ++m) {
        kept[c] = m;
        c += !(lc > row[m]);
    }
    return c;
}

// Replaces every scaled distance a = row[m] not below the log of the cut-off by exp(a) and the others
// by 0 (no exponential for them); returns the sum of the kept values in increasing m.
QUOR_CPD_INLINE double keepAboveCut(double* row, int M, double lc, KeptPairs& list) {
    double den = 0.0;
    list.count = list.covered = 0;
    bool listing = true;
    for (int m0 = 0; m0 < M; m0 += kBlock) {
        const int m1 = M - m0 < kBlock ? M : m0 + kBlock;
        int block[kBlock];
        const int c = gatherKept(row, m0, m1, lc, block);
        for (int m = m0; m < m1; ++m) row[m] = lc > row[m] ? 0.0 : row[m];
        for (int j = 0; j < c; ++j) {
            const double g = std::exp(row[block[j]]);
            row[block[j]] = g;
            den = g + den;
        }
        listing = listing && list.count + c <= kList;
        if (listing) {
            for (int j = 0; j < c; ++j) list.index[list.count + j] = block[j];
            list.count += c;
            list.covered = m1;
        }
    }
    return den;
}

// Calls f(m) for every m whose row[m] is not exactly 0 (a kept pair whose exponential did not
// underflow), each once, in no particular order.
template <class F>
QUOR_CPD_INLINE void forNonZero(const double* row, int M, const KeptPairs& list, F f) {
    for (int j = 0; j < list.count; ++j)
        if (row[list.index[j]] != 0.0) f(list.index[j]);
    for (int m0 = list.covered; m0 < M; m0 += kBlock) {
        const int m1 = M - m0 < kBlock ? M : m0 + kBlock;
        int block[kBlock];
        int c = 0;
        for (int m = m0; m < m1; ++m) {
            block[c] = m;
            c += row[m] != 0.0;
        }
        for (int j = 0; j < c; ++j) f(block[j]);
    }
}

// P1(m) += row[m] / den and PX(m,d) += (X(n,d) / den) * row[m] for every row[m] that is not exactly
// 0 (dropped or underflowed); with a compile-time dimension.
template <int D>
QUOR_CPD_INLINE void accumulateKept(const double* __restrict row, double den, const double* X, int N, int n, int M,
                                    const KeptPairs& list, double* __restrict P1, double* __restrict PX) {
    double s[D];
    double* __restrict px[D];
    for (int d = 0; d < D; ++d) {
        s[d] = X[n + static_cast<std::ptrdiff_t>(d) * N] / den;
        px[d] = PX + static_cast<std::ptrdiff_t>(d) * M;
    }
    forNonZero(row, M, list, [&](int m) {
        const double g = row[m];
        P1[m] = g / den + P1[m];
        for (int d = 0; d < D; ++d) px[d][m] = s[d] * g + px[d][m];
    });
}

// The same for any dimension, one coordinate at a time.
QUOR_CPD_INLINE void accumulateKept(const double* row, double den, const double* X, int N, int n, int M, int D,
                                    const KeptPairs& list, double* P1, double* PX) {
    forNonZero(row, M, list, [&](int m) { P1[m] = row[m] / den + P1[m]; });
    for (int d = 0; d < D; ++d) {
        const double s = X[n + static_cast<std::ptrdiff_t>(d) * N] / den;
        double* px = PX + static_cast<std::ptrdiff_t>(d) * M;
        forNonZero(row, M, list, [&](int m) { px[m] = s * row[m] + px[m]; });
    }
}

template <int D>
QUOR_CPD_CLONES void compCut(const double* X, const double* Y, double sigma2, double w, double cutoff, double* P1,
                             double* Pt1, double* PX, double* L, int N, int M, int dims, double* row) {
    KeptPairs list;
    const double lc = std::log(cutoff);
    if (w == 0.0) w = 1e-8;  // a negative zero too; never let the outlier term vanish
    const double k = -2.0 * sigma2;
    const double u = outlierTerm(k, w, N, M, dims);

    for (int n = 0; n < N; ++n) {
        // With no centroid (M <= 0) the loops run zero times and den = 0 + u, the same bits as u + 0.
        scaledDistances<D>(X, N, n, Y, M, dims, k, row);
        const double den = keepAboveCut(row, M, lc, list) + u;

        Pt1[n] = 1.0 - u / den;
        if constexpr (D > 0) accumulateKept<D>(row, den, X, N, n, M, list, P1, PX);
        else accumulateKept(row, den, X, N, n, M, dims, list, P1, PX);
        *L = *L - std::log(den);
    }
    *L = (std::log(sigma2) * static_cast<double>(N * dims)) * 0.5 + *L;
}

}  // namespace

void cpd_comp(const double* X, const double* Y, const double* sigma2, const double* w, double* P1, double* Pt1,
              double* PX, double* L, int N, int M, int D, const double* cutoff) {
    Scratch row(countOf(M));
    using Kernel = void (*)(const double*, const double*, double, double, double, double*, double*, double*,
                            double*, int, int, int, double*);
    static const Kernel kernels[kSpecialised + 1] = {compCut<0>, compCut<1>, compCut<2>, compCut<3>, compCut<4>};
    kernels[instanceFor(D)](X, Y, *sigma2, *w, *cutoff, P1, Pt1, PX, L, N, M, D, row.p);
}
