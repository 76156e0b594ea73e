/*
 * Walks the rows of X once, turning each row's distances to the centroids into posteriors and
 * keeping, per centroid, the largest so far in best and its 1-based row in match. The entry point
 * allocates both M-long scratch rows and picks the kernel instance from the dimension.
 */
#include "cpd_bestmatch.hpp"

#include "cpd_rows.hpp"

namespace {

template <int D>
QUOR_CPD_CLONES void bestMatch(const double* X, const double* Y, double sigma2, double w, double* match, int N,
                               int M, int dims, double* __restrict row, double* __restrict best) {
    const double k = (0.001 + sigma2) * (-2.0);
    double u = outlierTerm(k, w, N, M, dims);
    // With u at zero, a row whose exponentials all underflow would divide 0 by 0; this makes its
    // posteriors 0.
    if (u == 0.0) u = 1e-10;  // a negative zero too, a NaN not

    for (int n = 0; n < N && M > 0; ++n) {
        scaledDistances<D>(X, N, n, Y, M, dims, k, row);
        const double den = exponentiate(row, M) + u;

        // Written as selects rather than branches so that the loops vectorise.
        if (n == 0) {
            // Stores without comparing, so best needs no starting values.
            for (int m = 0; m < M; ++m) {
                best[m] = row[m] / den;
                match[m] = 1.0;
            }
        } else {
            const double index = static_cast<double>(n) + 1.0;
            for (int m = 0; m < M; ++m) {
                const double f = row[m] / den;
                // Strict, so posteriors 0.4, 0.7, 0.7 in rows 1 to 3 leave match at 2.
                const bool better = f > best[m];
                best[m] = better ? f : best[m];
                match[m] = better ? index : match[m];
            }
        }
    }
}

}  // namespace

void cpd_comp(const double* X, const double* Y, const double* sigma2, const double* w, double* match, int N, int M,
              int D) {
    Scratch row(countOf(M));
    Scratch best(countOf(M));
    using Kernel =
        void (*)(const double*, const double*, double, double, double*, int, int, int, double*, double*);
    static const Kernel kernels[kSpecialised + 1] = {bestMatch<0>, bestMatch<1>, bestMatch<2>, bestMatch<3>,
                                                     bestMatch<4>};
    kernels[instanceFor(D)](X, Y, *sigma2, *w, match, N, M, D, row.p, best.p);
}
