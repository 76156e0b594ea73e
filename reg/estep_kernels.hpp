// Internal to reg/estep: the inner loops of the E-step sums, over one point against a contiguous
// range of points held one array per dimension. Their one source, estep_kernels_impl.hpp, is
// compiled three times: for the baseline instruction set (estep_kernels_baseline.cpp), with AVX2
// (estep_kernels_avx2.cpp) and with AVX-512 (estep_kernels_avx512.cpp). Every build gives the same
// bits (the same IEEE operations in the same order, no fused multiply-add), so which one runs
// changes only the time.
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

// A range [first, last) of sources or targets.
struct Run {
    std::ptrdiff_t first, last;
};

// The exponent of a pair of a row x of X and a moving point i is (d2 - q) * c - t, where d2 = sum
// over d of (x[d] - p[d][i])^2 in increasing d, c = -1/(2 sigma2), and q, t the reference of the
// row (0 and 0 when it is summed plainly; in the second pass t is the row's log den as well). The
// moving points are p, one array per dimension.
struct EstepKernels {
    // For each of `rows` rows r of X (x + r D, with q[r] and t[r]): lane[r kLanes + l] += exp of
    // the exponents of the row with the moving points of runs[0..nruns), taken as one sequence.
    void (*reduce)(int D, int rows, const double* x, const double* q, const double* t, double c,
                   const double* const* p, const Run* runs, int nruns, double* lane);
    // For each of `rows` rows r of X in turn, and each moving point i of the runs: e = exp of the
    // exponent; P1[i] += e; PX[d][i] += e * x[r D + d].
    void (*scatter)(int D, int rows, const double* x, const double* q, const double* t, double c,
                    const double* const* p, const Run* runs, int nruns, double* P1, double* const* PX);
    // The least d2 over the points i in [first, last), and `least` itself.
    double (*nearest)(int D, const double* x, const double* const* p, std::ptrdiff_t first, std::ptrdiff_t last,
                      double least);
};

const EstepKernels* estepKernelsBaseline();
// Null when estep_kernels_avx2.cpp (estep_kernels_avx512.cpp) was compiled without AVX2 (AVX-512):
// another compiler or processor.
const EstepKernels* estepKernelsAvx2();
const EstepKernels* estepKernelsAvx512();

}  // namespace detail
}  // namespace Reg
}  // namespace Quor

#endif
