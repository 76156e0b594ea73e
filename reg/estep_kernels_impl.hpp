// The one source of the E-step kernels (estep_kernels.hpp), included by estep_kernels_baseline.cpp
// and estep_kernels_avx2.cpp, each compiled with its own instruction set. Everything here has
// internal linkage and calls only functions that are inlined (vexp) or built in: an inline function
// shared by the two builds would be merged by the linker into one copy of either instruction set.
#include <cstddef>

#include "estep_kernels.hpp"
#include "vexp.hpp"

namespace {

using Quor::Reg::vexp;
using Quor::Reg::detail::EstepKernels;
using Quor::Reg::detail::kLanes;

// Exponents are formed and exponentiated a block at a time: loops over an array that vectorise.
constexpr std::ptrdiff_t kBlock = 256;

// d2 = sum over d of (x[d] - p[d][i])^2 in increasing d, starting from 0 (as mixture_estep sums it);
// D fixed at compile time, or 0 for any dimension (dims).
template <int D>
struct Distance {
    double x[D];
    const double* p[D];
    Distance(const double* x_, const double* const* p_) {
        for (int d = 0; d < D; ++d) {
            x[d] = x_[d];
            p[d] = p_[d];
        }
    }
    double operator()(std::ptrdiff_t i) const {
        double s = 0.0;
        for (int d = 0; d < D; ++d) {
            const double e = x[d] - p[d][i];
            s = s + e * e;
        }
        return s;
    }
};

// Any dimension: d2 of a block summed coordinate by coordinate into s[0..n).
void blockDistances(int dims, const double* x, const double* const* p, std::ptrdiff_t first,
                    std::ptrdiff_t n, double* s) {
    for (std::ptrdiff_t i = 0; i < n; ++i) s[i] = 0.0;
    for (int d = 0; d < dims; ++d) {
        const double xd = x[d];
        const double* pd = p[d] + first;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const double e = xd - pd[i];
            s[i] = s[i] + e * e;
        }
    }
}

template <int D>
void blockExponents(int dims, const double* x, const double* const* p, std::ptrdiff_t first,
                    std::ptrdiff_t n, double q, double c, double t, double* a) {
    if constexpr (D > 0) {
        const Distance<D> dist(x, p);
        for (std::ptrdiff_t i = 0; i < n; ++i) a[i] = (dist(first + i) - q) * c - t;
    } else {
        blockDistances(dims, x, p, first, n, a);
        for (std::ptrdiff_t i = 0; i < n; ++i) a[i] = (a[i] - q) * c - t;
    }
    for (std::ptrdiff_t i = 0; i < n; ++i) a[i] = vexp(a[i]);
}

template <int D>
void reduce(int dims, const double* x, const double* const* p, std::ptrdiff_t first,
            std::ptrdiff_t last, double q, double c, double t, double* lane) {
    double acc[kLanes];
    for (int l = 0; l < kLanes; ++l) acc[l] = lane[l];
    double e[kBlock];
    for (std::ptrdiff_t b = first; b < last; b += kBlock) {
        const std::ptrdiff_t n = last - b < kBlock ? last - b : kBlock;
        blockExponents<D>(dims, x, p, b, n, q, c, t, e);
        std::ptrdiff_t i = 0;
        for (; i + kLanes <= n; i += kLanes)
            for (int l = 0; l < kLanes; ++l) acc[l] = acc[l] + e[i + l];
        for (int l = 0; i < n; ++i, ++l) acc[l] = acc[l] + e[i];
    }
    for (int l = 0; l < kLanes; ++l) lane[l] = acc[l];
}

template <int D>
double nearest(int dims, const double* x, const double* const* p, std::ptrdiff_t first,
               std::ptrdiff_t last, double least) {
    double s[kBlock];
    for (std::ptrdiff_t b = first; b < last; b += kBlock) {
        const std::ptrdiff_t n = last - b < kBlock ? last - b : kBlock;
        if constexpr (D > 0) {
            const Distance<D> dist(x, p);
            for (std::ptrdiff_t i = 0; i < n; ++i) s[i] = dist(b + i);
        } else {
            blockDistances(dims, x, p, b, n, s);
        }
        for (std::ptrdiff_t i = 0; i < n; ++i) least = s[i] < least ? s[i] : least;
    }
    return least;
}

template <int D>
void scatter(int dims, const double* x, double q, double c, double t, const double* const* p,
             std::ptrdiff_t first, std::ptrdiff_t last, double* P1, double* const* PX) {
    double e[kBlock];
    for (std::ptrdiff_t b = first; b < last; b += kBlock) {
        const std::ptrdiff_t n = last - b < kBlock ? last - b : kBlock;
        blockExponents<D>(dims, x, p, b, n, q, c, t, e);
        double* P1b = P1 + b;
        for (std::ptrdiff_t i = 0; i < n; ++i) P1b[i] = P1b[i] + e[i];
        for (int d = 0; d < dims; ++d) {
            const double xd = x[d];
            double* PXb = PX[d] + b;
            for (std::ptrdiff_t i = 0; i < n; ++i) PXb[i] = PXb[i] + e[i] * xd;
        }
    }
}

// The instance of a kernel for a dimension: 1 to 4 fixed, any other the general loops.
#define QUOR_REG_BY_DIMENSION(kernel, dims, ...)                        \
    switch (dims) {                                                     \
        case 1: return kernel<1>(dims, __VA_ARGS__);                    \
        case 2: return kernel<2>(dims, __VA_ARGS__);                    \
        case 3: return kernel<3>(dims, __VA_ARGS__);                    \
        case 4: return kernel<4>(dims, __VA_ARGS__);                    \
        default: return kernel<0>(dims, __VA_ARGS__);                   \
    }

void reduceAny(int D, const double* x, const double* const* p, std::ptrdiff_t first,
               std::ptrdiff_t last, double q, double c, double t, double* lane) {
    QUOR_REG_BY_DIMENSION(reduce, D, x, p, first, last, q, c, t, lane)
}

double nearestAny(int D, const double* x, const double* const* p, std::ptrdiff_t first,
                  std::ptrdiff_t last, double least) {
    QUOR_REG_BY_DIMENSION(nearest, D, x, p, first, last, least)
}

void scatterAny(int D, const double* x, double q, double c, double t, const double* const* p,
                std::ptrdiff_t first, std::ptrdiff_t last, double* P1, double* const* PX) {
    QUOR_REG_BY_DIMENSION(scatter, D, x, q, c, t, p, first, last, P1, PX)
}

#undef QUOR_REG_BY_DIMENSION

const EstepKernels kKernels = {reduceAny, nearestAny, scatterAny};

}  // namespace
