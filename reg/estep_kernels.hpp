// Internal to reg/estep: the inner loops of the E-step sums, over one point against a contiguous
// range of points held one array per dimension. Their one source, estep_kernels_impl.hpp, is
// compiled twice: for the baseline instruction set (estep_kernels_baseline.cpp) and with AVX2
// (estep_kernels_avx2.cpp). Both builds give the same bits (the same IEEE operations in the same
// order, no fused multiply-add), so which one runs changes only the time.
#ifndef QUOR_REG_ESTEP_KERNELS_HPP
#define QUOR_REG_ESTEP_KERNELS_HPP

#include <cstddef>

namespace Quor {
namespace Reg {
namespace detail {

// Partial sums of a reduction: element i of a range goes to lane (i - first) % kLanes, and the lanes
// are added in a fixed tree at the end, so the bits do not depend on the vector width.
constexpr int kLanes = 8;

inline double addLanes(const double* lane) {
    return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

// The exponent of a pair is (d2 - q) * c - t, where d2 = sum over d of (x[d] - p[d][i])^2 in
// increasing d, c = -1/(2 sigma2), and q, t the reference of the row (0 and 0 unless it is scaled).
struct EstepKernels {
    // lane[] += exp(exponent) over i in [first, last).
    void (*reduce)(int D, const double* x, const double* const* p, std::ptrdiff_t first,
                   std::ptrdiff_t last, double q, double c, double t, double* lane);
    // The least d2 over i in [first, last), and `least` itself.
    double (*nearest)(int D, const double* x, const double* const* p, std::ptrdiff_t first,
                      std::ptrdiff_t last, double least);
    // For i in [first, last): e = exp(exponent); P1[i] += e; PX[d][i] += e * x[d]. The point x is
    // the source, p the targets: d2 uses x[d] - p[d][i] as reduce does.
    void (*scatter)(int D, const double* x, double q, double c, double t, const double* const* p,
                    std::ptrdiff_t first, std::ptrdiff_t last, double* P1, double* const* PX);
};

const EstepKernels* estepKernelsBaseline();
// Null when estep_kernels_avx2.cpp was compiled without AVX2 (another compiler or processor).
const EstepKernels* estepKernelsAvx2();

}  // namespace detail
}  // namespace Reg
}  // namespace Quor

#endif
