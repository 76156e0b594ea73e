// The E-step sums of register_points on several threads: for fixed points X (N-by-D) and moving
// points Y (M-by-D), column-major, a variance sigma2 > 0 and an outlier weight 0 <= w < 1, the sums
// that mixture_estep defines,
//   g(m,n) = exp(-|X(n,:) - Y(m,:)|^2 / (2 sigma2)),  u = (2 pi sigma2)^(D/2) w/(1-w) M/N,
//   den(n) = sum over m of g(m,n) + u,  P(m,n) = g(m,n) / den(n),
//   P1(m) = sum over n of P(m,n),  Pt1(n) = sum over m of P(m,n),  PX(m,d) = sum over n of
//   P(m,n) X(n,d),  L = -sum over n of log den(n) + (N D / 2) log sigma2,
// with log den(n) for every row and the number of pairs that entered the sums. Differences from
// mixture_estep:
// - w = 0 gives u = 0 exactly.
// - delta > 0 (D = 1 to 4) drops pairs, but for every row n at most delta * den(n) of its kernel mass:
//   the moving points are put in a uniform grid, and row n takes the points of a box of cells grown
//   ring by ring around its cell until (points outside) * exp(-reach^2 / (2 sigma2)) <= delta *
//   (its denominator so far), reach being the distance from X(n,:) to the nearest face of the box
//   with points beyond (the rows of a cell share one box, grown until it serves each of them; a row
//   that needs more than a few rings grows its own). P1 and PX use exactly the pairs each row kept,
//   so sum(P1) = sum(Pt1) to rounding. delta = 0, and every other D, takes every pair.
// - Rows whose denominator would underflow (or overflow) are computed scaled, their largest kernel
//   exponent (or log u) taken out: a row far from every moving point goes to the outlier (Pt1 = 0)
//   when w > 0 and to its nearest moving points when w = 0, with a finite log den(n), also for tiny
//   or huge sigma2. Only where log den(n) itself is beyond the range of a double (w = 0 and a row
//   whose least squared distance exceeds 2 sigma2 * 1.8e308: at sigma2 = 1e-300, farther than
//   about 2e4 from every moving point) is it -Inf and L +Inf.
//   M = 0 gives Pt1 = 0, log den = -Inf and L = +Inf (nothing explains the points).
// - Pt1(n) is summed (the kernel part of den(n) over den(n)), not taken as 1 - u/den(n), so a row
//   the outlier nearly takes keeps its small share.
//
// Accuracy against mixture_estep (exponentials within 1 ulp of std::exp, flushed to 0 below 2^-1022;
// the exponent d2 times -1/(2 sigma2) instead of divided by -2 sigma2; the second pass forms the
// posterior as exp(exponent - log den(n)) instead of g / den(n); partial sums in another order):
// measured on random sets in 1 to 6 dimensions, sigma2 from 1e-4 to 10 and rows down to log den =
// -600, every element of P1 and PX within 9e-15 of the largest element of its output, Pt1 within
// 7e-16 (absolute; mixture_estep's 1 - u/den(n) has an error of a few ulp of 1 itself), L within
// 4e-16 of |L|. The unit tests hold it to 1e-13. The error of a posterior grows with the magnitude
// of its exponent, as mixture_estep's own does.
//
// The result has the same bits for any number of threads (a fixed partition of the work, each
// output summed by one chunk in a fixed order) and for every build of the kernels (baseline, AVX2
// or AVX-512, picked at run time from the CPU; no fused multiply-add). Memory beyond the outputs is
// O((N + M) D); the M-by-N posterior is never formed.
#ifndef QUOR_REG_ESTEP_HPP
#define QUOR_REG_ESTEP_HPP

#include <cstddef>
#include <cstdint>

namespace Quor {
namespace Reg {

// Which build of the kernels runs: the best the CPU offers, or one by name.
enum class Kernels { best, baseline, avx2, avx512 };

// True when this build has the kernels `which` and this CPU runs them (best and baseline always).
bool kernelsAvailable(Kernels which);

// The name of the build of the kernels that `which` runs: "avx512", "avx2" or "baseline" (the
// baseline for one that is not available).
const char* kernelsName(Kernels which = Kernels::best);

struct EstepSums {
    double L = 0.0;           // the negative log-likelihood
    double logu = 0.0;        // log of the outlier term u (-Inf when w = 0)
    std::uint64_t pairs = 0;  // pairs (m, n) whose kernel value entered the sums
};

// Computes the sums into P1 (M), Pt1 (N), PX (M-by-D) and logden (N), which need not be zeroed, on up
// to `threads` threads (1 or less: the calling thread only). X and Y must hold finite values.
// Throws std::bad_alloc when its scratch memory cannot be obtained.
EstepSums estepSums(const double* X, std::ptrdiff_t N, const double* Y, std::ptrdiff_t M, int D, double sigma2,
                    double w, double delta, int threads, double* P1, double* Pt1, double* PX, double* logden,
                    Kernels which = Kernels::best);

}  // namespace Reg
}  // namespace Quor

#endif
