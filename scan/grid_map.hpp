// A transformation of warp_points evaluated at every voxel of a grid (grid.hpp), box by box, on
// several threads.
//
// The rigid family, and the nonrigid map with the direct engine, run warp_points' own kernels on the
// voxel centres of each box: their results have its bits. The nonrigid map's fast engine computes
// its Gauss sum, S(p) = sum over k of G(k,:) exp(-|p - Yorig(k,:)|^2 / h^2) with G = xscale W and
// h^2 = 2 (beta yscale)^2, by tensor-product Chebyshev interpolation on blocks of the grid:
//  - the kernel is separable, so on a block the sum is interpolated from its exact values at m_x by
//    m_y by m_z Chebyshev nodes (the roots of the Chebyshev polynomial of each axis' span; the voxels
//    themselves along an axis where the block has no more of them than nodes), and those values are
//    sums of products of one-dimensional kernel values;
//  - the interpolation error of exp(-u^2/h^2) on a span of length l h with m nodes is at most
//    e(m, l) = 2 k (l / (2 sqrt 2))^m / sqrt(m!) (the Chebyshev node bound with Cramer's bound on
//    the Hermite functions, k = 1.0865), and the tensor interpolant of a product of such factors is
//    off by at most e_x + L_x e_y + L_x L_y e_z, L the Lebesgue constants of the nodes at the voxels;
//  - centres farther than R from a block are left out of it, each costing at most
//    |G(k,:)| exp(-R^2 / h^2).
// Every block's error bound, per coordinate, is the sum of the two over its centres' |G|; the plan (block
// size, nodes, R) keeps the largest within three quarters of `accuracy` at the least modelled cost.
// Each output value is computed by the same operations in the same order whatever the number of
// threads.
#ifndef QUOR_SCAN_GRID_MAP_HPP
#define QUOR_SCAN_GRID_MAP_HPP

#include <cstddef>
#include <functional>

#include "grid.hpp"

namespace Quor {
namespace Scan {

// T(p) = s p R + t for the points p as rows (R column-major 3-by-3), as warp_points' "rigid" and
// "affine".
struct RigidMap {
    double s;
    double R[9];
    double t[3];
};

// T(p) = xd + (xscale / yscale) (p - yd) + xscale sum over k of exp(-|p - Yorig(k,:)|^2 /
// (2 (beta yscale)^2)) W(k,:), as warp_points' "nonrigid"; W and Yorig K-by-3, column-major.
struct NonrigidMap {
    std::size_t K;
    const double* W;
    const double* Yorig;
    double beta;
    double xd[3];
    double yd[3];
    double xscale;
    double yscale;
};

struct PointMap {
    enum class Kind { Rigid, Nonrigid } kind;
    RigidMap rigid;
    NonrigidMap nonrigid;
};

// Auto: Fast unless the direct sum is cheaper (a few voxels or centres); the rigid family is always
// computed directly.
enum class Engine { Auto, Direct, Fast };

struct MapInfo {
    Engine engine;  // Direct or Fast: what ran
    double bound;   // the largest error of any coordinate of T(p), mm (0: warp_points' arithmetic)
};

// Receives T(p) for the voxels of a box: q holds three planes (x, y, then z coordinates) of
// box.voxels() values each, x fastest. Boxes cover the grid once; calls run on several threads at
// once, each for its own box.
using BoxConsumer = std::function<void(const Box& box, const double* q)>;

// Evaluates `map` at every voxel of `grid` and hands the values to `consume`, box by box. Throws
// std::bad_alloc when memory runs out (after every thread has stopped).
MapInfo mapGrid(const PointMap& map, const Grid& grid, Engine engine, double accuracy, int threads,
                const BoxConsumer& consume);

// The error bound of one coordinate of a block's interpolated sum per unit of |G|, for m nodes on a
// span of l kernel widths (0 when the nodes are the voxels themselves).
double chebyshevErrorBound(int m, double l);

}  // namespace Scan
}  // namespace Quor

#endif
