/*
 * Evaluates a point map at every voxel centre of a grid, either by running the warp_points kernels
 * on boxes of rows or by interpolating the Gauss sum block by block. mapGrid chooses the route:
 * constructing FastEngine does the whole planning, so its modelled cost can be weighed against the
 * direct sum before run() computes a value. run() then takes the blocks in batches through three
 * parallel passes in a fixed order: prepare fills a block's factors, corePlane sums the kernel at
 * its nodes, and plane carries those sums to the voxels and calls the consumer. The plan and the
 * centre index are shared and stay unchanged during these passes, while each task writes its own
 * block or its own plane of one.
 */
#include "grid_map.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "cpd_warp.hpp"
#include "parallel.hpp"

namespace Quor {
namespace Scan {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCramer = 1.086435;  // |H_n(u)| exp(-u^2/2) <= k sqrt(2^n n!)
// Also the longest axis that may fall back to its own voxels when no node count meets the target,
// see choosePlan.
constexpr int kMaxNodes = 48;
constexpr std::size_t kDirectBoxVoxels = 8192;
// Modelled costs, in multiply-adds: an exp of the factor matrices, a pair of the direct sum.
constexpr double kExpCost = 20;
constexpr double kDirectPairCost = 30;
// The blocks planned at once hold at most this many bytes of factors and cores.
constexpr double kBatchBytes = 64.0 * 1024 * 1024;

// The voxel centres of a box as a column-major voxels-by-3 matrix, x fastest.
void boxPoints(const Box& b, const Grid& g, double* Z) {
    const std::size_t M = b.voxels();
    std::size_t v = 0;
    for (std::size_t k = b.lo[2]; k < b.hi[2]; ++k)
        for (std::size_t j = b.lo[1]; j < b.hi[1]; ++j)
            for (std::size_t i = b.lo[0]; i < b.hi[0]; ++i, ++v) {
                Z[v] = static_cast<double>(i) * g.spacing[0];
                Z[v + M] = static_cast<double>(j) * g.spacing[1];
                Z[v + 2 * M] = static_cast<double>(k) * g.spacing[2];
            }
}

// warp_points' kernels on boxes of whole x rows, a few rows of one plane each.
MapInfo direct(const PointMap& map, const Grid& g, int threads, const BoxConsumer& consume) {
    const std::size_t nx = std::max<std::size_t>(g.n[0], 1);
    // As many whole rows as fit in kDirectBoxVoxels, but at least one and at most a plane's worth.
    // With nx = 100 and n[1] = 200 this gives 81 rows, so a plane splits into boxes of 81, 81 and
    // 38 rows.
    const std::size_t rows =
        std::min(std::max<std::size_t>(kDirectBoxVoxels / nx, 1), std::max<std::size_t>(g.n[1], 1));
    const std::size_t perPlane = g.n[1] == 0 ? 0 : (g.n[1] + rows - 1) / rows;
    // Zero along any empty axis, so no task runs and the division by perPlane below never meets a
    // zero.
    const std::size_t boxes = g.n[0] == 0 ? 0 : perPlane * g.n[2];
    Reg::parallelFor(boxes, 1, threads, [&](std::size_t c, std::size_t, std::size_t) {
        const std::size_t k = c / perPlane, j0 = (c % perPlane) * rows;
        const Box box{{0, j0, k}, {g.n[0], std::min(j0 + rows, g.n[1]), k + 1}};
        const unsigned M = static_cast<unsigned>(box.voxels());
        std::vector<double> Z(3 * static_cast<std::size_t>(M));
        boxPoints(box, g, Z.data());
        // Takes ownership of the array the kernel returns and frees it when the task ends, so the
        // consumer must copy whatever it wants to keep.
        std::unique_ptr<double[]> q;
        if (map.kind == PointMap::Kind::Rigid) {
            q.reset(warp_points_rigid(Z.data(), M, 3, map.rigid.s, map.rigid.R, map.rigid.t));
        } else {
            const NonrigidMap& n = map.nonrigid;
            q.reset(warp_points_nonrigid(Z.data(), M, 3, static_cast<unsigned>(n.K), n.beta, n.W, n.Yorig, 1.0,
                                         n.xd, n.yd, n.xscale, n.yscale));
        }
        consume(box, q.get());
    });
    return MapInfo{Engine::Direct, 0.0};
}

// The Lebesgue constant of m Chebyshev nodes on an interval is at most 1 + (2/pi) log(m + 1).
double lebesgueBound(int m) { return 1.0 + 2.0 / kPi * std::log(m + 1.0); }

// The fewest nodes (up to kMaxNodes) whose error bound on a span of l widths is within `target`;
// 0 when none is.
int nodesFor(double l, double target) {
    // The bound can rise with m before the factorial wins, so the counts are tried in turn from 1.
    // For l = 2 sqrt 2 it is 2.17287 / sqrt(m!), and a target of 0.01 gives 9 nodes, since 8! =
    // 40320 is still below the 47214 needed.
    for (int m = 1; m <= kMaxNodes; ++m)
        if (chebyshevErrorBound(m, l) <= target) return m;
    return 0;
}

// One axis of a block: its voxels, its nodes and the interpolation from the nodes to the voxels.
struct Axis {
    std::size_t lo = 0, b = 0;  // the first voxel and how many
    int m = 0;                  // nodes
    bool exact = true;          // the nodes are the voxels
    std::vector<double> nodes;  // m positions, mm
    std::vector<double> L;      // L[a * b + i]: the weight of node a at voxel i (empty when exact)
    double lebesgue = 1, error = 0;

