// A threaded Gauss transform with a proven error, for the registration engine and the displacement
// fields of the toolbox's M-code. Not one of the thirteen functions: it uses threads and a vectorised
// exp (reg/vexp.hpp), and gives the same bits for any number of threads (every sum is taken over a
// partition of the work fixed by the data alone, and combined in a fixed order).
//
// Three methods, the cheapest for the call chosen by a cost model measured on the machine it was
// written on (reg/gauss_transform.cpp says how):
// - direct: every source-target pair;
// - cutoff: the pairs closer than h sqrt(log(1/epsilon)), found through a grid of the sources;
// - expansion: the sources clustered by farthest-point clustering, each cluster's Gaussians
//   expanded in the truncated Taylor series of exp(2 u.v) about its centre (the improved fast Gauss
//   transform of Yang, Duraiswami, Gumerov and Davis, 2003), with the order of each cluster chosen
//   from a bound of its truncation error, and clusters too small to pay for an expansion summed
//   pair by pair.
#ifndef QUOR_REG_GAUSS_TRANSFORM_HPP
#define QUOR_REG_GAUSS_TRANSFORM_HPP

#include <cstddef>
#include <limits>

namespace Quor {
namespace Reg {

enum class GaussMethod { automatic, direct, cutoff, expansion };

// What a call ran.
struct GaussTransformInfo {
    GaussMethod method = GaussMethod::automatic;  // the method that ran (automatic: nothing to do)
    int order = 0;                                // the largest expansion order (terms of total degree below it)
    std::size_t clusters = 0;                     // clusters of the expansion
    std::size_t expanded = 0;                     // of them, those evaluated through their expansion
    double bound = 0.0;                           // proven error per unit of sum |W(:, j)|, rounding aside
    double radius = 0.0;                          // cut-off distance in the points' units (0: every pair)
    double pairs = 0.0;                           // source-target pairs summed one by one
    double terms = 0.0;                           // expansion terms formed, at the sources and at the targets
};

// V(t, j) = sum over s of W(s, j) * exp(-|T(t,:) - S(s,:)|^2 / h^2), for every target t and weight
// column j. Column-major: S is Ns-by-D, W Ns-by-nw, T Nt-by-D, V Nt-by-nw (assigned).
// Every entry is within epsilon * (sum over s of |W(s, j)|) of the exact sum, plus rounding (a few
// units in the last place of that sum); epsilon = 0 sums every pair.
// threads <= 1 runs on the calling thread. `method` other than automatic forces that method (for
// tests and benchmarks); an expansion or cut-off that cannot meet epsilon then sums every pair.
// Points with a NaN or infinite coordinate, or weights that are not finite, make it sum every pair
// (the IEEE result). Throws std::invalid_argument for D < 1, h not positive (or NaN), epsilon
// negative (or NaN), and for points whose coordinates divided by h overflow.
void gaussTransform(const double* S, std::size_t Ns, const double* W, std::size_t nw, const double* T,
                    std::size_t Nt, int D, double h, double epsilon, int threads, double* V,
                    GaussTransformInfo* info = nullptr, GaussMethod method = GaussMethod::automatic);

// The error bound of one cluster's expansion, per unit of source weight: an upper bound of the
// truncation error of the Taylor series of order p (terms of total degree < p) of a source within a
// of the centre at a target within ry of it (both in units of h; ry infinite: any target). Exposed
// for the tests.
double gaussTruncationBound(int p, double a, double ry = std::numeric_limits<double>::infinity());

}  // namespace Reg
}  // namespace Quor

#endif
