/*
 * Applies a registration result to a point set, either as a scaled matrix product plus translation
 * or as an affine map plus a weighted sum of Gaussians. The two exported functions allocate the
 * zeroed result, run a kernel over raw column-major arrays and hand the array to the caller. The
 * nonrigid one first folds the scales and shifts into premultiplied weights, one offset per
 * dimension and a single exponent factor, then picks a kernel instance by dimension. Owning
 * pointers hold each buffer until the end, so a failed allocation frees the earlier ones.
 */
#include "cpd_warp.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "cpd_rows.hpp"

namespace {

// Both factors are widened before the product, so where size_t has 64 bits, 70000 by 70000 gives
// 4900000000 instead of wrapping at 32 bits.
std::size_t elements(unsigned rows, unsigned columns) {
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
}

// A zeroed result of M-by-D doubles, or std::bad_alloc.
std::unique_ptr<double[]> zeroed(std::size_t n) {
    std::unique_ptr<double[]> a(new double[n]);
    // The rigid kernel adds into its output, so it depends on these zeros; the nonrigid one
    // assigns every element.
    std::fill(a.get(), a.get() + n, 0.0);
    return a;
}

// The loops run over the points innermost so that they vectorise; each element of the result still
// receives its terms in increasing k, and t(j) last.
QUOR_CPD_CLONES void rigid(const double* Z, std::size_t M, std::size_t D, double s, const double* R,
                           const double* t, double* __restrict out) {
    for (std::size_t j = 0; j < D; ++j) {
        double* __restrict o = out + j * M;
        for (std::size_t k = 0; k < D; ++k) {
            // Output coordinate j takes column j of R: with D = 2, j = 1 and k = 0 this reads
            // R[2].
            const double r = R[k + j * D];
            const double* z = Z + k * M;
            for (std::size_t i = 0; i < M; ++i) o[i] = (s * z[i]) * r + o[i];
        }
        const double tj = t[j];
        for (std::size_t i = 0; i < M; ++i) o[i] = o[i] + tj;
    }
}

// Per point: the kernel row of its K centres, then its D outputs. With a compile-time dimension the
// D sums run side by side over the centres, each still in increasing k; the general instance (0)
// finishes one output before the next.
template <int DC>
QUOR_CPD_CLONES void nonrigid(const double* Z, std::ptrdiff_t M, std::ptrdiff_t D, std::ptrdiff_t K,
                              const double* G, const double* Yorig, const double* offset, double ratio, double f,
                              double* __restrict row, double* __restrict out) {
    const auto byF = [f](double q) { return q * f; };
    for (std::ptrdiff_t i = 0; i < M; ++i) {
        if constexpr (DC > 0) {
            double acc[DC];
            // The sum starts from the affine part, so with K = 0 that part alone is the result.
            for (int d = 0; d < DC; ++d) acc[d] = ratio * Z[i + d * M] + offset[d];
            squaredDistances<DC>(Z, i, M, Yorig, K, byF, row);
            for (std::ptrdiff_t k = 0; k < K; ++k) {
                const double g = std::exp(row[k]);
                for (int d = 0; d < DC; ++d) acc[d] = g * G[k + d * K] + acc[d];
            }
            for (int d = 0; d < DC; ++d) out[i + d * M] = acc[d];
        } else {
            for (std::ptrdiff_t d = 0; d < D; ++d) out[i + d * M] = ratio * Z[i + d * M] + offset[d];
            squaredDistances(Z, i, M, Yorig, K, D, byF, row);
            // The exponentials are taken once per point and reused for all D outputs below.
            for (std::ptrdiff_t k = 0; k < K; ++k) row[k] = std::exp(row[k]);
            for (std::ptrdiff_t d = 0; d < D; ++d) {
                double acc = out[i + d * M];
                const double* g = G + d * K;
                for (std::ptrdiff_t k = 0; k < K; ++k) acc = row[k] * g[k] + acc;
                out[i + d * M] = acc;
            }
        }
    }
}

}  // namespace

double* warp_points_rigid(const double* Z, unsigned M, unsigned D, double s, const double* R, const double* t) {
    std::unique_ptr<double[]> out = zeroed(elements(M, D));
    rigid(Z, M, D, s, R, t, out.get());
    return out.release();
}

double* warp_points_nonrigid(const double* Z, unsigned M, unsigned D, unsigned K, double beta, const double* W,
                             const double* Yorig, double /*s*/, const double* xd, const double* yd, double xscale,
                             double yscale) {
    std::unique_ptr<double[]> out = zeroed(elements(M, D));
    const double b = beta * yscale;
    std::unique_ptr<double[]> G(new double[elements(K, D)]);
    for (std::size_t e = 0; e < elements(K, D); ++e) G[e] = xscale * W[e];
    const double ratio = xscale / yscale;
    std::unique_ptr<double[]> offset(new double[D]);
    // With xscale 6, yscale 2, xd 10 and yd 1, ratio is 3 and offset 7; a coordinate 4 maps to 3 *
    // 4 + 7 = 19, equal to 10 + 3 * (4 - 1).
    for (unsigned d = 0; d < D; ++d) offset[d] = xd[d] - ratio * yd[d];
    // This is -1 / (2 b^2): for b = 1 it is -0.5, and a squared distance of 4 gives exp(-2).
    const double f = -1.0 / ((b + b) * b);
    std::unique_ptr<double[]> row(new double[K]);

    using Kernel = void (*)(const double*, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, const double*,
                            const double*, const double*, double, double, double*, double*);
    static const Kernel kernels[kSpecialised + 1] = {nonrigid<0>, nonrigid<1>, nonrigid<2>, nonrigid<3>,
                                                     nonrigid<4>};
    // D is compared while still unsigned, so a value too large for int never reaches the cast and
    // takes the general instance.
    kernels[D <= kSpecialised ? instanceFor(static_cast<int>(D)) : 0](Z, M, D, K, G.get(), Yorig, offset.get(),
                                                                      ratio, f, row.get(), out.get());
    return out.release();
}