    // Falls back to the voxels themselves when no nodes are asked for or when they would not be
    // fewer than the voxels: 12 nodes on 10 voxels become 10 exact ones. This also covers the
    // shorter blocks at the grid's far edge, so m here can be smaller than the plan's m.
    void set(std::size_t first, std::size_t count, int nodesWanted, double spacing, double h) {
        lo = first;
        b = count;
        exact = nodesWanted <= 0 || static_cast<std::size_t>(nodesWanted) >= count;
        m = exact ? static_cast<int>(count) : nodesWanted;
        nodes.assign(m, 0.0);
        L.clear();
        // The values of an exact axis, which adds no error and does not amplify that of the other
        // axes in prepare's bound.
        lebesgue = 1;
        error = 0;
        if (exact) {
            for (int a = 0; a < m; ++a) nodes[a] = static_cast<double>(lo + a) * spacing;
            return;
        }
        // The span runs from the first voxel centre to the last, not to the voxels' outer edges,
        // so the voxels are interpolated and never extrapolated.
        const double x0 = static_cast<double>(lo) * spacing, x1 = static_cast<double>(lo + b - 1) * spacing;
        const double centre = 0.5 * (x0 + x1), radius = 0.5 * (x1 - x0);
        std::vector<double> w(m);
        for (int a = 0; a < m; ++a) {
            // The angles lie strictly between 0 and pi, so the nodes run from high to low and stay
            // inside the span. For m = 2 they are centre + 0.707 radius and centre - 0.707 radius.
            const double angle = (2 * a + 1) * kPi / (2 * m);
            nodes[a] = centre + radius * std::cos(angle);
            // Barycentric weights up to a common factor, which cancels in the division by sum
            // below.
            w[a] = (a % 2 == 0 ? 1.0 : -1.0) * std::sin(angle);
        }
        // The barycentric form of the Lagrange basis at every voxel.
        L.assign(static_cast<std::size_t>(m) * b, 0.0);
        lebesgue = 0;
        for (std::size_t i = 0; i < b; ++i) {
            const double x = static_cast<double>(lo + i) * spacing;
            int hit = -1;
            double sum = 0;
            for (int a = 0; a < m; ++a) {
                // A voxel exactly on a node would divide by zero. Its row becomes a unit vector
                // instead, and the unfinished sum is not used.
                if (x == nodes[a]) {
                    hit = a;
                    break;
                }
                sum += w[a] / (x - nodes[a]);
            }
            double row = 0;
            for (int a = 0; a < m; ++a) {
                const double l = hit >= 0 ? (a == hit ? 1.0 : 0.0) : (w[a] / (x - nodes[a])) / sum;
                L[a * b + i] = l;
                row += std::fabs(l);
            }
            // The largest absolute row sum over the voxels, which is how much the interpolation
            // along this axis can magnify an error in the values it is given.
            lebesgue = std::max(lebesgue, row);
        }
        error = chebyshevErrorBound(m, (x1 - x0) / h);
    }
};

// The blocks of the fast engine: their size and nodes per axis and the reach R of their centres.
struct Plan {
    std::size_t b[3];   // voxels per block and axis
    int m[3];           // nodes per full block and axis (0: the voxels themselves)
    std::size_t nb[3];  // blocks per axis
    double cost;
};

// Keeps a reference to the map, whose W and Yorig arrays are read again in prepare, so the map
// must outlive the engine. The grid is copied.
class FastEngine {
public:
    FastEngine(const NonrigidMap& map, const Grid& g, double accuracy) : map_(map), g_(g), K_(map.K) {
        const double b = map.beta * map.yscale;
        h2_ = 2 * b * b;
        h_ = std::sqrt(h2_);
        G_.resize(3 * K_);
        for (std::size_t e = 0; e < 3 * K_; ++e) G_[e] = map.xscale * map.W[e];
        // T's linear part xd + ratio (p - yd) is regrouped as ratio p + offset, so that plane
        // needs one product and one sum per coordinate.
        ratio_ = map.xscale / map.yscale;
        for (int d = 0; d < 3; ++d) offset_[d] = map.xd[d] - ratio_ * map.yd[d];
        wmax_ = 0;
        for (int d = 0; d < 3; ++d) {
            double s = 0;
            for (std::size_t k = 0; k < K_; ++k) s += std::fabs(G_[k + d * K_]);
            wsum_[d] = s;
            wmax_ = std::max(wmax_, s);
        }
        // Half of the accuracy for the interpolation, a quarter for the centres left out.
        const double interp = 0.5 * accuracy, cut = 0.25 * accuracy;
        // Solves wmax exp(-R^2 / h^2) = cut for R^2. With accuracy 0.01 and wmax 10, cut is 0.0025
        // and R^2 = h^2 ln 4000, about 2.88 h away. When the weights together are already within
        // cut, R is 0 and only centres inside a block's box are kept.
        R2_ = wmax_ > cut ? h2_ * std::log(wmax_ / cut) : 0.0;
        tail_ = std::exp(-R2_ / h2_);
        // Each axis error may be at most this, because e_x + L e_y + L L e_z <= 3 L^2 e for L >=
        // 1. The node counts are not known yet, so L is taken at kMaxNodes: about 3.48, which
        // makes the divisor about 36.3 wmax.
        nodeTarget_ = wmax_ > 0 ? interp / wmax_ / (3 * lebesgueBound(kMaxNodes) * lebesgueBound(kMaxNodes)) : 1.0;
        // Must come last: the search reads h_, nodeTarget_ and R2_.
        choosePlan();
    }

