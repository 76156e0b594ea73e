// Internal to the cpd/ kernels: the pieces the Coherent Point Drift kernels share, each handling one
// row of point pairs (one point against every centre) with loops that vectorise.
//
// The loops run over the centres innermost and handle a point's D coordinates in one pass when D is
// small, yet every element sees exactly the operations, operands and order of the point-by-point
// formulation, so the results are bit-identical to it. Everything sits in an unnamed namespace: each
// kernel unit compiles its own copy under its own target clones.
#ifndef QUOR_CPD_ROWS_HPP
#define QUOR_CPD_ROWS_HPP

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>

// One AVX2 clone beside the baseline, picked at load time; the arithmetic is the same in both (no
// fused multiply-add: the build passes -ffp-contract=off). The pick is an ifunc, which only the GNU C
// library's ELF loader offers: not Windows (mingw-w64), macOS or musl, where GCC refuses the clones.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && defined(__GLIBC__) && \
    !defined(__SANITIZE_ADDRESS__)
#define QUOR_CPD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUOR_CPD_CLONES
#endif

// The helpers below must be inlined into the cloned kernels to run with the clone's instructions.
#if defined(__GNUC__)
#define QUOR_CPD_INLINE inline __attribute__((always_inline))
#else
#define QUOR_CPD_INLINE inline
#endif

namespace {

// Zero-filled calloc scratch of n doubles, freed on every path out of the call; throws
// std::bad_alloc when it cannot be obtained.
struct Scratch {
    double* p;
    explicit Scratch(std::size_t n) : p(static_cast<double*>(std::calloc(n == 0 ? 1 : n, sizeof(double)))) {
        if (p == nullptr) throw std::bad_alloc();
    }
    ~Scratch() { std::free(p); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// A count handed in as int, as a size for scratch memory (a negative count holds nothing).
inline std::size_t countOf(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// The kernels are instantiated for dimensions 1 to 4, which cover the point sets they are used on;
// other dimensions take instance 0, the general loops.
constexpr int kSpecialised = 4;
inline int instanceFor(int D) { return D >= 1 && D <= kSpecialised ? D : 0; }

// row[m] = scale(sum over d of (P(i,d) - C(m,d))^2) for row i of P, a column-major matrix with
// `rows` rows, and C, M-by-D column-major; with a compile-time dimension.
template <int D, class Scale>
QUOR_CPD_INLINE void squaredDistances(const double* P, std::ptrdiff_t i, std::ptrdiff_t rows,
                                      const double* __restrict C, std::ptrdiff_t M, Scale scale,
                                      double* __restrict row) {
    double c[D];
    for (int d = 0; d < D; ++d) c[d] = P[i + d * rows];
    for (std::ptrdiff_t m = 0; m < M; ++m) {
        double s = 0.0;
        for (int d = 0; d < D; ++d) {
            const double e = c[d] - C[m + d * M];
            s = s + e * e;
        }
        row[m] = scale(s);
    }
}

// The same for any dimension, one coordinate at a time.
template <class Scale>
QUOR_CPD_INLINE void squaredDistances(const double* P, std::ptrdiff_t i, std::ptrdiff_t rows, const double* C,
                                      std::ptrdiff_t M, std::ptrdiff_t D, Scale scale, double* row) {
    for (std::ptrdiff_t m = 0; m < M; ++m) row[m] = 0.0;
    for (std::ptrdiff_t d = 0; d < D; ++d) {
        const double xd = P[i + d * rows];
        const double* c = C + d * M;
        for (std::ptrdiff_t m = 0; m < M; ++m) {
            const double e = xd - c[m];
            row[m] = row[m] + e * e;
        }
    }
    for (std::ptrdiff_t m = 0; m < M; ++m) row[m] = scale(row[m]);
}

// Point n of X against every centroid of Y: row[m] = d2(m,n) / k, a division (not a product with
// 1/k), which rounds differently.
template <int D>
QUOR_CPD_INLINE void scaledDistances(const double* X, int N, int n, const double* Y, int M, int dims, double k,
                                     double* row) {
    const auto byK = [k](double s) { return s / k; };
    if constexpr (D > 0) squaredDistances<D>(X, n, N, Y, M, byK, row);
    else squaredDistances(X, n, N, Y, M, dims, byK, row);
}

// row[m] = exp(row[m]); returns the sum of the new values in increasing m, starting from 0.
QUOR_CPD_INLINE double exponentiate(double* row, int M) {
    double den = 0.0;
    for (int m = 0; m < M; ++m) {
        const double g = std::exp(row[m]);
        row[m] = g;
        den = g + den;
    }
    return den;
}

// The outlier term ((M w) p) / (N (1 - w)) with p = (k (-pi))^(D/2), pi to 15 digits.
inline double outlierTerm(double k, double w, int N, int M, int D) {
    const double p = std::pow(k * (-3.14159265358979), 0.5 * static_cast<double>(D));
    return ((static_cast<double>(M) * w) * p) / (static_cast<double>(N) * (1.0 - w));
}

}  // namespace

#endif
