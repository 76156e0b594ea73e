#include "cpd_comp.hpp"

#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// Frees the kernel's calloc scratch on every path out of the call.
struct Scratch {
    double* p;
    explicit Scratch(std::size_t n) : p(static_cast<double*>(std::calloc(n == 0 ? 1 : n, sizeof(double)))) {
        if (p == nullptr) throw std::bad_alloc();
    }
    ~Scratch() { std::free(p); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// The loops run over m innermost so that they vectorise, and a point's D coordinates are handled in
// one pass over the centroids when D is small; every element still sees exactly the operations,
// operands and order of the point-by-point formulation, so the results are bit-identical.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define QUOR_CPD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUOR_CPD_CLONES
#endif

// row[m] = (sum over d of (x(d) - Y(m,d))^2) / k, where x(d) = x[d * stride], with a compile-time
// dimension.
template <int D>
inline void scaledDistances(const double* x, std::ptrdiff_t stride, const double* __restrict Y, int M,
                            double k, double* __restrict row) {
    double c[D];
    for (int d = 0; d < D; ++d) c[d] = x[d * stride];
    for (int m = 0; m < M; ++m) {
        double s = 0.0;
        for (int d = 0; d < D; ++d) {
            const double e = c[d] - Y[m + static_cast<std::ptrdiff_t>(d) * M];
            s = s + e * e;
        }
        row[m] = s / k;
    }
}

// The same for any dimension, one coordinate at a time.
inline void scaledDistances(const double* x, std::ptrdiff_t stride, const double* Y, int M, int D,
                            double k, double* row) {
    for (int m = 0; m < M; ++m) row[m] = 0.0;
    for (int d = 0; d < D; ++d) {
        const double xd = x[d * stride];
        const double* y = Y + static_cast<std::ptrdiff_t>(d) * M;
        for (int m = 0; m < M; ++m) {
            const double e = xd - y[m];
            row[m] = row[m] + e * e;
        }
    }
    for (int m = 0; m < M; ++m) row[m] = row[m] / k;
}

// P1(m) += row[m] / den and PX(m,d) += scaled[d] * row[m], with a compile-time dimension.
template <int D>
inline void accumulate(const double* __restrict row, double den, const double* scaled, int M,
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

inline void accumulate(const double* row, double den, const double* scaled, int M, int D, double* P1,
                       double* PX) {
    for (int m = 0; m < M; ++m) P1[m] = row[m] / den + P1[m];
    for (int d = 0; d < D; ++d) {
        const double s = scaled[d];
        double* px = PX + static_cast<std::ptrdiff_t>(d) * M;
        for (int m = 0; m < M; ++m) px[m] = s * row[m] + px[m];
    }
}

template <int D>
QUOR_CPD_CLONES void comp(const double* X, const double* Y, double sigma2, double w, double* P1,
                          double* Pt1, double* PX, double* L, int N, int M, int dims, double* row,
                          double* scaled) {
    const double k = -2.0 * sigma2;
    const double p = std::pow(k * (-3.14159265358979), 0.5 * static_cast<double>(dims));
    const double u = ((static_cast<double>(M) * w) * p) / (static_cast<double>(N) * (1.0 - w));

    for (int n = 0; n < N; ++n) {
        const double* x = X + n;  // point n: x[d * N]
        if (D > 0) scaledDistances<D>(x, N, Y, M, k, row);
        else scaledDistances(x, N, Y, M, dims, k, row);

        double den = 0.0;
        for (int m = 0; m < M; ++m) {
            const double g = std::exp(row[m]);
            row[m] = g;
            den = g + den;
        }
        den = den + u;

        Pt1[n] = 1.0 - u / den;
        for (int d = 0; d < dims; ++d) scaled[d] = x[static_cast<std::ptrdiff_t>(d) * N] / den;
        if (D > 0) accumulate<D>(row, den, scaled, M, P1, PX);
        else accumulate(row, den, scaled, M, dims, P1, PX);
        *L = *L - std::log(den);
    }
    *L = (std::log(sigma2) * static_cast<double>(N * dims)) * 0.5 + *L;
}

}  // namespace

void cpd_comp(const double* X, const double* Y, const double* sigma2, const double* w, double* P1,
              double* Pt1, double* PX, double* L, int N, int M, int D) {
    Scratch row(static_cast<std::size_t>(M));
    Scratch scaled(static_cast<std::size_t>(D));
    using Kernel = void (*)(const double*, const double*, double, double, double*, double*, double*,
                            double*, int, int, int, double*, double*);
    // Dimensions 1 to 4 cover the point sets this is used on; others take the general loops.
    static const Kernel kernels[] = {comp<0>, comp<1>, comp<2>, comp<3>, comp<4>};
    const Kernel kernel = D >= 1 && D <= 4 ? kernels[D] : comp<0>;
    kernel(X, Y, *sigma2, *w, P1, Pt1, PX, L, N, M, D, row.p, scaled.p);
}