    // The kernel width is one the fast engine can plan with.
    static bool usable(const NonrigidMap& map) {
        // The comparisons are written so that NaN fails them. The lower limit on h2 keeps the
        // divisions by it finite, and yscale is a divisor of the constructor's ratio.
        const double b = map.beta * map.yscale, h2 = 2 * b * b;
        return std::isfinite(h2) && h2 >= 1e-300 && std::isfinite(map.xscale) && std::isfinite(map.yscale) &&
               map.yscale != 0;
    }

    // A plan was found (none when no block size keeps both the blocks' count and their nodes in
    // bounds, on grids of extreme shape): the direct sum then.
    bool planned() const { return planned_; }
    // Meaningful only when planned() is true; without a plan it is 0.
    double cost() const { return plan_.cost; }

    double run(int threads, const BoxConsumer& consume);

private:
    // Filled by prepare, except that core is only zeroed there and summed by corePlane. plane
    // reads the block without changing it, so several planes can be computed at once.
    struct Block {
        Box box;
        Axis axis[3];
        std::vector<std::size_t> near;  // centres within R, ascending
        std::vector<double> cx;         // cx[s * mx + a]
        std::vector<double> cy, cz;     // cy[b * Kb + s], cz[c * Kb + s]
        std::vector<double> w;          // w[d * Kb + s]: G of the near centres
        std::vector<double> core;       // core[((d * mz + c) * my + b) * mx + a]
        double bound = 0;
    };

    Box blockBox(std::size_t index) const;
    std::size_t cellOf(double y, int d) const;
    void choosePlan();
    double planCost(const std::size_t b[3], const int m[3], const std::size_t nb[3]);
    void prepare(Block& blk, std::size_t index) const;
    void corePlane(Block& blk, int c) const;
    void plane(const Block& blk, std::size_t k, const BoxConsumer& consume) const;

