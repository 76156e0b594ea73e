/*
 * Computes the E-step sums one row of X at a time: the row's exponentials plus the outlier term
 * give its denominator, which then feeds Pt1, P1, PX and the negative log-likelihood. P1, PX and L
 * are added to, so the caller must set them beforehand, to zero for plain sums, while Pt1 is
 * overwritten.
 */
#include "cpd_comp.hpp"

#include <cmath>
#include <cstddef>

#include "cpd_rows.hpp"

namespace {

// P1(m) += row[m] / den and PX(m,d) += scaled[d] * row[m], with a compile-time dimension.
template <int D>
QUOR_CPD_INLINE void accumulate(const double* __restrict row, double den, const double* scaled, int M,
                                double* __restrict P1, double* __restrict PX) {
    double s[D];
    double* __restrict px[D];
    for (int d = 0; d < D; ++d) {
        s[d] = scaled[d];
        px[d] = PX + static_cast<std::ptrdiff_t>(d) * M;
    }
    for (int m = 0; m < M; ++m) {
        const double g = row[m];
        P1[m] = g / den + P1[m];
        for (int d = 0; d < D; ++d) px[d][m] = s[d] * g + px[d][m];
    }
}

QUOR_CPD_INLINE void accumulate(const double* row, double den, const double* scaled, int M, int D, double* P1,
                                double* PX) {
    for (int m = 0; m < M; ++m) P1[m] = row[m] / den + P1[m];
    for (int d = 0; d < D; ++d) {
        const double s = scaled[d];
        double* px = PX + static_cast<std::ptrdiff_t>(d) * M;
        for (int m = 0; m < M; ++m) px[m] = s * row[m] + px[m];
    }
}

template <int D>
QUOR_CPD_CLONES void comp(const double* X, const double* Y, double sigma2, double w, double* P1, double* Pt1,
                          double* PX, double* L, int N, int M, int dims, double* row, double* scaled) {
    const double k = -2.0 * sigma2;
    const double u = outlierTerm(k, w, N, M, dims);

    for (int n = 0; n < N; ++n) {
        scaledDistances<D>(X, N, n, Y, M, dims, k, row);
        const double den = exponentiate(row, M) + u;

        // The share of the row left by the outlier term: exponentials summing to 3 with u = 1 give
        // den = 4 and Pt1 = 0.75.
        Pt1[n] = 1.0 - u / den;
        for (int d = 0; d < dims; ++d) scaled[d] = X[n + static_cast<std::ptrdiff_t>(d) * N] / den;
        // Instance 0 takes its dimension at run time and must not instantiate the template, whose
        // arrays s and px would have length zero.
        if constexpr (D > 0) accumulate<D>(row, den, scaled, M, P1, PX);
        else accumulate(row, den, scaled, M, dims, P1, PX);
        *L = *L - std::log(den);
    }
    *L = (std::log(sigma2) * static_cast<double>(N * dims)) * 0.5 + *L;
}

}  // namespace

void cpd_comp(const double* X, const double* Y, const double* sigma2, const double* w, double* P1, double* Pt1,
              double* PX, double* L, int N, int M, int D) {
    Scratch row(countOf(M));
    Scratch scaled(countOf(D));
    using Kernel = void (*)(const double*, const double*, double, double, double*, double*, double*, double*, int,
                            int, int, double*, double*);
    static const Kernel kernels[kSpecialised + 1] = {comp<0>, comp<1>, comp<2>, comp<3>, comp<4>};
    kernels[instanceFor(D)](X, Y, *sigma2, *w, P1, Pt1, PX, L, N, M, D, row.p, scaled.p);
}
