#include "grid_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "cpd_warp.hpp"

using Quor::Scan::Box;
using Quor::Scan::Engine;
using Quor::Scan::Grid;
using Quor::Scan::MapInfo;
using Quor::Scan::PointMap;

namespace {

// T(p) at every voxel as three planes of the grid, and how often each voxel was handed over.
struct Mapped {
    std::vector<double> q;
    std::vector<int> visits;
    MapInfo info;
};

Mapped mapAll(const PointMap& map, const Grid& g, Engine engine, double accuracy, int threads) {
    Mapped m;
    const std::size_t N = g.voxels();
    m.q.assign(3 * N, 0.0);
    m.visits.assign(N, 0);
    std::mutex lock;
    m.info = Quor::Scan::mapGrid(map, g, engine, accuracy, threads, [&](const Box& b, const double* q) {
        std::lock_guard<std::mutex> hold(lock);
        std::size_t v = 0;
        for (std::size_t k = b.lo[2]; k < b.hi[2]; ++k)
            for (std::size_t j = b.lo[1]; j < b.hi[1]; ++j)
                for (std::size_t i = b.lo[0]; i < b.hi[0]; ++i, ++v) {
                    const std::size_t p = g.index(i, j, k);
                    ++m.visits[p];
                    for (int d = 0; d < 3; ++d) m.q[p + d * N] = q[v + d * b.voxels()];
                }
    });
    return m;
}

// The voxel centres as warp_points takes them, N-by-3.
std::vector<double> centres(const Grid& g) {
    const std::size_t N = g.voxels();
    std::vector<double> Z(3 * N);
    for (std::size_t k = 0; k < g.n[2]; ++k)
        for (std::size_t j = 0; j < g.n[1]; ++j)
            for (std::size_t i = 0; i < g.n[0]; ++i) {
                const std::size_t p = g.index(i, j, k);
                Z[p] = i * g.spacing[0];
                Z[p + N] = j * g.spacing[1];
                Z[p + 2 * N] = k * g.spacing[2];
            }
    return Z;
}

// A nonrigid map of K centres scattered over (and a little beyond) the grid, with weights of a
// typical registration and a kernel width of `beta` normalised units.
struct Nonrigid {
    std::vector<double> W, Y;
    PointMap map;
    Nonrigid(const Grid& g, std::size_t K, double beta, unsigned seed) : W(3 * K), Y(3 * K) {
        std::mt19937 rng(seed);
        std::normal_distribution<double> normal;
        std::uniform_real_distribution<double> uniform(-0.1, 1.1);
        for (std::size_t k = 0; k < K; ++k)
            for (int d = 0; d < 3; ++d) {
                Y[k + d * K] = uniform(rng) * (g.n[d] - 1) * g.spacing[d];
                W[k + d * K] = 0.02 * normal(rng);
            }
        map.kind = PointMap::Kind::Nonrigid;
        map.nonrigid = {K, W.data(), Y.data(), beta, {1, -2, 3}, {0.5, 0.25, -1}, 12.5, 10};
    }
};

TEST(MapGrid, RigidHasTheBitsOfWarpPoints) {
    const Grid g{{17, 9, 6}, {0.7, 1.3, 2.5}};
    PointMap map;
    map.kind = PointMap::Kind::Rigid;
    map.rigid = {1.1, {0.36, 0.48, -0.8, -0.8, 0.6, 0, 0.48, 0.64, 0.6}, {3.5, -1.25, 0.1}};
    const std::vector<double> Z = centres(g);
    std::unique_ptr<double[]> expected(
        warp_points_rigid(Z.data(), static_cast<unsigned>(g.voxels()), 3, map.rigid.s, map.rigid.R, map.rigid.t));
    for (int threads : {1, 3}) {
        const Mapped m = mapAll(map, g, Engine::Auto, 1e-3, threads);
        EXPECT_EQ(m.info.engine, Engine::Direct);
        EXPECT_EQ(m.info.bound, 0.0);
        EXPECT_EQ(std::memcmp(m.q.data(), expected.get(), m.q.size() * sizeof(double)), 0);
        EXPECT_EQ(m.visits, std::vector<int>(g.voxels(), 1));
    }
}

TEST(MapGrid, NonrigidDirectHasTheBitsOfWarpPoints) {
    const Grid g{{12, 11, 7}, {1, 1.5, 2}};
    const Nonrigid nr(g, 40, 0.3, 1);
    const Quor::Scan::NonrigidMap& n = nr.map.nonrigid;
    const std::vector<double> Z = centres(g);
    std::unique_ptr<double[]> expected(warp_points_nonrigid(Z.data(), static_cast<unsigned>(g.voxels()), 3, 40,
                                                            n.beta, n.W, n.Yorig, 1, n.xd, n.yd, n.xscale,
                                                            n.yscale));
    const Mapped m = mapAll(nr.map, g, Engine::Direct, 1e-3, 2);
    EXPECT_EQ(m.info.engine, Engine::Direct);
    EXPECT_EQ(std::memcmp(m.q.data(), expected.get(), m.q.size() * sizeof(double)), 0);
}

// The fast engine against warp_points over kernels narrow, middling and wide against the grid, with
// anisotropic voxels: every coordinate within its bound, the bound within the accuracy, each voxel
// handed over once, and the same bits on one thread and on four.
TEST(MapGrid, FastWithinItsBound) {
    struct Case {
        double beta, accuracy;
    };
    const Grid g{{41, 36, 23}, {1, 1.25, 2}};
    const std::vector<double> Z = centres(g);
    for (const Case c : {Case{0.2, 1e-3}, Case{0.8, 1e-3}, Case{3, 1e-3}, Case{0.8, 1e-7}}) {
        const Nonrigid nr(g, 300, c.beta, 2);
        const Quor::Scan::NonrigidMap& n = nr.map.nonrigid;
        std::unique_ptr<double[]> exact(warp_points_nonrigid(Z.data(), static_cast<unsigned>(g.voxels()), 3, 300,
                                                             n.beta, n.W, n.Yorig, 1, n.xd, n.yd, n.xscale,
                                                             n.yscale));
        const Mapped m = mapAll(nr.map, g, Engine::Fast, c.accuracy, 1);
        EXPECT_EQ(m.info.engine, Engine::Fast);
        EXPECT_LE(m.info.bound, c.accuracy) << c.beta;
        EXPECT_GT(m.info.bound, 0.0);
        double worst = 0;
        for (std::size_t e = 0; e < m.q.size(); ++e) worst = std::max(worst, std::fabs(m.q[e] - exact[e]));
        EXPECT_LE(worst, m.info.bound) << c.beta;
        EXPECT_EQ(m.visits, std::vector<int>(g.voxels(), 1));
        const Mapped four = mapAll(nr.map, g, Engine::Fast, c.accuracy, 4);
        EXPECT_EQ(std::memcmp(four.q.data(), m.q.data(), m.q.size() * sizeof(double)), 0) << c.beta;
    }
}

// No centres: the normalisation alone, xd + xscale/yscale (p - yd).
TEST(MapGrid, NoCentres) {
    const Grid g{{3, 2, 2}, {1, 2, 3}};
    Nonrigid nr(g, 0, 1, 3);
    const Mapped m = mapAll(nr.map, g, Engine::Auto, 1e-3, 2);
    const std::vector<double> Z = centres(g);
    const Quor::Scan::NonrigidMap& n = nr.map.nonrigid;
    for (std::size_t p = 0; p < g.voxels(); ++p)
        for (int d = 0; d < 3; ++d)
            EXPECT_NEAR(m.q[p + d * g.voxels()], n.xd[d] + 1.25 * (Z[p + d * g.voxels()] - n.yd[d]), 1e-12);
}

// The bound of one axis holds: m Chebyshev nodes on a span of l kernel widths interpolate
// exp(-(x - y)^2) within chebyshevErrorBound(m, l), wherever the centre y is.
TEST(ChebyshevErrorBound, BoundsTheInterpolationError) {
    const double pi = 3.14159265358979323846;
    for (const double l : {0.5, 2.0, 5.0})
        for (const int m : {3, 8, 16}) {
            std::vector<double> x(m);
            for (int a = 0; a < m; ++a) x[a] = 0.5 * l * std::cos((2 * a + 1) * pi / (2 * m));
            double worst = 0;
            for (double y = -l; y <= l; y += l / 37)
                for (double t = -0.5 * l; t <= 0.5 * l; t += l / 301) {
                    double p = 0;
                    for (int a = 0; a < m; ++a) {
                        double basis = 1;
                        for (int b = 0; b < m; ++b)
                            if (b != a) basis *= (t - x[b]) / (x[a] - x[b]);
                        p += basis * std::exp(-(x[a] - y) * (x[a] - y));
                    }
                    worst = std::max(worst, std::fabs(p - std::exp(-(t - y) * (t - y))));
                }
            const double bound = Quor::Scan::chebyshevErrorBound(m, l);
            EXPECT_LE(worst, bound + 1e-14) << m << " nodes, l " << l;  // the sums round too
            if (bound > 1e-8) {
                EXPECT_GT(worst, 1e-3 * bound) << "a loose bound: " << m << ", " << l;
            }
        }
}

}  // namespace