    const NonrigidMap& map_;
    Grid g_;
    std::size_t K_;
    double h_, h2_, ratio_, offset_[3], wsum_[3], wmax_, R2_, tail_, nodeTarget_;
    std::vector<double> G_;
    Plan plan_;
    bool planned_ = false;
    // The centres of cell c are cellOrder_[cellStart_[c]] up to, but not including,
    // cellOrder_[cellStart_[c + 1]].
    std::vector<std::size_t> cellStart_, cellOrder_;  // centres grouped by block cell, ascending within
};

Box FastEngine::blockBox(std::size_t index) const {
    Box box;
    std::size_t c[3];
    // Block indices run x fastest, as in cellStart_. With nb = {4, 3, 2}, index 17 is block (1, 1,
    // 1), since 1 + 4 (1 + 3) = 17.
    c[0] = index % plan_.nb[0];
    c[1] = (index / plan_.nb[0]) % plan_.nb[1];
    c[2] = index / (plan_.nb[0] * plan_.nb[1]);
    for (int d = 0; d < 3; ++d) {
        box.lo[d] = c[d] * plan_.b[d];
        box.hi[d] = std::min(box.lo[d] + plan_.b[d], g_.n[d]);
    }
    return box;
}

// The block cell of a centre coordinate, clamped into the grid's blocks.
std::size_t FastEngine::cellOf(double y, int d) const {
    // With 8 voxels of 0.5 mm per block a cell is 4 mm wide, so y = 9 falls in cell 2 and y = -3
    // in cell 0. The clamp comes before the cast because a negative double has no valid conversion
    // to size_t.
    const double c = std::floor(y / (static_cast<double>(plan_.b[d]) * g_.spacing[d]));
    const double top = static_cast<double>(plan_.nb[d] - 1);
    return static_cast<std::size_t>(std::min(std::max(c, 0.0), top));
}

// Writes b and nb into plan_ as a side effect, because cellOf reads them there. choosePlan relies
// on this when it copies plan_ into its best candidate.
double FastEngine::planCost(const std::size_t b[3], const int m[3], const std::size_t nb[3]) {
    plan_.b[0] = b[0], plan_.b[1] = b[1], plan_.b[2] = b[2];
    plan_.nb[0] = nb[0], plan_.nb[1] = nb[1], plan_.nb[2] = nb[2];
    // Centres per block cell, then their sums over the cells within reach (prefix sums).
    const std::size_t sx = nb[0] + 1, sy = nb[1] + 1, sz = nb[2] + 1;
    // One extra layer of zeros at index 0 of each axis lets the sums and the box queries below run
    // without special cases at the border.
    std::vector<double> S(sx * sy * sz, 0.0);
    for (std::size_t k = 0; k < K_; ++k) {
        std::size_t c[3];
        for (int d = 0; d < 3; ++d) c[d] = cellOf(map_.Yorig[k + d * K_], d);
        S[(c[0] + 1) + sx * ((c[1] + 1) + sy * (c[2] + 1))] += 1;
    }
    for (std::size_t z = 1; z < sz; ++z)
        for (std::size_t y = 1; y < sy; ++y)
            for (std::size_t x = 1; x < sx; ++x) {
                const std::size_t i = x + sx * (y + sy * z);
                // Inclusion and exclusion in three dimensions: S[i] becomes the number of centres
                // in the cells before (x, y, z) on all axes. The entries it reads are already
                // final in this loop order.
                S[i] += S[i - 1] + S[i - sx] + S[i - sx * sy] - S[i - 1 - sx] - S[i - 1 - sx * sy] -
                        S[i - sx - sx * sy] + S[i - 1 - sx - sx * sy];
            }
    std::size_t r[3];
    const double R = std::sqrt(R2_);
    // Whole cells that R can reach across, rounded up: R = 10 mm on 4 mm cells gives 3 on either
    // side.
    for (int d = 0; d < 3; ++d)
        r[d] = static_cast<std::size_t>(std::ceil(R / (static_cast<double>(b[d]) * g_.spacing[d])));
    const double mx = m[0], my = m[1], mz = m[2], bx = b[0], by = b[1], bz = b[2];
    double expand = 0;
    // The three interpolations in the order plane performs them, z, then y, then x. An exact axis
    // is copied or passed through there, so it adds nothing.
    if (m[2] < static_cast<int>(b[2])) expand += mx * my * mz * bz;
    if (m[1] < static_cast<int>(b[1])) expand += mx * my * by * bz;
    if (m[0] < static_cast<int>(b[0])) expand += mx * by * bz * bx;
    // Per centre and coordinate: a multiply-add for each node in corePlane and a product for each
    // (y, z) node pair, plus one exp per node of each axis in prepare.
    const double perCentre = 3 * (mx * my * mz + my * mz) + kExpCost * (mx + my + mz);
    double cost = 0;
    for (std::size_t z = 0; z < nb[2]; ++z)
        for (std::size_t y = 0; y < nb[1]; ++y)
            for (std::size_t x = 0; x < nb[0]; ++x) {
                const std::size_t x0 = x > r[0] ? x - r[0] : 0, x1 = std::min(x + r[0] + 1, nb[0]);
                const std::size_t y0 = y > r[1] ? y - r[1] : 0, y1 = std::min(y + r[1] + 1, nb[1]);
                const std::size_t z0 = z > r[2] ? z - r[2] : 0, z1 = std::min(z + r[2] + 1, nb[2]);
                auto at = [&](std::size_t i, std::size_t j, std::size_t l) { return S[i + sx * (j + sy * l)]; };
                // The centres in the half-open range of cells, from the eight corners of the
                // prefix sums.
                const double near = at(x1, y1, z1) - at(x0, y1, z1) - at(x1, y0, z1) - at(x1, y1, z0) +
                                    at(x0, y0, z1) + at(x0, y1, z0) + at(x1, y0, z0) - at(x0, y0, z0);
                // The counts are whole numbers held as doubles, so this means at least one centre.
                // A block without any has no core to compute.
                if (near > 0.5) cost += near * perCentre + 3 * expand;
            }
    return cost;
}

void FastEngine::choosePlan() {
    double smin = std::min({g_.spacing[0], g_.spacing[1], g_.spacing[2]});
    double span = 0;
    for (int d = 0; d < 3; ++d)
        span = std::max(span, static_cast<double>(g_.n[d] > 0 ? g_.n[d] - 1 : 0) * g_.spacing[d]);
    bool found = false;
    Plan best{};
    // Tries block edges growing by sqrt 2 from twice the finest spacing until one covers the
    // longest side. With spacing 1 and span 10 the edges are 2, 2.83, 4, 5.66, 8 and 11.3, and the
    // last makes the whole grid one block.
    for (double L = 2 * smin;; L *= std::sqrt(2.0)) {
        const bool last = L >= span;
        std::size_t b[3], nb[3];
        int m[3];
        bool valid = true;
        double blocks = 1;
        for (int d = 0; d < 3; ++d) {
            // The voxels whose centres fit within L: an edge of 4 mm at spacing 1.5 holds 3,
            // spanning 3 mm. The cap at 1e15 keeps the double in range for the conversion below.
            const double fit = std::floor(std::min(L, span) / g_.spacing[d]) + 1;
            b[d] = std::max<std::size_t>(1, std::min(g_.n[d], static_cast<std::size_t>(std::min(fit, 1e15))));
            nb[d] = (g_.n[d] + b[d] - 1) / b[d];
            blocks *= static_cast<double>(nb[d]);
            const double l = static_cast<double>(b[d] - 1) * g_.spacing[d] / h_;
            const int nodes = b[d] <= 1 ? 0 : nodesFor(l, nodeTarget_);
            // Without a node count that meets the target, a short axis can still use its own
            // voxels; a longer one rules out this block size.
            if (nodes == 0 && b[d] > static_cast<std::size_t>(kMaxNodes)) valid = false;
            // An exact axis is stored as m equal to b. prepare and planCost recognise it by m not
            // being smaller than b.
            m[d] = nodes == 0 || static_cast<std::size_t>(nodes) >= b[d] ? static_cast<int>(b[d]) : nodes;
        }
        // At most 4194304 blocks, which also limits the per-cell tables that planCost and the
        // grouping below allocate.
        if (valid && blocks <= double(1 << 22)) {
            const double c = planCost(b, m, nb);
            if (!found || c < best.cost) {
                best = plan_;
                for (int d = 0; d < 3; ++d) best.m[d] = m[d];
                best.cost = c;
                found = true;
            }
        }
        if (last) break;
    }
    // planCost left the last size it tried in plan_. The chosen one must be back in place before
    // cellOf is used for the grouping.
    plan_ = best;
    planned_ = found;
    if (!found) return;
    // Group the centres by block cell (a stable counting sort keeps them ascending within a cell).
    const std::size_t cells = plan_.nb[0] * plan_.nb[1] * plan_.nb[2];
    cellStart_.assign(cells + 1, 0);
    std::vector<std::size_t> cell(K_);
    for (std::size_t k = 0; k < K_; ++k) {
        std::size_t c[3];
        for (int d = 0; d < 3; ++d) c[d] = cellOf(map_.Yorig[k + d * K_], d);
        cell[k] = c[0] + plan_.nb[0] * (c[1] + plan_.nb[1] * c[2]);
        // Counted one slot up, so that the running sum turns the counts into start positions.
        ++cellStart_[cell[k] + 1];
    }
    for (std::size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
    cellOrder_.resize(K_);
    // Write positions that move on as each cell fills. Centres in cells 1, 0, 1 give cellStart_ =
    // {0, 1, 3} and cellOrder_ = {1, 0, 2}.
    std::vector<std::size_t> next(cellStart_.begin(), cellStart_.end() - 1);
    for (std::size_t k = 0; k < K_; ++k) cellOrder_[next[cell[k]]++] = k;
}

// The block's axes, its centres within reach, their one-dimensional kernel values at the nodes and
// the block's error bound.
void FastEngine::prepare(Block& blk, std::size_t index) const {
    blk.box = blockBox(index);
    for (int d = 0; d < 3; ++d)
        blk.axis[d].set(blk.box.lo[d], blk.box.extent(d),
                        plan_.m[d] < static_cast<int>(plan_.b[d]) ? plan_.m[d] : 0, g_.spacing[d], h_);
    double lo[3], hi[3];
    std::size_t c0[3], c1[3];
    const double R = std::sqrt(R2_);
    for (int d = 0; d < 3; ++d) {
        lo[d] = static_cast<double>(blk.box.lo[d]) * g_.spacing[d];
        hi[d] = static_cast<double>(blk.box.hi[d] - 1) * g_.spacing[d];
        // cellOf clamps here exactly as it did for the grouping, so centres outside the grid,
        // which were put in border cells, are still visited.
        c0[d] = cellOf(lo[d] - R, d);
        c1[d] = cellOf(hi[d] + R, d);
    }
    blk.near.clear();
    for (std::size_t z = c0[2]; z <= c1[2]; ++z)
        for (std::size_t y = c0[1]; y <= c1[1]; ++y)
            for (std::size_t x = c0[0]; x <= c1[0]; ++x) {
                const std::size_t c = x + plan_.nb[0] * (y + plan_.nb[1] * z);
                for (std::size_t e = cellStart_[c]; e < cellStart_[c + 1]; ++e) {
                    const std::size_t k = cellOrder_[e];
                    double d2 = 0;
                    for (int d = 0; d < 3; ++d) {
                        const double y0 = map_.Yorig[k + d * K_];
                        // The distance from the centre to the box of voxel centres, zero inside
                        // it. A centre left out is therefore farther than R from each voxel of the
                        // block, which is what makes tail_ valid for it.
                        const double gap = y0 < lo[d] ? lo[d] - y0 : (y0 > hi[d] ? y0 - hi[d] : 0.0);
                        d2 += gap * gap;
                    }
                    if (d2 <= R2_) blk.near.push_back(k);
                }
            }
    // The centres were gathered cell by cell. Sorting by index makes the order of summation
    // independent of how the cells are laid out.
    std::sort(blk.near.begin(), blk.near.end());
    const std::size_t Kb = blk.near.size();
    double nearSum[3] = {0, 0, 0};
    blk.w.resize(3 * Kb);
    for (int d = 0; d < 3; ++d)
        for (std::size_t s = 0; s < Kb; ++s) {
            blk.w[d * Kb + s] = G_[blk.near[s] + d * K_];
            nearSum[d] += std::fabs(blk.w[d * Kb + s]);
        }
    const Axis& ax = blk.axis[0];
    const Axis& ay = blk.axis[1];
    const Axis& az = blk.axis[2];
    // With errors of 0.001 on each axis and Lebesgue constants of 2 this is 0.001 + 0.002 + 0.004
    // = 0.007 per unit of |G|.
    const double factor = ax.error + ax.lebesgue * ay.error + ax.lebesgue * ay.lebesgue * az.error;
    blk.bound = 0;
    for (int d = 0; d < 3; ++d)
        blk.bound = std::max(blk.bound, factor * nearSum[d] + tail_ * std::max(0.0, wsum_[d] - nearSum[d]));
    const double f = -1.0 / h2_;
    // cx is stored by centre and cy, cz by node, so that corePlane's inner loops read consecutive
    // values.
    blk.cx.resize(Kb * ax.m);
    blk.cy.resize(static_cast<std::size_t>(ay.m) * Kb);
    blk.cz.resize(static_cast<std::size_t>(az.m) * Kb);
    for (std::size_t s = 0; s < Kb; ++s) {
        const std::size_t k = blk.near[s];
        const double y[3] = {map_.Yorig[k], map_.Yorig[k + K_], map_.Yorig[k + 2 * K_]};
        for (int a = 0; a < ax.m; ++a) {
            const double e = ax.nodes[a] - y[0];
            blk.cx[s * ax.m + a] = std::exp(e * e * f);
        }
        for (int b = 0; b < ay.m; ++b) {
            const double e = ay.nodes[b] - y[1];
            blk.cy[b * Kb + s] = std::exp(e * e * f);
        }
        for (int c = 0; c < az.m; ++c) {
            const double e = az.nodes[c] - y[2];
            blk.cz[c * Kb + s] = std::exp(e * e * f);
        }
    }
    // Zeroed because corePlane adds into it. It stays empty when no centre is near: run then plans
    // no core tasks for the block and plane writes the linear part alone.
    blk.core.assign(Kb > 0 ? 3 * static_cast<std::size_t>(ax.m) * ay.m * az.m : 0, 0.0);
}

// The exact sums at the nodes of plane c: core(a, b, c) = sum over s of w(s) cx(a,s) cy(b,s) cz(c,s),
// each in ascending s.
void FastEngine::corePlane(Block& blk, int c) const {
    const std::size_t Kb = blk.near.size();
    const int mx = blk.axis[0].m, my = blk.axis[1].m, mz = blk.axis[2].m;
    const double* cz = blk.cz.data() + c * Kb;
    const double* w0 = blk.w.data();
    const double* w1 = w0 + Kb;
    const double* w2 = w1 + Kb;
    for (int b = 0; b < my; ++b) {
        const double* cy = blk.cy.data() + b * Kb;
        double* t0 = blk.core.data() + ((0 * mz + c) * my + b) * static_cast<std::size_t>(mx);
        double* t1 = blk.core.data() + ((1 * static_cast<std::size_t>(mz) + c) * my + b) * mx;
        double* t2 = blk.core.data() + ((2 * static_cast<std::size_t>(mz) + c) * my + b) * mx;
        for (std::size_t s = 0; s < Kb; ++s) {
            const double e = cy[s] * cz[s];
            const double a0 = e * w0[s], a1 = e * w1[s], a2 = e * w2[s];
            const double* x = blk.cx.data() + s * mx;
            for (int a = 0; a < mx; ++a) {
                t0[a] += a0 * x[a];
                t1[a] += a1 * x[a];
                t2[a] += a2 * x[a];
            }
        }
    }
}

// The voxels of plane k of a block: the nodes' sums carried to them along z, y and x, then
// T(p) = (ratio p + offset) + S(p).
void FastEngine::plane(const Block& blk, std::size_t k, const BoxConsumer& consume) const {
    const Axis& ax = blk.axis[0];
    const Axis& ay = blk.axis[1];
    const Axis& az = blk.axis[2];
    const std::size_t mx = ax.m, my = ay.m, mz = az.m, bx = ax.b, by = ay.b;
    // k counts planes of the whole grid, whereas the weights and the exact core planes are indexed
    // from the block's first voxel.
    const std::size_t kl = k - az.lo;
    const std::size_t nv = bx * by;
    // Starts at zero, which the accumulation along x needs and which serves as the sum when the
    // block has no near centres.
    std::vector<double> q(3 * nv);
    if (!blk.core.empty()) {
        std::vector<double> t1(my * mx), t2(by * mx);
        for (int d = 0; d < 3; ++d) {
            const double* core = blk.core.data() + d * mz * my * mx;
            if (az.exact) {
                std::copy(core + kl * my * mx, core + (kl + 1) * my * mx, t1.begin());
            } else {
                std::fill(t1.begin(), t1.end(), 0.0);
                for (std::size_t c = 0; c < mz; ++c) {
                    const double l = az.L[c * az.b + kl];
                    const double* src = core + c * my * mx;
                    for (std::size_t e = 0; e < my * mx; ++e) t1[e] += l * src[e];
                }
            }
            // On an exact y axis my equals by, so t1 already holds one row per voxel row and the y
            // step is skipped.
            const double* rows = t1.data();
            if (!ay.exact) {
                std::fill(t2.begin(), t2.end(), 0.0);
                for (std::size_t j = 0; j < by; ++j) {
                    double* dst = t2.data() + j * mx;
                    for (std::size_t b = 0; b < my; ++b) {
                        const double l = ay.L[b * by + j];
                        const double* src = t1.data() + b * mx;
                        for (std::size_t a = 0; a < mx; ++a) dst[a] += l * src[a];
                    }
                }
                rows = t2.data();
            }
            double* out = q.data() + d * nv;
            // mx equals bx here, so rows holds exactly the nv values of this plane.
            if (ax.exact) {
                std::copy(rows, rows + nv, out);
            } else {
                for (std::size_t j = 0; j < by; ++j) {
                    double* dst = out + j * bx;
                    for (std::size_t a = 0; a < mx; ++a) {
                        const double t = rows[j * mx + a];
                        const double* l = ax.L.data() + a * bx;
                        for (std::size_t i = 0; i < bx; ++i) dst[i] += l[i] * t;
                    }
                }
            }
        }
    }
    const double z = static_cast<double>(k) * g_.spacing[2];
    for (std::size_t j = 0; j < by; ++j) {
        const double y = static_cast<double>(ay.lo + j) * g_.spacing[1];
        for (std::size_t i = 0; i < bx; ++i) {
            const double x = static_cast<double>(ax.lo + i) * g_.spacing[0];
            const std::size_t v = i + j * bx;
            q[v] = (ratio_ * x + offset_[0]) + q[v];
            q[v + nv] = (ratio_ * y + offset_[1]) + q[v + nv];
            q[v + 2 * nv] = (ratio_ * z + offset_[2]) + q[v + 2 * nv];
        }
    }
    // The consumer gets one plane at a time rather than the whole block. q is freed on return.
    Box box = blk.box;
    box.lo[2] = k;
    box.hi[2] = k + 1;
    consume(box, q.data());
}

// Needs a successful plan and at least one block, since the maximum of an empty list could not be
// read at the end; mapGrid sees to both.
double FastEngine::run(int threads, const BoxConsumer& consume) {
    const std::size_t blocks = plan_.nb[0] * plan_.nb[1] * plan_.nb[2];
    std::vector<double> bounds(blocks, 0.0);
    // Batches of consecutive blocks, each within the memory the factors and cores may hold.
    const double perCentre = 8.0 * (plan_.m[0] + plan_.m[1] + plan_.m[2] + 3);
    const double perCore = 8.0 * 3 * plan_.m[0] * plan_.m[1] * plan_.m[2];
    std::size_t first = 0;
    while (first < blocks) {
        std::size_t last = first;
        double bytes = 0;
        // Takes at least one block even if it exceeds the limit alone, otherwise the outer loop
        // would never advance.
        while (last < blocks && (last == first || bytes < kBatchBytes)) {
            bytes += perCore + perCentre * static_cast<double>(K_);
            ++last;
        }
        std::vector<Block> batch(last - first);
        Reg::parallelFor(batch.size(), 1, threads,
                         [&](std::size_t c, std::size_t, std::size_t) { prepare(batch[c], first + c); });
        // Tasks: the core planes of every block, then the voxel planes of every block.
        std::vector<std::size_t> coreStart(batch.size() + 1, 0), planeStart(batch.size() + 1, 0);
        for (std::size_t b = 0; b < batch.size(); ++b) {
            coreStart[b + 1] = coreStart[b] + (batch[b].core.empty() ? 0 : batch[b].axis[2].m);
            planeStart[b + 1] = planeStart[b] + batch[b].box.extent(2);
        }
        auto owner = [](const std::vector<std::size_t>& start, std::size_t task) {
            // The last block starting at or before the task, which passes over blocks without
            // tasks: with starts {0, 0, 4, 9}, task 0 belongs to block 1 and task 4 to block 2.
            return static_cast<std::size_t>(std::upper_bound(start.begin(), start.end(), task) - start.begin()) -
                   1;
        };
        Reg::parallelFor(coreStart.back(), 1, threads, [&](std::size_t t, std::size_t, std::size_t) {
            const std::size_t b = owner(coreStart, t);
            corePlane(batch[b], static_cast<int>(t - coreStart[b]));
        });
        // Relies on the core pass having finished, because any voxel plane may read all the core
        // planes of its block.
        Reg::parallelFor(planeStart.back(), 1, threads, [&](std::size_t t, std::size_t, std::size_t) {
            const std::size_t b = owner(planeStart, t);
            plane(batch[b], batch[b].box.lo[2] + (t - planeStart[b]), consume);
        });
        for (std::size_t b = 0; b < batch.size(); ++b) bounds[first + b] = batch[b].bound;
        first = last;
    }
    return *std::max_element(bounds.begin(), bounds.end());
}

}  // namespace

double chebyshevErrorBound(int m, double l) {
    // A span of zero, as for a single voxel, has no interpolation error. Writing the test as !(l >
    // 0) sends NaN the same way.
    if (m <= 0 || !(l > 0)) return 0;
    // Summed as logarithms so that neither the power nor m! can overflow; half of lgamma(m + 1) is
    // log sqrt(m!). For m = 4 and l = 1 the result is about 0.0069.
    return std::exp(std::log(2 * kCramer) + m * std::log(l / (2 * std::sqrt(2.0))) - 0.5 * std::lgamma(m + 1.0));
}

// A request for Fast can still end in the direct sum, for a rigid map, no centres, an empty grid,
// an unusable kernel width or no plan, so callers should read what ran from the result.
MapInfo mapGrid(const PointMap& map, const Grid& grid, Engine engine, double accuracy, int threads,
                const BoxConsumer& consume) {
    if (map.kind == PointMap::Kind::Rigid || engine == Engine::Direct || map.nonrigid.K == 0 ||
        grid.voxels() == 0 || !FastEngine::usable(map.nonrigid))
        return direct(map, grid, threads, consume);
    FastEngine fast(map.nonrigid, grid, accuracy);
    // planned() is tested first because the cost means nothing without a plan. The products are
    // formed in double so that large grids cannot overflow an integer; 1e6 voxels and 100 centres
    // count as 3e9 multiply-adds.
    if (!fast.planned() ||
        (engine == Engine::Auto &&
         static_cast<double>(grid.voxels()) * static_cast<double>(map.nonrigid.K) * kDirectPairCost < fast.cost()))
        return direct(map, grid, threads, consume);
    return MapInfo{Engine::Fast, fast.run(threads, consume)};
}

}  // namespace Scan
}  // namespace Quor
